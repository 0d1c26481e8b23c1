#pragma once

// JSON text written by hand where a program needs only a little of it.

#include <string>
#include <string_view>

// `text` as a JSON string, quotes included, appended to `out`: quotes, backslashes and control
// characters escaped, UTF-8 passed as it is.
void AppendJsonString(std::string& out, std::string_view text);
