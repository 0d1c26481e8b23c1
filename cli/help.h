#pragma once

// Help texts as a terminal shows them: each line of a text is a paragraph, wrapped at the
// terminal's width with its continuation lines under the start of its own words (an option's
// description under the description, prose under the prose).

#include <string>

// The width help is wrapped at: standard output's terminal's, or 80 when it is no terminal.
int HelpWidth();

// `text` wrapped at `width` columns; no line is longer unless a single word is.
std::string WrapHelp(const std::string& text, int width);
