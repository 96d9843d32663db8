// The text form of a schedule and cuectl zxb --all / --write: every field
// printed, read back to the same file bytes, and malformed lines refused
// with their number and nothing written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "schedule/zxb.h"
#include "schedule/zxb_table.h"
#include "schedule/zxb_writer.h"
#include "tests/schedule/zxb_fixture.h"
#include "tools/cuectl.h"
#include "tools/cuectl_zxb.h"

using zxbtest::Bytes;
using zxbtest::Item;
using zxbtest::TempDir;

namespace {

// Binary mode, since the result is compared byte for byte. A file that cannot be opened reads as
// an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
  int code;
  std::string out, err;
};

// Calls RunCuectlZxb directly because it takes an input stream, from which --write reads its
// table; `input` stands in for that stream.
Outcome Cuectl(std::vector<std::string> args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  int code = RunCuectlZxb(args, in, out, err);
  return {code, out.str(), err.str()};
}

// Canonical files: days sorted, texts within their limits, nothing after Saturday.
std::string OddFile() {
  std::vector<Item> days[7];
  Item a;
  a.startSeconds = 8 * 3600;
  // Holds each character the table has to escape: backslash, tab, LF and CR.
  a.title = "早读\\备注\t一\n二\r三";
  a.trackName = "上课铃";
  a.fileName = "D:\\铃声\\早读.mp3";
  a.params = "音量=80";
  a.useDefaultParams = 0;
  // These numbers lie outside the usual values, so a printer or parser that turned them into
  // yes/no or a known choice would lose them. The extras cover both ends of int32_t.
  a.extendedRun = -1;
  a.trackSource = 9;
  a.playMode = 2;
  a.extra1 = 11;
  a.extra2 = -22;
  a.extra3 = INT32_MIN;
  a.extra4 = INT32_MAX;
  Item b;
  b.startSeconds = 25 * 3600;
  // The longest item text that is accepted; the malformed cases below refuse one of 260 bytes.
  b.title = std::string(129 * 2, 'x') + "y";  // 259 bytes
  b.trackName = "€";
  // Two identical items in one day must both survive, neither merged nor dropped.
  days[0] = {a, a};
  days[6] = {b};
  return Bytes::File(std::string(255, 't'), days).str();
}

// The columns do not follow the file's field order: START comes first, then the texts,
// useDefaultParams, extendedRun, trackSource, playMode and the four extras. The text stops at
// Saturday's day line; the test adds the long item that follows it.
const std::string kOddTable = "title\t" + std::string(255, 't') + "\n" +
                              "day\t0\t2\n"
                              "item\t28800\t早读\\\\备注\\t一\\n二\\r三\t上课铃\tD:"
                              "\\\\铃声\\\\早读.mp3\t音量=80\t0\t-1\t9\t2\t11\t-22\t"
                              "-2147483648\t2147483647\n"
                              "item\t28800\t早读\\\\备注\\t一\\n二\\r三\t上课铃\tD:"
                              "\\\\铃声\\\\早读.mp3\t音量=80\t0\t-1\t9\t2\t11\t-22\t"
                              "-2147483648\t2147483647\n"
                              "day\t1\t0\nday\t2\t0\nday\t3\t0\nday\t4\t0\nday\t5\t0\n"
                              "day\t6\t1\n";

}  // namespace

TEST(ZxbTable, PrintsEveryFieldEscaped) {
  TempDir dir;
  std::string path = dir.Write("odd.zxb", OddFile());
  Outcome all = Cuectl({"zxb", "--all", path});
  ASSERT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(all.out.substr(0, kOddTable.size()), kOddTable);
  // 25 * 3600 = 90000 seconds. The two empty columns are the file name and the parameters, and the
  // eight zeros are the numbers OddFile leaves at their defaults.
  EXPECT_EQ(all.out.substr(kOddTable.size()),
            "item\t90000\t" + std::string(258, 'x') + "y\t€\t\t\t0\t0\t0\t0\t0\t0\t0\t0\n");
  EXPECT_EQ(all.err, "");
}

// Exact bytes can only be expected of canonical files: loading sorts each day, so an unsorted file
// would come back in another order.
TEST(ZxbTable, CanonicalFilesComeBackByteForByte) {
  TempDir dir;
  std::vector<std::string> files = {dir.Write("odd.zxb", OddFile()),
                                    std::string(ZXB_SAMPLE_DIR) + "/晴天.zxb",
                                    std::string(ZXB_SAMPLE_DIR) + "/雨天.zxb"};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    Outcome all = Cuectl({"zxb", "--all", file});
    ASSERT_EQ(all.code, 0) << all.err;
    std::string out = dir.Write("out.zxb", "an older file");  // replaced whole
    Outcome write = Cuectl({"zxb", "--write", out}, all.out);
    ASSERT_EQ(write.code, 0) << write.err;
    EXPECT_EQ(ReadAll(out), ReadAll(file));
    // Spreadsheets end lines with CR LF.
    std::string crlf;
    // Line breaks inside texts are escaped as \n and \r, so each raw LF here ends a line and the
    // replacement cannot alter a field.
    for (char c : all.out) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    CZxb fromCrlf, fromLf;
    ZxbTableError error;
    ASSERT_TRUE(ParseZxbTable(crlf, fromCrlf, error)) << error.Text();
    ASSERT_TRUE(ParseZxbTable(all.out, fromLf, error));
    // Compared as printed tables, so a CR left on the last column or in the title would show up.
    EXPECT_EQ(ZxbTableText(fromCrlf), ZxbTableText(fromLf));
  }
}

