// Conversion between the system's ANSI code page (936, simplified Chinese)
// and the encodings the programs hold texts in: UTF-8 (Qt, the terminal)
// and UTF-16 (the handheld's texts). Built on iconv.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace codepage {

// Decoding never fails: a byte sequence that is not code page 936 (such as a
// trailing half of a double-byte character) becomes U+FFFD.
std::string AnsiToUtf8(std::string_view ansi);
std::u16string AnsiToUtf16(std::string_view ansi);

// Encoding fails (nullopt) when the text holds a character code page 936
// cannot carry, or is not valid UTF-8/UTF-16.
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);
std::optional<std::string> Utf16ToAnsi(std::u16string_view utf16);

// Length of the longest prefix of `ansi` of at most `maxBytes` bytes that does
// not split a double-byte character.
size_t AnsiPrefixLength(std::string_view ansi, size_t maxBytes);

}  // namespace codepage
