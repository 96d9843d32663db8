// What the client keeps of a status text: the bytes before its first NUL.
// The search reads eight bytes at a time, so the table puts the NUL at and
// around every word edge, among bytes that fool a careless word test
// (0x01 after a zero borrows; 0x80 and up have the high bit set).
#include <gtest/gtest.h>

#include <string>

#include "link/receive_window.h"

TEST(StatusText, TheFirstNulIsFoundWhereverItIs) {
  for (const int filler : {0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF, int{'a'}}) {
    for (size_t size = 0; size <= 40; ++size) {
      for (size_t nul = 0; nul <= size; ++nul) {  // nul == size: none
        std::string text(size, static_cast<char>(filler));
        if (nul < size) text[nul] = '\0';
        if (nul + 3 < size) text[nul + 3] = '\0';  // a later NUL changes nothing
        EXPECT_EQ(link_detail::NulOffset(text.data(), size), nul)
            << "filler " << filler << ", size " << size;
        EXPECT_EQ(link_detail::KeepStatusText(text.data(), size), text.substr(0, nul));
      }
    }
  }
}

TEST(StatusText, OnlyTheGivenBytesAreLookedAt) {
  // A NUL just past the text is not the text's.
  const std::string bytes = std::string(19, 'x') + '\0';
  for (size_t size = 0; size < bytes.size(); ++size)
    EXPECT_EQ(link_detail::NulOffset(bytes.data(), size), size);
}