TEST(ZxbTable, MalformedLinesAreRefusedWithTheirNumberAndNothingIsWritten) {
  const std::string head = "title\t晴天\n";
  const std::string empty6 = "day\t1\t0\nday\t2\t0\nday\t3\t0\nday\t4\t0\nday\t5\t0\nday\t6\t0\n";
  const std::string item = "item\t100\ta\tb\tc\td\t1\t0\t1\t1\t0\t0\t0\t0\n";
  auto withItem = [&](std::string line) { return head + "day\t0\t1\n" + line + empty6; };
  std::string tooLong = "item\t1\t" + std::string(260, 'a') + "\tb\tc\td\t1\t0\t1\t1\t0\t0\t0\t0\n";
  struct Case {
    std::string text;
    size_t line;
    const char* said;
  } cases[] = {
      {"", 1, "empty"},
      {"day\t0\t0\n", 1, "first line must be"},
      {"title\ta\tb\n", 1, "2 tab-separated fields, this one 3"},
      {"title\t\xFF\xFE\n", 1, "not UTF-8"},
      {"title\t" + std::string(256, 'a') + "\n", 1, "256 bytes in code page 936, at most 255"},
      {"title\t晴\\x\n", 1, "backslash"},
      {head + "day\t0\t1\nday\t1\t0\n", 3, "announces 1 items, 0 follow"},
      {head + "day\t0\t0\n" + item, 3, "this is one more"},
      {head + item, 2, "before the first day line"},
      {head + "day\t1\t0\n", 2, "day 0 comes next, not 1"},
      {head + "day\t0\t-1\n", 2, "fewer than 0"},
      {head + "day\t0\t0\n", 3, "ends before day 1"},
      {withItem("item\t100\ta\tb\tc\td\t1\t0\t1\t1\t0\t0\t0\n"), 3, "14 tab-separated fields"},
      {withItem("item\t8:00\ta\tb\tc\td\t1\t0\t1\t1\t0\t0\t0\t0\n"), 3, "START: \"8:00\""},
      {withItem("item\t2147483648\ta\tb\tc\td\t1\t0\t1\t1\t0\t0\t0\t0\n"), 3, "START"},
      {withItem("item\t1\ta\tb\tc\td\t1\t0\t1\t1\t0\t0\t0\t+4\n"), 3, "EXTRA4"},
      {withItem("item\t1\t铃😀\tb\tc\td\t1\t0\t1\t1\t0\t0\t0\t0\n"), 3, "TITLE: character “😀”"},
      {withItem(tooLong), 3, "260 bytes in code page 936, at most 259"},
      {head + "day\t0\t0\n" + empty6 + "day\t7\t0\n", 9, "nothing may follow"},
      {head + "title\tb\n", 2, "a second title line"},
      {head + "\n", 2, "begins with title, day or item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CZxb zxb;
    // A known title set beforehand reveals a parser that starts filling the model before it has
    // accepted the whole table.
    SetZxbTitle(zxb, "原来的");
    ZxbTableError error;
    EXPECT_FALSE(ParseZxbTable(c.text, zxb, error));
    EXPECT_EQ(error.line, c.line) << error.message;
    EXPECT_NE(error.message.find(c.said), std::string::npos) << error.message;
    // The title is stored in code page 936, so it is compared with those bytes and not with the
    // UTF-8 literal.
    EXPECT_STREQ(zxb.title, "\xD4\xAD\xC0\xB4\xB5\xC4");  // unchanged

    // A fresh folder for each case, so a file left by an earlier one cannot affect the check for
    // out.zxb.
    TempDir dir;
    std::string out = dir.path() + "/out.zxb";
    Outcome write = Cuectl({"zxb", "--write", out}, c.text);
    EXPECT_EQ(write.code, 1);
    EXPECT_NE(write.err.find("line " + std::to_string(c.line) + ": "), std::string::npos)
        << write.err;
    EXPECT_NE(write.err.find("nothing written"), std::string::npos);
    struct stat st {};
    // stat must fail: not even an empty out.zxb may be left behind. The keyword in the line above
    // is needed because stat names both the type and the function.
    EXPECT_NE(stat(out.c_str(), &st), 0);
  }
}

TEST(ZxbTable, CuectlSaysWhyAndHowToCallIt) {
  TempDir dir;
  CZxb zxb;
  // The table of an empty model is valid input, so the --write case with the absent folder fails
  // on the folder and not on the text.
  std::string table = ZxbTableText(zxb);
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* said;
  } cases[] = {
      {{"zxb", "--all"}, 2, "usage: cuectl zxb"},
      {{"zxb", "--write"}, 2, "usage: cuectl zxb"},
      {{"zxb", "--bogus", "x"}, 2, "usage: cuectl zxb"},
      {{"zxb", "--all", dir.path() + "/missing.zxb"}, 1, "cannot open"},
      {{"zxb", "--write", dir.path() + "/no/such/folder/a.zxb"}, 1, "建立临时文件失败"},
  };
  // Wrong calls exit with 2 and print the usage; a right call that fails on its file exits with 1
  // and says why.
  for (const Case& c : cases) {
    Outcome o = Cuectl(c.args, table);
    EXPECT_EQ(o.code, c.code);
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
  }
  // Through cuectl's own entry point too.
  std::ostringstream out, err;
  // Exit code 1 and not 2 shows that RunCuectl passes --all on and does not take it for wrong
  // usage.
  EXPECT_EQ(RunCuectl({"zxb", "--all", dir.path() + "/missing.zxb"}, out, err), 1);
}
