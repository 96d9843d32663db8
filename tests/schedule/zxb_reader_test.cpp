// The schedule reader on fixture files: good files, the signature, the
// order and sorting of items, and damaged files (cut short, over-long texts,
// texts without a NUL, counts the file cannot hold).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "schedule/zxb.h"
#include "schedule/zxb_text.h"
#include "tests/schedule/zxb_fixture.h"

using zxbtest::Bytes;
using zxbtest::Item;

namespace {

using Days = std::vector<Item>[7];

// A CZxb that records its messages.
struct Reader {
  Reader() {
    zxb.SetReporter([this](ZxbMessage m) { messages.push_back(m); });
  }
  bool Load(const std::string& path) { return zxb.Load(codepage::Utf8ToUtf16(path)); }
  std::string Title() const { return std::string(zxb.title); }
  std::vector<int32_t> Starts(unsigned day) const {
    std::vector<int32_t> starts;
    for (const ZxbItem& item : *zxb.GetDay(day)) starts.push_back(item.startSeconds);
    return starts;
  }
  size_t ItemCount() const {
    size_t n = 0;
    for (const auto& day : zxb.days) n += day.size();
    return n;
  }
  CZxb zxb;
  std::vector<ZxbMessage> messages;
};

Item At(int32_t start, std::string title = "课") {
  Item item;
  item.startSeconds = start;
  item.title = std::move(title);
  return item;
}

// A good file with two items on Monday and one on Saturday.
Bytes SmallFile() {
  Days days;
  days[1] = {At(8 * 3600, "第一节"), At(7 * 3600 + 1800, "早读")};
  days[6] = {At(9 * 3600, "补课")};
  return Bytes::File("晴天作息表", days);
}

class ZxbReaderTest : public ::testing::Test {
 protected:
  zxbtest::TempDir dir;
};

TEST_F(ZxbReaderTest, SmallestFileGivesTitleAndSevenEmptyDays) {
  Days days;
  Bytes file = Bytes::File("", days);
  ASSERT_EQ(file.size(), 37u);
  Reader r;
  ASSERT_TRUE(r.Load(dir.Write("a.zxb", file.str())));
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(r.Title(), "");
  EXPECT_EQ(r.ItemCount(), 0u);

  Bytes titled = Bytes::File("雨天作息表", days);
  ASSERT_TRUE(r.Load(dir.Write("b.zxb", titled.str())));
  EXPECT_EQ(r.Title(), zxbtest::Ansi("雨天作息表"));
  EXPECT_EQ(ZxbTitleText(r.zxb), u"雨天作息表");
}

TEST_F(ZxbReaderTest, EveryFieldLandsInItsMember) {
  Item in;
  in.extra1 = 11;
  in.extra2 = -12;
  in.extra3 = 13;
  in.title = "第一节上课";
  in.trackName = "上课铃";
  in.fileName = "D:\\铃声\\上课.mp3";
  in.params = "音量=80";
  in.useDefaultParams = 0;
  in.extendedRun = 7;
  in.startSeconds = 8 * 3600 + 5;
  in.trackSource = 3;
  in.playMode = 9;
  in.extra4 = 0x7FFFFFFF;
  Days days;
  days[3] = {in};
  Reader r;
  ASSERT_TRUE(r.Load(dir.Write("a.zxb", Bytes::File("t", days).str())));
  ASSERT_EQ(r.zxb.GetDay(3)->size(), 1u);
  const ZxbItem& out = r.zxb.GetDay(3)->front();
  EXPECT_EQ(out.extra1, 11);
  EXPECT_EQ(out.extra2, -12);
  EXPECT_EQ(out.extra3, 13);
  EXPECT_EQ(out.title, u"第一节上课");
  EXPECT_EQ(out.trackName, u"上课铃");
  EXPECT_EQ(out.fileName, u"D:\\铃声\\上课.mp3");
  EXPECT_EQ(out.params, u"音量=80");
  EXPECT_EQ(out.useDefaultParams, 0);
  EXPECT_EQ(out.extendedRun, 7);
  EXPECT_EQ(out.startSeconds, 8 * 3600 + 5);
  EXPECT_EQ(out.trackSource, 3);
  EXPECT_EQ(out.playMode, 9);
  EXPECT_EQ(out.extra4, 0x7FFFFFFF);
}

TEST_F(ZxbReaderTest, DaysAreSortedByStartAndTimesAreKept) {
  Days days;
  days[0] = {At(8 * 3600), At(7 * 3600 + 1800), At(12 * 3600)};
  days[2] = {At(25 * 3600), At(-5), At(0)};
  Reader r;
  ASSERT_TRUE(r.Load(dir.Write("a.zxb", Bytes::File("t", days).str())));
  EXPECT_EQ(r.Starts(0), (std::vector<int32_t>{7 * 3600 + 1800, 8 * 3600, 12 * 3600}));
  EXPECT_EQ(r.Starts(2), (std::vector<int32_t>{-5, 0, 25 * 3600}));
}

// Items with equal start times keep their file order, however long the
// day: a viewer shows the same timetable the same way every time.
TEST_F(ZxbReaderTest, EqualStartsKeepFileOrder) {
  Days days;
  for (int n : {3, 40, 1000}) {
    days[0].clear();
    // File order: a countdown of four start times, over and over; each title
    // says where its item stands in the file.
    for (int i = 0; i < n; ++i) days[0].push_back(At((3 - i % 4) * 60, std::to_string(i)));
    Reader r;
    ASSERT_TRUE(r.Load(dir.Write("e.zxb", Bytes::File("t", days).str())));
    const std::vector<ZxbItem>& items = *r.zxb.GetDay(0);
    ASSERT_EQ(items.size(), static_cast<size_t>(n));
    for (size_t k = 1; k < items.size(); ++k) {
      const ZxbItem &a = items[k - 1], &b = items[k];
      ASSERT_LE(a.startSeconds, b.startSeconds) << n << " items, at " << k;
      if (a.startSeconds == b.startSeconds) {
        ASSERT_LT(std::stoi(codepage::Utf16ToUtf8(a.title)),
                  std::stoi(codepage::Utf16ToUtf8(b.title)))
            << n << " items, at " << k;
      }
    }
  }
}

TEST_F(ZxbReaderTest, GetDayNamesSundayToSaturdayOnly) {
  Reader r;
  ASSERT_TRUE(r.Load(dir.Write("a.zxb", SmallFile().str())));
  EXPECT_EQ(r.zxb.GetDay(0), &r.zxb.days[0]);
  EXPECT_EQ(r.Starts(1).size(), 2u);
  EXPECT_EQ(r.zxb.GetDay(7), nullptr);
  EXPECT_EQ(r.zxb.GetDay(static_cast<unsigned>(-1)), nullptr);
}

TEST_F(ZxbReaderTest, NewLoadReplacesEveryDay) {
  Reader r;
  ASSERT_TRUE(r.Load(dir.Write("a.zxb", SmallFile().str())));
  Days days;
  days[4] = {At(100)};
  ASSERT_TRUE(r.Load(dir.Write("b.zxb", Bytes::File("雨天", days).str())));
  EXPECT_EQ(r.ItemCount(), 1u);
  EXPECT_EQ(r.Starts(4), std::vector<int32_t>{100});
  EXPECT_EQ(r.Title(), zxbtest::Ansi("雨天"));
}

TEST_F(ZxbReaderTest, CountsOfZeroOrBelowAndTrailingBytes) {
  Bytes b;
  b.Signature().Text("t").Int(0).Int(-1).Int(INT32_MIN).Int(1).Item(At(5)).Int(0).Int(0).Int(0);
  b.Raw("trailing bytes after Saturday");
  Reader r;
  ASSERT_TRUE(r.Load(dir.Write("a.zxb", b.str())));
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(r.Starts(3), std::vector<int32_t>{5});
  EXPECT_EQ(r.ItemCount(), 1u);
}

// Refused files leave the earlier schedule, title included.
TEST_F(ZxbReaderTest, RefusedFilesChangeNothing) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<ZxbMessage> message;
  };
  std::string good = SmallFile().str();
  const Case cases[] = {
      {"ZXB and 1", "ZXB\x01" + good.substr(4), ZxbMessage::NotSchedule},
      {"zxb lower case", "zxb" + good.substr(3), ZxbMessage::NotSchedule},
      {"empty file", "", ZxbMessage::NotSchedule},
      {"three bytes", "ZXB", ZxbMessage::NotSchedule},
  };
  Reader r;
  ASSERT_TRUE(r.Load(dir.Write("good.zxb", good)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.messages.clear();
    EXPECT_FALSE(r.Load(dir.Write("bad.zxb", c.bytes)));
    EXPECT_EQ(r.messages, std::vector<ZxbMessage>{*c.message});
    EXPECT_EQ(r.Title(), zxbtest::Ansi("晴天作息表"));
    EXPECT_EQ(r.ItemCount(), 3u);
  }
  // A missing file says nothing (the caller knows it asked for it); what
  // is no regular file is named so, and opening it never waits: a FIFO
  // without a writer, a device, a folder. A file over the size limit is
  // refused before a byte of it is read, whatever it holds.
  zxbtest::StalledFifo fifo(dir.path() + "/fifo.zxb");
  const std::string oversized = dir.Write("huge.zxb", good);
  ASSERT_EQ(truncate(oversized.c_str(), static_cast<off_t>(kMaxZxbFileBytes) + 1), 0);
  const std::string largest = dir.Write("largest.zxb", good);
  ASSERT_EQ(truncate(largest.c_str(), static_cast<off_t>(kMaxZxbFileBytes)), 0);
  const struct {
    std::string path;
    std::optional<ZxbMessage> message;
  } refused[] = {
      {dir.path() + "/missing.zxb", std::nullopt}, {std::string(), std::nullopt},
      {dir.path(), ZxbMessage::NotRegularFile},    {fifo.path(), ZxbMessage::NotRegularFile},
      {"/dev/null", ZxbMessage::NotRegularFile},   {"/dev/zero", ZxbMessage::NotRegularFile},
      {oversized, ZxbMessage::TooLarge},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path);
    r.messages.clear();
    EXPECT_FALSE(r.Load(c.path));
    EXPECT_EQ(r.messages,
              c.message ? std::vector<ZxbMessage>{*c.message} : std::vector<ZxbMessage>{});
    EXPECT_EQ(r.Title(), zxbtest::Ansi("晴天作息表"));
    EXPECT_EQ(r.ItemCount(), 3u);
  }
  EXPECT_FALSE(fifo.Rescued());
  EXPECT_STREQ(ZxbMessageText(ZxbMessage::NotRegularFile), "该文件不是普通文件!");
  EXPECT_NE(std::string(ZxbMessageText(ZxbMessage::TooLarge)).find(kZxbTooLargeWords),
            std::string::npos);
  // At the limit it is read (its zeros past the items are trailing bytes).
  r.messages.clear();
  EXPECT_TRUE(r.Load(largest));
  EXPECT_TRUE(r.messages.empty());
}

