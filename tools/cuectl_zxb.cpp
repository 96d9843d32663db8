/*
 * Prints a ZXB file as tab-separated text, or builds one from text read on a stream. RunCuectlZxb
 * checks the shape of the arguments, then either hands over to Write or loads the file and prints
 * it in one of two layouts. Failures leave a message on `err` and return 1, wrong usage returns 2.
 */
#include "tools/cuectl_zxb.h"

#include <iostream>
#include <iterator>
#include <optional>
#include <ostream>

#include "schedule/zxb.h"
#include "schedule/zxb_table.h"
#include "schedule/zxb_text.h"
#include "schedule/zxb_writer.h"

namespace {

constexpr const char* kUsage =
    "usage: cuectl zxb FILE | cuectl zxb --all FILE | cuectl zxb --write OUT < TEXT\n";

// A timetable of 7 x 10,000 items is a few MiB of text; more than this on
// standard input is no timetable.
constexpr size_t kMaxInputBytes = 256u << 20;

// One field of a line: UTF-8, control characters as spaces.
std::string Field(std::u16string text) {
  // A tab or newline inside a value would otherwise break the column and line layout.
  for (char16_t& c : text) {
    if (c < 0x20 || c == 0x7F) c = u' ';
  }
  return codepage::Utf16ToUtf8(text);
}

// Loads `path`, the reader's messages on `err`; false (after saying why) when
// there is nothing to print.
bool Load(const std::string& path, CZxb& zxb, std::ostream& err) {
  // Remembers whether the reader reported anything, so the general "cannot open" line appears only
  // when it stayed silent.
  std::optional<ZxbMessage> message;
  zxb.SetReporter([&](ZxbMessage m) {
    message = m;
    err << ZxbMessageText(m) << "\n";
  });
  if (zxb.Load(codepage::Utf8ToUtf16(path))) return true;
  if (!message) err << "cuectl: cannot open " << path << "\n";
  return false;
}

void PrintColumns(const CZxb& zxb, std::ostream& out) {
  out << "title\t" << Field(ZxbTitleText(zxb)) << "\n";
  for (unsigned d = 0; d < CZxb::kDays; ++d) {
    const std::vector<ZxbItem>& items = *zxb.GetDay(d);
    // The count tells a consumer how many item lines follow before the next day line.
    out << "day\t" << d << "\t" << items.size() << "\n";
    for (const ZxbItem& item : items) {
      auto texts = ZxbColumnTexts(item);
      for (int c = 0; c < kZxbColumns; ++c) out << (c ? "\t" : "") << Field(std::move(texts[c]));
      out << "\n";
    }
  }
}

int Write(const std::string& path, std::istream& in, std::ostream& err) {
  std::string text;
  char buffer[64 * 1024];
  // The last, short block makes read fail but still leaves a count: 70000 bytes arrive as 65536
  // and then 4464.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxInputBytes) {
      err << "cuectl: the input is larger than " << (kMaxInputBytes >> 20)
          << " MiB; nothing written\n";
      return 1;
    }
  }
  CZxb zxb;
  ZxbTableError error;
  // The whole text is parsed before the save starts, so bad input never touches `path`.
  if (!ParseZxbTable(text, zxb, error)) {
    err << "cuectl: " << error.Text() << "; nothing written\n";
    return 1;
  }
  ZxbSaveResult saved = SaveZxbFile(path, zxb);
  if (!saved.Ok()) {
    err << "cuectl: " << DescribeZxbSave(saved, path) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int RunCuectlZxb(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err) {
  const bool option = args.size() == 3 && (args[1] == "--all" || args[1] == "--write");
  // A lone argument starting with "--" is refused, so "--all" without a file is wrong usage and
  // not a file name.
  if (!(args.size() == 2 && args[1].rfind("--", 0) != 0) && !option) {
    err << kUsage;
    return 2;
  }
  if (option && args[1] == "--write") return Write(args[2], in, err);

  CZxb zxb;
  // FILE is the last argument in both remaining forms.
  if (!Load(args.back(), zxb, err)) return 1;
  if (option)
    out << ZxbTableText(zxb);
  else
    PrintColumns(zxb, out);
  out.flush();
  return 0;
}

int RunCuectlZxb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCuectlZxb(args, std::cin, out, err);
}
