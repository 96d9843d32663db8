// The text of a schedule item: UTF-16, owned, and half the size of a
// std::u16string in place (16 bytes against 32), with nothing on the heap
// when empty. A day of 200,000 items is mostly its texts, four per item, so
// this is what keeps a huge timetable within a small multiple of its file.
//
// It reads like a string where the model's users need one: it converts to
// std::u16string_view, takes a view, a std::u16string or a literal, and
// compares with each of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class ZxbString {
 public:
  ZxbString() noexcept = default;
  ZxbString(std::u16string_view text) { Assign(text); }
  ZxbString(const char16_t* text) { Assign(text); }
  ZxbString(const std::u16string& text) { Assign(text); }
  ZxbString(const ZxbString& other) { Assign(other.view()); }
  ZxbString(ZxbString&& other) noexcept : m_text(std::move(other.m_text)), m_size(other.m_size) {
    other.m_size = 0;
  }
  ~ZxbString() = default;

  ZxbString& operator=(const ZxbString& other) {
    if (this != &other) Assign(other.view());
    return *this;
  }
  ZxbString& operator=(ZxbString&& other) noexcept {
    m_text = std::move(other.m_text);
    m_size = other.m_size;
    other.m_size = 0;
    return *this;
  }
  ZxbString& operator=(std::u16string_view text) {
    Assign(text);
    return *this;
  }
  ZxbString& operator=(const char16_t* text) {
    Assign(text);
    return *this;
  }
  ZxbString& operator=(const std::u16string& text) {
    Assign(text);
    return *this;
  }

  std::u16string_view view() const noexcept { return {m_text.get(), m_size}; }
  operator std::u16string_view() const noexcept { return view(); }
  std::u16string str() const { return std::u16string(view()); }

  const char16_t* data() const noexcept { return m_text.get(); }
  size_t size() const noexcept { return m_size; }
  bool empty() const noexcept { return m_size == 0; }
  void clear() noexcept {
    m_text.reset();
    m_size = 0;
  }

  friend bool operator==(const ZxbString& a, const ZxbString& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const ZxbString& a, std::u16string_view b) noexcept {
    return a.view() == b;
  }
  friend bool operator==(const ZxbString& a, const char16_t* b) noexcept {
    return a.view() == std::u16string_view(b);
  }
  friend bool operator==(const ZxbString& a, const std::u16string& b) noexcept {
    return a.view() == std::u16string_view(b);
  }

 private:
  // A new buffer first, so a view into this text's own buffer is safe.
  void Assign(std::u16string_view text);

  std::unique_ptr<char16_t[]> m_text;  // null when empty
  uint32_t m_size = 0;                 // item texts are at most 259 units
};
