/*
 * Stateless readers for text taken from a request. Each gives a whole result or none: malformed
 * input yields nullopt or false, not a partial value. ParseForm splits at '&' and '=' before it
 * decodes, so an escaped separator stays part of its name or value.
 */
#include "cueweb/form.h"

#include <cstdint>

namespace cueweb {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must exist: "%4" has 0 + 2 >= 2 and is refused, "%41" gives 4 * 16 + 1 = 65,
      // 'A'.
      if (i + 2 >= text.size()) return std::nullopt;
      int high = HexValue(text[i + 1]);
      int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      // Decoded bytes are not scanned again, so "%2541" becomes "%41" and not "A".
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<Form> ParseForm(std::string_view text, size_t maxFields) {
  Form form;
  // Without this, the loop would see one pair lacking '=' and refuse.
  if (text.empty()) return form;
  size_t start = 0;
  // The `<=` lets a trailing '&' count as an empty last pair, so "a=1&" is refused.
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view pair = text.substr(start, end - start);
    // The first '=' splits: "a=b=c" has the value "b=c".
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos || form.size() >= maxFields) return std::nullopt;
    auto name = PercentDecode(pair.substr(0, equals), true);
    auto value = PercentDecode(pair.substr(equals + 1), true);
    if (!name || !value || name->empty()) return std::nullopt;
    // Names are compared after decoding, so "a" and "%61" are the same name and refused as a
    // repeat.
    if (!form.emplace(std::move(*name), std::move(*value)).second) return std::nullopt;
    start = end + 1;
  }
  return form;
}

std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
  std::optional<std::string> found;
  size_t start = 0;
  while (start <= header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view pair = Trim(header.substr(start, end - start));
    // Moved on before the `continue`s below, which would otherwise loop forever on one pair.
    start = end + 1;
    if (pair.empty()) continue;
    size_t equals = pair.find('=');
    // A pair without '=' is some other program's cookie on this host.
    if (equals == std::string_view::npos || Trim(pair.substr(0, equals)) != name) continue;
    // A repeat is refused even when both values are equal.
    if (found) return std::nullopt;
    std::string_view value = Trim(pair.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    found = std::string(value);
  }
  return found;
}

std::optional<int> ParseNumber(std::string_view text, int min, int max) {
  // Nine digits reach at most 999,999,999, so the sum below cannot overflow a 32-bit int.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < min || value > max) return std::nullopt;
  return value;
}

bool IsCleanUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == 0) return false;
    size_t extra;
    uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the last byte needed; a three-byte lead followed by one byte at the end has 0 +
    // 2 >= 2 and fails.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
    static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // The bytes C0 80 decode to 0, below the 0x80 a two-byte form must reach, so they are refused.
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace cueweb