// A file cut at every length: short of the signature it is no schedule file;
// later it loads with the read-failure message, keeping the complete items
// before the cut in file order and the title bytes that are there.
TEST_F(ZxbReaderTest, FileCutAtEveryLength) {
  Days days;
  days[1] = {At(8 * 3600, "第一节"), At(7 * 3600, "早读")};
  const std::string full = Bytes::File("晴天作息表", days).str();
  const size_t titleEnd = 4 + 4 + zxbtest::Ansi("晴天作息表").size() + 1;
  const size_t firstItemEnd = titleEnd + 4 + 4 + Bytes().Item(days[1][0]).size();
  const size_t secondItemEnd = firstItemEnd + Bytes().Item(days[1][1]).size();
  for (size_t cut = 0; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    Reader r;
    bool loaded = r.Load(dir.Write("cut.zxb", full.substr(0, cut)));
    if (cut < 4) {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(r.messages, std::vector<ZxbMessage>{ZxbMessage::NotSchedule});
      continue;
    }
    EXPECT_TRUE(loaded);
    EXPECT_EQ(r.messages, std::vector<ZxbMessage>{ZxbMessage::ReadFailure});
    // Title bytes come only from the file, never past the cut.
    EXPECT_LE(std::strlen(r.zxb.title) + 8, std::max<size_t>(cut, 8));
    if (cut >= titleEnd) {
      EXPECT_EQ(r.Title(), zxbtest::Ansi("晴天作息表"));
    }
    std::vector<int32_t> expected;
    if (cut >= firstItemEnd) expected.push_back(8 * 3600);  // file order: not sorted
    if (cut >= secondItemEnd) expected.push_back(7 * 3600);
    EXPECT_EQ(r.Starts(1), expected);
  }
  Reader whole;
  ASSERT_TRUE(whole.Load(dir.Write("whole.zxb", full)));
  EXPECT_TRUE(whole.messages.empty());
  EXPECT_EQ(whole.Starts(1), (std::vector<int32_t>{7 * 3600, 8 * 3600}));
}

