#pragma once

// The language the windows speak. Their own texts are Chinese, which is what they show under a
// Chinese, C or POSIX locale; an English translation is shown when the system prefers English.
// Qt's own dialogs (message box buttons, the file chooser and its dates) follow the same choice.

#include <QStringList>

enum class UiLanguage { Chinese, English };

// The first of the system's preferred languages that the windows speak, as Qt reads them from
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG ("en-GB", "zh-CN", "C"...); Chinese when none is.
UiLanguage UiLanguageFor(const QStringList& preferred);
UiLanguage SystemUiLanguage();

// Installs the translations of `language` for our texts and for Qt's own, in place of any
// installed before, and makes its locale the default one. Windows made afterwards speak it.
// False when a translation that should be there could not be loaded.
bool SetUiLanguage(UiLanguage language);
