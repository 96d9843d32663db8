/*
 * Converts both ways by plain arithmetic, with no state kept between calls. Each loop step reads
 * one code point, puts U+FFFD in place of malformed input and writes the result in the other
 * encoding, so bad input never stops a conversion.
 */
#include "platform/codepage/unicode.h"

namespace codepage {

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // Enough for the worst case: one unit gives at most three bytes, and a surrogate pair gives four
  // for two units.
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    // 4 marks a byte that cannot start a sequence: a stray continuation byte, or 0xF8 and above.
    size_t extra = b < 0x80             ? 0
                   : (b & 0xE0) == 0xC0 ? 1
                   : (b & 0xF0) == 0xE0 ? 2
                   : (b & 0xF8) == 0xF0 ? 3
                                        : 4;
    char32_t c = 0xFFFD;
    size_t length = 1;  // a byte that starts no sequence is replaced on its own
    if (extra == 0) {
      c = b;
    } else if (extra < 4 && i + extra < text.size()) {
      // Keeps the lead byte's payload: five, four or three bits for one, two or three further
      // bytes.
      char32_t value = b & (0x3F >> extra);
      bool ok = true;
      for (size_t k = 1; ok && k <= extra; ++k) {
        auto t = static_cast<unsigned char>(text[i + k]);
        ok = (t & 0xC0) == 0x80;
        value = (value << 6) | (t & 0x3F);
      }
      // The smallest value each length may carry; C0 80 decodes to 0, below 0x80, and is refused
      // as overlong.
      constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
      if (ok && value >= kMin[extra] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
        c = value;
        length = extra + 1;
      }
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    // After a bad sequence only its first byte is passed, so E4 41 gives U+FFFD and then 'A'.
    i += length;
  }
  return out;
}

}  // namespace codepage