TEST_F(ZxbReaderTest, TitleOfLimitLengthIsWholeLongerIsCut) {
  Days days;
  days[5] = {At(42)};
  std::string b255(255, 'A');
  Reader r;
  ASSERT_TRUE(r.Load(dir.Write("a.zxb", Bytes::File(b255, days).str())));
  EXPECT_EQ(r.Title(), b255);
  EXPECT_TRUE(r.messages.empty());

  // 300 bytes, no NUL among the first 256: 255 kept, the rest passed over.
  Bytes longer;
  longer.Signature().Int(300).Raw(std::string(299, 'B')).Raw(std::string_view("\0", 1));
  for (int d = 0; d < 7; ++d) {
    longer.Int(d == 5 ? 1 : 0);
    if (d == 5) longer.Item(At(42));
  }
  ASSERT_TRUE(r.Load(dir.Write("b.zxb", longer.str())));
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(r.Title(), std::string(255, 'B'));
  EXPECT_EQ(r.Starts(5), std::vector<int32_t>{42});

  // A cut never splits a double-byte character: 254 single bytes, then 啊.
  Bytes split;
  std::string text = std::string(254, 'C') + zxbtest::Ansi("啊啊");
  split.Signature().Int(static_cast<int32_t>(text.size())).Raw(text);
  for (int d = 0; d < 7; ++d) split.Int(0);
  ASSERT_TRUE(r.Load(dir.Write("c.zxb", split.str())));
  EXPECT_EQ(r.Title(), std::string(254, 'C'));
  EXPECT_EQ(ZxbTitleText(r.zxb), std::u16string(254, u'C'));
}

