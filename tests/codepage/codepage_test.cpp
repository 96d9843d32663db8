#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using codepage::AnsiPrefixLength;
using codepage::AnsiToUtf16;
using codepage::AnsiToUtf8;
using codepage::Utf16ToAnsi;
using codepage::Utf8ToAnsi;

// Texts that code page 936 carries, with their bytes.
struct RoundTrip {
  const char* name;
  std::string utf8;
  std::u16string utf16;
  std::string ansi;
};

class CodePageRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(CodePageRoundTrip, EncodesAndDecodesBothWays) {
  const RoundTrip& c = GetParam();
  EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
  EXPECT_EQ(Utf16ToAnsi(c.utf16), c.ansi);
  EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8);
  EXPECT_EQ(AnsiToUtf16(c.ansi), c.utf16);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodePageRoundTrip,
    testing::Values(RoundTrip{"Empty", "", u"", ""},
                    RoundTrip{"Ascii", "Remote.ini 1580", u"Remote.ini 1580", "Remote.ini 1580"},
                    RoundTrip{"Sunny", "晴天作息表", u"晴天作息表",
                              "\xC7\xE7\xCC\xEC\xD7\xF7\xCF\xA2\xB1\xED"},
                    RoundTrip{"Mixed", "录音.mp3", u"录音.mp3", "\xC2\xBC\xD2\xF4.mp3"},
                    // A GBK character outside GB2312 (lead byte below 0xA1).
                    RoundTrip{"GbkExtension", "丂", u"丂", "\x81\x40"},
                    // Code page 936 has the euro sign as the single byte 0x80.
                    RoundTrip{"Euro", "€5", u"€5",
                              "\x80"
                              "5"},
                    RoundTrip{"FullWidthPunctuation", "音量－！", u"音量－！",
                              "\xD2\xF4\xC1\xBF\xA3\xAD\xA3\xA1"},
                    RoundTrip{"EmbeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3),
                              std::string("a\0b", 3)}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

// Texts code page 936 cannot carry, or that are not valid in their own encoding.
TEST(CodePageEncode, RefusesWhatItCannotCarry) {
  EXPECT_EQ(Utf8ToAnsi("晴天😀"), std::nullopt);  // emoji
  EXPECT_EQ(Utf16ToAnsi(u"晴天😀"), std::nullopt);
  EXPECT_EQ(Utf8ToAnsi("한국어"), std::nullopt);                              // Hangul
  EXPECT_EQ(Utf8ToAnsi("ok\xFF"), std::nullopt);                              // not UTF-8
  EXPECT_EQ(Utf8ToAnsi("\xE6\x99"), std::nullopt);                            // cut off UTF-8
  EXPECT_EQ(Utf16ToAnsi(std::u16string(1, char16_t(0xD800))), std::nullopt);  // lone surrogate
  // A refused text does not spoil the next conversion.
  EXPECT_EQ(Utf8ToAnsi("天"), "\xCC\xEC");
}

struct Broken {
  const char* name;
  std::string ansi;
  std::string utf8;
  std::u16string utf16;
};

class CodePageBrokenBytes : public testing::TestWithParam<Broken> {};

TEST_P(CodePageBrokenBytes, BecomeReplacementCharacters) {
  const Broken& c = GetParam();
  EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8);
  EXPECT_EQ(AnsiToUtf16(c.ansi), c.utf16);
}

INSTANTIATE_TEST_SUITE_P(Table, CodePageBrokenBytes,
                         testing::Values(
                             // Half a character at the end of the text.
                             Broken{"TrailingLeadByte", "\xC7\xE7\xCC", "晴\uFFFD", u"晴\uFFFD"},
                             Broken{"OnlyLeadByte", "\xC7", "\uFFFD", u"\uFFFD"},
                             // 0xFF is no character and no lead byte.
                             Broken{"ByteFF",
                                    "a\xFF"
                                    "b",
                                    "a\uFFFD"
                                    "b",
                                    u"a\uFFFD"
                                    "b"},
                             Broken{"TwoBadBytes", "\xFF\xFF", "\uFFFD\uFFFD", u"\uFFFD\uFFFD"},
                             // A lead byte followed by a byte that cannot trail it: that byte
                             // survives. (0x40 to 0x7E can trail, so "\xC7" "a" is one character.)
                             Broken{"LeadThenSpace", "\xC7 1", "\uFFFD 1", u"\uFFFD 1"},
                             Broken{"LeadThenNul", std::string("\xC7\0z", 3),
                                    std::string("\uFFFD\0z", 5), std::u16string(u"\uFFFD\0z", 3)},
                             // A well-formed but unassigned pair is one character.
                             Broken{"UnassignedPair",
                                    "\xA2\xA0"
                                    "x",
                                    "\uFFFD"
                                    "x",
                                    u"\uFFFD"
                                    "x"}),
                         [](const testing::TestParamInfo<Broken>& info) {
                           return info.param.name;
                         });

TEST(CodePageDecode, LongTextCrossesInternalBuffers) {
  std::string ansi;
  std::string utf8;
  for (int i = 0; i < 3000; ++i) {
    ansi += "\xC7\xE7";
    utf8 += "晴";
  }
  EXPECT_EQ(Utf8ToAnsi(utf8), ansi);
  EXPECT_EQ(AnsiToUtf8(ansi), utf8);
  // A broken byte deep inside is replaced and the rest still decodes.
  std::string broken = ansi;
  broken.insert(3000, "\xFF");
  std::string expected = utf8;
  expected.insert(1500 * 3, "\uFFFD");
  EXPECT_EQ(AnsiToUtf8(broken), expected);
}

struct Prefix {
  const char* name;
  std::string ansi;
  size_t maxBytes;
  size_t expected;
};

class CodePagePrefix : public testing::TestWithParam<Prefix> {};

TEST_P(CodePagePrefix, NeverSplitsACharacter) {
  const Prefix& c = GetParam();
  EXPECT_EQ(AnsiPrefixLength(c.ansi, c.maxBytes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodePagePrefix,
    testing::Values(Prefix{"WholeFits",
                           "\xC7\xE7"
                           "ab",
                           10, 4},
                    Prefix{"ExactFit",
                           "\xC7\xE7"
                           "ab",
                           4, 4},
                    Prefix{"AsciiCut", "abcdef", 3, 3},
                    Prefix{"CutBeforeSplit", "a\xC7\xE7\xCC\xEC", 4, 3},
                    Prefix{"CutAtBoundary", "a\xC7\xE7\xCC\xEC", 3, 3},
                    Prefix{"FirstCharTooWide", "\xC7\xE7", 1, 0}, Prefix{"Zero", "abc", 0, 0},
                    // A trail byte in the ASCII range still belongs to its lead byte.
                    Prefix{"AsciiRangeTrail", "\x81\x40\x81\x40", 3, 2},
                    // The euro sign is one byte.
                    Prefix{"Euro", "\x80\x80\x80", 2, 2},
                    // Trail bytes that look like lead bytes are counted from the start.
                    Prefix{"LeadLikeTrails", "\xB1\xED\xB1\xED\xB1", 3, 2},
                    Prefix{"Empty", "", 5, 0}),
    [](const testing::TestParamInfo<Prefix>& info) { return info.param.name; });

}  // namespace
