/*
 * Measures a text in code page 936 bytes and finds the first character that cannot be stored, then
 * words that character for a message. CheckZxbText converts the whole text at once and walks it
 * character by character only when that fails or a NUL is present.
 */
#include "schedule/zxb_limits.h"

#include <cstdio>

#include "platform/codepage/codepage.h"
#include "platform/codepage/unicode.h"

ZxbTextCheck CheckZxbText(std::u16string_view text) {
  ZxbTextCheck check;
  if (text.find(u'\0') == std::u16string_view::npos) {
    if (auto ansi = codepage::Utf16ToAnsi(text)) {
      check.bytes = ansi->size();
      return check;
    }
  }
  // Something does not fit: find the first such character, counting the
  // bytes of those before it.
  for (size_t i = 0; i < text.size();) {
    size_t units = 1;
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // A surrogate pair is joined so that it is tested and reported as one character: D83D DE00
      // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      units = 2;
    }
    if (c == 0) {
      check.refusedNul = true;
      return check;
    }
    auto ansi = codepage::Utf16ToAnsi(text.substr(i, units));
    if (!ansi) {
      check.refused = c;
      return check;
    }
    check.bytes += ansi->size();
    i += units;
  }
  return check;
}

std::string ZxbCharacterName(char32_t c, bool nul) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(nul ? 0 : c));
  // Control characters and lone surrogates have no readable form, so only their code is shown.
  if (nul || c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) return std::string("（") + code + "）";
  std::u16string one;
  if (c >= 0x10000) {
    one += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    one += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    one += static_cast<char16_t>(c);
  }
  return "“" + codepage::Utf16ToUtf8(one) + "”（" + code + "）";
}
