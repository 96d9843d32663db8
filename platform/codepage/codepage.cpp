#include "platform/codepage/codepage.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace codepage {
namespace {

constexpr const char* kUtf16Native =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// One conversion direction, opened on first use and kept for the thread.
// Code page 936 is asked for by its own name first, then as GBK.
class Converter {
 public:
  Converter(bool fromAnsi, const char* other) {
    for (const char* ansi : {"CP936", "GBK"}) {
      m_cd = fromAnsi ? iconv_open(other, ansi) : iconv_open(ansi, other);
      if (m_cd != kInvalid) break;
    }
  }
  ~Converter() {
    if (m_cd != kInvalid) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool Ok() const { return m_cd != kInvalid; }

  void Reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

  // One step of conversion; returns iconv's result and errno in `error`.
  size_t Step(const char*& in, size_t& inLeft, char*& out, size_t& outLeft, int& error) {
    char* inPtr = const_cast<char*>(in);
    errno = 0;
    size_t result = iconv(m_cd, &inPtr, &inLeft, &out, &outLeft);
    error = errno;
    in = inPtr;
    return result;
  }

 private:
  static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);
  iconv_t m_cd = kInvalid;
};

Converter& AnsiToUtf8Converter() {
  thread_local Converter c(true, "UTF-8");
  return c;
}
Converter& AnsiToUtf16Converter() {
  thread_local Converter c(true, kUtf16Native);
  return c;
}
Converter& Utf8ToAnsiConverter() {
  thread_local Converter c(false, "UTF-8");
  return c;
}
Converter& Utf16ToAnsiConverter() {
  thread_local Converter c(false, kUtf16Native);
  return c;
}

bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool IsTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

// Decodes `ansi` into the bytes of the converter's target; every
// sequence that is not code page 936 becomes `replacement`.
std::string Decode(std::string_view ansi, Converter& conv, std::string_view replacement) {
  std::string result;
  if (!conv.Ok()) {
    // No conversion available: nothing can be read as code page 936.
    for (size_t i = 0; i < ansi.size(); ++i) result += replacement;
    return result;
  }
  conv.Reset();
  const char* in = ansi.data();
  size_t inLeft = ansi.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    int error = 0;
    size_t rc = conv.Step(in, inLeft, out, outLeft, error);
    result.append(buffer, out - buffer);
    if (rc != static_cast<size_t>(-1)) continue;
    if (error == E2BIG) continue;
    // EILSEQ or EINVAL (a character cut off at the end): replace it. A lead
    // byte with a proper trail byte stands for one (unassigned) character.
    result += replacement;
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    size_t skip = (inLeft >= 2 && IsLeadByte(p[0]) && IsTrailByte(p[1])) ? 2 : 1;
    if (error == EINVAL) skip = inLeft;
    in += skip;
    inLeft -= skip;
    conv.Reset();
  }
  return result;
}

// Strict encoding into code page 936: any character it cannot carry, or
// input that is not valid in its own encoding, fails the whole text.
std::optional<std::string> Encode(std::string_view bytes, Converter& conv) {
  if (!conv.Ok()) return std::nullopt;
  conv.Reset();
  std::string result;
  const char* in = bytes.data();
  size_t inLeft = bytes.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    int error = 0;
    size_t rc = conv.Step(in, inLeft, out, outLeft, error);
    result.append(buffer, out - buffer);
    if (rc == static_cast<size_t>(-1) && error != E2BIG) {
      conv.Reset();
      return std::nullopt;
    }
  }
  return result;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
  return Decode(ansi, AnsiToUtf8Converter(), "\xEF\xBF\xBD");
}

std::u16string AnsiToUtf16(std::string_view ansi) {
  static const char16_t kReplacement = u'\uFFFD';
  std::string bytes =
      Decode(ansi, AnsiToUtf16Converter(),
             std::string_view(reinterpret_cast<const char*>(&kReplacement), sizeof kReplacement));
  std::u16string result(bytes.size() / sizeof(char16_t), u'\0');
  std::memcpy(result.data(), bytes.data(), result.size() * sizeof(char16_t));
  return result;
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
  return Encode(utf8, Utf8ToAnsiConverter());
}

std::optional<std::string> Utf16ToAnsi(std::u16string_view utf16) {
  return Encode(std::string_view(reinterpret_cast<const char*>(utf16.data()),
                                 utf16.size() * sizeof(char16_t)),
                Utf16ToAnsiConverter());
}

size_t AnsiPrefixLength(std::string_view ansi, size_t maxBytes) {
  if (ansi.size() <= maxBytes) return ansi.size();
  size_t length = 0;
  while (length < ansi.size()) {
    size_t step = IsLeadByte(static_cast<unsigned char>(ansi[length])) ? 2 : 1;
    if (length + step > maxBytes) break;
    length += step;
  }
  return length;
}

}  // namespace codepage
