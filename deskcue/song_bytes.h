// The song list's entries as the server sent them (code page 936): their
// bytes one after another and where each ends, so that a reply can be
// compared with them quickly.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class SongBytes {
 public:
  size_t size() const { return m_ends.size(); }
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : m_ends[i - 1];
    return std::string_view(m_bytes).substr(begin, m_ends[i] - begin);
  }
  // Whether entry `i` (< size()) is `entry`, byte for byte.
  bool Matches(size_t i, std::string_view entry) const {
    const size_t begin = i == 0 ? 0 : m_ends[i - 1];
    return m_ends[i] - begin == entry.size() &&
           std::memcmp(m_bytes.data() + begin, entry.data(), entry.size()) == 0;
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
  // The first `count` entries, each a string of its own.
  std::vector<std::string> Head(size_t count) const {
    std::vector<std::string> out;
    for (size_t i = 0; i < count && i < size(); ++i) out.emplace_back((*this)[i]);
    return out;
  }

 private:
  std::string m_bytes;
  std::vector<size_t> m_ends;
};
