// Reading a dialog template's little-endian fields (dialog_template.h has
// the layout): every read checks what is left first, so damaged bytes end a
// read with false instead of running past them. The template reader and the
// handheld's relayout walk templates with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TemplateReader {
 public:
  explicit TemplateReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

  bool Word(uint16_t& v) {
    if (m_bytes.size() - m_pos < 2) return false;
    v = static_cast<uint16_t>(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
    m_pos += 2;
    return true;
  }
  bool Dword(uint32_t& v) {
    uint16_t lo, hi;
    if (!Word(lo) || !Word(hi)) return false;
    v = lo | (static_cast<uint32_t>(hi) << 16);
    return true;
  }
  bool Short(int& v) {
    uint16_t w;
    if (!Word(w)) return false;
    v = static_cast<int16_t>(w);
    return true;
  }
  // A zero-terminated UTF-16 string.
  bool String(std::u16string& s) {
    s.clear();
    for (;;) {
      uint16_t c;
      if (!Word(c)) return false;
      if (c == 0) return true;
      s.push_back(static_cast<char16_t>(c));
    }
  }
  // A menu, class, title or text field: 0x0000 (empty), 0xFFFF + ordinal,
  // or a string.
  bool NameOrOrdinal(std::u16string& name, std::optional<uint16_t>& ordinal) {
    ordinal.reset();
    name.clear();
    if (m_bytes.size() - m_pos < 2) return false;
    const uint16_t first = static_cast<uint16_t>(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
    if (first == kOrdinalMarker) {
      m_pos += 2;
      uint16_t v;
      if (!Word(v)) return false;
      ordinal = v;
      return true;
    }
    return String(name);
  }
  bool Skip(size_t n) {
    if (m_bytes.size() - m_pos < n) return false;
    m_pos += n;
    return true;
  }
  bool AlignDword() { return Skip((4 - m_pos % 4) % 4); }

 private:
  static constexpr uint16_t kOrdinalMarker = 0xFFFF;
  const std::vector<uint8_t>& m_bytes;
  size_t m_pos = 0;
};
