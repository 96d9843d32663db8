// The song list's entries as the server sent them (code page 936): their
// bytes one after another and where each ends, so that a reply can be
// compared with them quickly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class SongBytes {
 public:
  // Whether `a` and `b`, `size` bytes each, are the same. Entries are
  // mostly 8 to 32 bytes: those are compared a word at a time, inline (a
  // refresh compares every entry of the list).
  static bool SameBytes(const char* a, const char* b, size_t size) {
    if (size < 8 || size > 32) return std::memcmp(a, b, size) == 0;
    auto word = [](const char* p) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      return w;
    };
    const uint64_t ends = (word(a) ^ word(b)) | (word(a + size - 8) ^ word(b + size - 8));
    if (size <= 16) return ends == 0;
    return (ends | (word(a + 8) ^ word(b + 8)) | (word(a + size - 16) ^ word(b + size - 16))) == 0;
  }

  size_t size() const { return m_ends.size(); }
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : m_ends[i - 1];
    return std::string_view(m_bytes).substr(begin, m_ends[i] - begin);
  }
  // Whether entry `i` (< size()) is `entry`, byte for byte.
  bool Matches(size_t i, std::string_view entry) const {
    const size_t begin = i == 0 ? 0 : m_ends[i - 1];
    return m_ends[i] - begin == entry.size() &&
           SameBytes(m_bytes.data() + begin, entry.data(), entry.size());
  }
  // How many of `run` are entries `first`, `first` + 1, ... in turn.
  size_t Matching(size_t first, std::span<const std::string_view> run) const {
    size_t k = 0;
    while (k < run.size() && first + k < size() && Matches(first + k, run[k])) ++k;
    return k;
  }
  void push_back(std::string_view entry) {
    m_bytes += entry;
    m_ends.push_back(m_bytes.size());
  }
  // Keeps the first `count` entries.
  void resize(size_t count) {
    if (count >= size()) return;
    m_bytes.resize(count == 0 ? 0 : m_ends[count - 1]);
    m_ends.resize(count);
  }
  void clear() { resize(0); }

 private:
  std::string m_bytes;
  std::vector<size_t> m_ends;
};
