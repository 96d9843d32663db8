// The main dialogs' texts (QString) at the edge of the link and the settings,
// where they are bytes of code page 936.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "platform/codepage/codepage.h"

inline QString FromAnsi(const std::string& ansi) {
  return QString::fromStdString(codepage::AnsiToUtf8(ansi));
}

// nullopt when the text holds a character code page 936 cannot carry.
inline std::optional<std::string> ToAnsi(const QString& text) {
  return codepage::Utf8ToAnsi(text.toStdString());
}
