// UTF-16 and UTF-8, for the places that hand text to a library or a
// terminal in UTF-8 (file names, espeak-ng, cuectl's output).
#pragma once

#include <string>
#include <string_view>

namespace codepage {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 to UTF-16; a byte sequence that is not UTF-8 becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace codepage
