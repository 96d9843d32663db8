// The dialog's texts (QString) at the link's and the settings' edge, where
// they are code page 936 bytes.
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
