// The main dialogs' texts (QString) at the edge of the link and the settings,
// where they are bytes of code page 936.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage/codepage.h"

inline QString FromAnsi(std::string_view ansi) {
  const std::u16string text = codepage::AnsiToUtf16(ansi);
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// FromAnsi of each text, in one conversion (a long song list converts at
// once). The texts hold no NUL; each decodes as it would alone.
inline QStringList FromAnsiList(const std::vector<std::string>& ansi) {
  if (ansi.empty()) return {};
  std::string joined;
  for (const std::string& text : ansi) {
    if (&text != &ansi.front()) joined += '\0';
    joined += text;
  }
  return FromAnsi(joined).split(QChar(u'\0'), Qt::KeepEmptyParts);
}

// nullopt when the text holds a character code page 936 cannot carry.
inline std::optional<std::string> ToAnsi(const QString& text) {
  return codepage::Utf8ToAnsi(text.toStdString());
}
