// How much room a text takes in a schedule file, and whether it fits: each
// text is stored as code page 936 bytes and one NUL, the title in at most
// 256 bytes, an item's texts in at most 260.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bytes of text, the NUL not counted.
inline constexpr size_t kZxbTitleBytes = 255;
inline constexpr size_t kZxbItemTextBytes = 259;

struct ZxbTextCheck {
  size_t bytes = 0;         // the code page 936 size of the text (of the part before `refused`)
  char32_t refused = 0;     // the first character the file cannot carry, 0 when none
  bool refusedNul = false;  // that character is a NUL, which would end the text early
  bool Carried() const { return refused == 0 && !refusedNul; }
};

// Checks `text` (UTF-16). A NUL counts as a character the file cannot carry.
ZxbTextCheck CheckZxbText(std::u16string_view text);

// "“X”（U+XXXX）": a character as a person reads it in a message, UTF-8.
std::string ZxbCharacterName(char32_t c, bool nul = false);
