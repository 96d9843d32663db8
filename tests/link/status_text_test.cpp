// What the client keeps of a status text: the bytes before its first NUL.
// Short texts are searched sixteen bytes at a time, reading past the text
// where the reader has room; the table puts the NUL at and around every
// edge, among bytes of every kind, with and without room, and with NULs in
// the room that must not count.
#include <gtest/gtest.h>

#include <string>

#include "link/receive_buffer.h"

TEST(StatusText, TheFirstNulIsFoundWhereverItIs) {
  for (const int filler : {0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF, int{'a'}}) {
    for (size_t size = 0; size <= 40; ++size) {
      for (size_t nul = 0; nul <= size; ++nul) {  // nul == size: none
        std::string text(size, static_cast<char>(filler));
        if (nul < size) text[nul] = '\0';
        if (nul + 3 < size) text[nul + 3] = '\0';  // a later NUL changes nothing
        // The same text with 40 bytes of room after it: of NULs, of the
        // filler, of both.
        for (const std::string& after :
             {std::string(40, '\0'), std::string(40, static_cast<char>(filler)),
              std::string(20, static_cast<char>(filler)) + std::string(20, '\0')}) {
          const std::string roomy = text + after;
          for (const size_t room : {size, roomy.size()}) {
            EXPECT_EQ(link_detail::NulOffset(roomy.data(), size, room), nul)
                << "filler " << filler << ", size " << size << ", room " << room;
            EXPECT_EQ(link_detail::KeepStatusText(roomy.data(), size, room), text.substr(0, nul));
          }
        }
      }
    }
  }
}