// Item texts in unusual shapes; the fields after each must still line up.
TEST_F(ZxbReaderTest, ItemTextShapes) {
  struct Case {
    const char* name;
    std::string field;  // the title field: length and bytes
    std::u16string expected;
  };
  auto field = [](int32_t n, const std::string& bytes) { return Bytes().Int(n).Raw(bytes).str(); };
  const std::string chinese = zxbtest::Ansi("上课铃");
  const Case cases[] = {
      {"length 0", field(0, ""), u""},
      {"no NUL", field(3, "abc"), u"abc"},
      {"NUL in the middle", field(6, std::string("ab\0cd\0", 6)), u"ab"},
      {"over the limit", field(400, std::string(399, 'x') + '\0'), std::u16string(259, u'x')},
      {"over the limit, no NUL", field(1000, std::string(1000, 'y')), std::u16string(259, u'y')},
      {"cut before a split character", field(262, std::string(258, 'z') + chinese.substr(0, 4)),
       std::u16string(258, u'z')},
      {"chinese", field(static_cast<int32_t>(chinese.size() + 1), chinese + '\0'), u"上课铃"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b;
    b.Signature().Text("t").Int(1).Int(1).Int(2).Int(3).Raw(c.field);
    b.Text("曲").Text("f.mp3").Text("").Int(1).Int(0).Int(3600).Int(1).Int(1).Int(4);
    for (int d = 1; d < 7; ++d) b.Int(0);
    Reader r;
    ASSERT_TRUE(r.Load(dir.Write("a.zxb", b.str())));
    EXPECT_TRUE(r.messages.empty());
    ASSERT_EQ(r.zxb.GetDay(0)->size(), 1u);
    const ZxbItem& item = r.zxb.GetDay(0)->front();
    EXPECT_EQ(item.title, c.expected);
    EXPECT_EQ(item.trackName, u"曲");
    EXPECT_EQ(item.fileName, u"f.mp3");
    EXPECT_EQ(item.startSeconds, 3600);
    EXPECT_EQ(item.extra4, 4);
  }
}

// Lengths and counts the file cannot hold end the reading; nothing is sized
// by a count, and items read before stay.
TEST_F(ZxbReaderTest, ImpossibleLengthsAndCounts) {
  struct Case {
    const char* name;
    Bytes bytes;
    size_t itemsKept;
  };
  Bytes hugeCount;
  hugeCount.Signature().Text("t").Int(INT32_MAX).Item(At(1)).Item(At(2));
  Bytes negativeTitle;
  negativeTitle.Signature().Int(-1).Raw(std::string(40, '\0'));
  Bytes hugeTitle;
  hugeTitle.Signature().Int(INT32_MAX).Raw(std::string(40, '\0'));
  Bytes negativeText;
  negativeText.Signature().Text("t").Int(2).Item(At(1)).Int(0).Int(0).Int(0).Int(-5);
  Bytes hugeText;
  hugeText.Signature().Text("t").Int(1).Int(0).Int(0).Int(0).Int(INT32_MAX).Raw("abc");
  Case cases[] = {
      {"count INT32_MAX", hugeCount, 2},        {"title length -1", negativeTitle, 0},
      {"title length INT32_MAX", hugeTitle, 0}, {"text length -5", negativeText, 1},
      {"text length INT32_MAX", hugeText, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r;
    ASSERT_TRUE(r.Load(dir.Write("a.zxb", c.bytes.str())));
    EXPECT_EQ(r.messages, std::vector<ZxbMessage>{ZxbMessage::ReadFailure});
    EXPECT_EQ(r.ItemCount(), c.itemsKept);
    for (const auto& day : r.zxb.days) EXPECT_LE(day.capacity(), c.bytes.size() / 52 + 1);
  }
}

TEST(ZxbTextTest, Columns) {
  struct Case {
    int32_t start, playMode, trackSource, extendedRun, useDefaultParams;
    std::u16string fileName, params;
    std::array<std::u16string, 7> expected;
  };
  const Case cases[] = {
      {0,
       1,
       1,
       1,
       1,
       u"bell.mp3",
       u"p",
       {u"00:00:00", u"标题", u"曲目", u"自动播放", u"常用曲目", u"运行", u"默认参数"}},
      {86399,
       0,
       2,
       0,
       0,
       u"bell.mp3",
       u"音量=80",
       {u"23:59:59", u"标题", u"曲目", u"手动播放", u"列表曲目", u"不运行", u"音量=80"}},
      {25 * 3600,
       -1,
       0,
       -3,
       2,
       u"",
       u"",
       {u"25:00:00", u"标题", u"曲目", u"自动播放", u"", u"运行", u"默认参数"}},
      {3723,
       0,
       3,
       0,
       0,
       u"午间音乐.mp3",
       u"",
       {u"01:02:03", u"标题", u"曲目", u"手动播放", u"午间音乐.mp3", u"不运行", u""}},
  };
  for (const Case& c : cases) {
    ZxbItem item;
    item.startSeconds = c.start;
    item.playMode = c.playMode;
    item.trackSource = c.trackSource;
    item.extendedRun = c.extendedRun;
    item.useDefaultParams = c.useDefaultParams;
    item.fileName = c.fileName;
    item.params = c.params;
    item.title = u"标题";
    item.trackName = u"曲目";
    EXPECT_EQ(ZxbColumnTexts(item), c.expected) << c.start;
  }
}

TEST(ZxbTextTest, Utf8RoundTrip) {
  const std::string texts[] = {"", "abc", "晴天作息表", "\xF0\x9F\x94\x94 bell"};
  for (const std::string& t : texts) EXPECT_EQ(codepage::Utf16ToUtf8(codepage::Utf8ToUtf16(t)), t);
  EXPECT_EQ(codepage::Utf8ToUtf16("a\xFF"
                                  "b"),
            u"a\uFFFDb");
  EXPECT_EQ(codepage::Utf8ToUtf16("\xE6\x99"), u"\uFFFD\uFFFD");
  EXPECT_EQ(codepage::Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

// The model's item text: copies own their characters, assigning a part of
// itself is safe, and it compares with every form the callers hold.
TEST(ZxbStringTest, OwnsItsTextAndComparesWithEveryForm) {
  ZxbString a = u"上课铃";
  ZxbString b = a;
  b = u"下课铃";
  EXPECT_EQ(a, u"上课铃");
  EXPECT_EQ(b, std::u16string(u"下课铃"));
  EXPECT_EQ(a, std::u16string_view(u"上课铃"));
  EXPECT_FALSE(a == b);

  a = a.view().substr(2);  // from its own characters
  EXPECT_EQ(a, u"铃");
  a = a;
  EXPECT_EQ(a, u"铃");

  ZxbString moved = std::move(b);
  EXPECT_EQ(moved, u"下课铃");
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
  b = u"";
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.data(), nullptr);  // an empty text takes nothing from the heap

  ZxbItem x, y;
  x.title = u"第一节";
  y = x;
  x.title.clear();
  EXPECT_EQ(y.title, u"第一节");
  EXPECT_FALSE(x == y);
}

}  // namespace
