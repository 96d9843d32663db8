/*
 * Prints a schedule file as text, or builds one from text, and turns the outcome into an exit
 * status. The argument check picks one of two paths. Reading goes through Load and then either the
 * seven-column view or the full table, while --write collects the whole input, parses it and only
 * then saves. Results go to `out` and complaints to `err`, so a script can use the output of a
 * damaged file and still see the failure.
 */
#include "tools/cuectl_zxb.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

constexpr size_t kMaxInputBytes = kMaxZxbTextInputBytes;

// One field of a line: UTF-8, control characters as spaces.
std::string Field(std::u16string text) {
  // Runs before the conversion, so a tab or line break inside a text cannot pass for a column or
  // row separator.
  for (char16_t& c : text) {
    if (c < 0x20 || c == 0x7F) c = u' ';
  }
  return codepage::Utf16ToUtf8(text);
}

// Loads `path`, the reader's messages on `err`; false (after saying why) when
// there is nothing to print. `damaged`: the file was read only in part.
bool Load(const std::string& path, CZxb& zxb, std::ostream& err, bool& damaged) {
  std::optional<ZxbMessage> message;
  zxb.SetReporter([&](ZxbMessage m) {
    message = m;
    switch (m) {
      case ZxbMessage::NotRegularFile:
        err << "cuectl: " << path << ": not a regular file\n";
        break;
      case ZxbMessage::TooLarge:
        err << "cuectl: " << path << ": larger than " << (kMaxZxbFileBytes >> 20)
            << " MiB, no timetable file; not read\n";
        break;
      default:
        err << ZxbMessageText(m) << "\n";
        break;
    }
  });
  const std::u16string path16 = codepage::Utf8ToUtf16(path);
  const int savedErrno = errno;
  // Cleared so that a non-zero value after the load comes from the load and not from an earlier
  // call; the caller's value is put back at the end.
  errno = 0;
  const bool loaded = zxb.Load(path16);
  damaged = message == ZxbMessage::ReadFailure;
  // A failure the reader has already reported gets no second line here.
  if (!loaded && !message) {
    err << "cuectl: cannot open " << path;
    if (errno != 0) err << ": " << std::strerror(errno);
    err << "\n";
  }
  errno = savedErrno;
  return loaded;
}

void PrintColumns(const CZxb& zxb, std::ostream& out) {
  out << "title\t" << Field(ZxbTitleText(zxb)) << "\n";
  for (unsigned d = 0; d < CZxb::kDays; ++d) {
    const std::vector<ZxbItem>& items = *zxb.GetDay(d);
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
  // The last, shorter block makes read() fail yet still leaves its bytes in the buffer, so
  // gcount() decides whether there is more to append.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    const auto got = static_cast<size_t>(in.gcount());
    if (text.size() + got > kMaxInputBytes) {
      err << "cuectl: the input is larger than " << (kMaxInputBytes >> 20)
          << " MiB; nothing written\n";
      return 1;
    }
    // The string grows by doubling, but never past the limit: the most
    // memory the input can take is the limit itself.
    if (text.size() + got > text.capacity())
      text.reserve(std::min(std::max(2 * text.capacity(), text.size() + got), kMaxInputBytes));
    text.append(buffer, got);
  }
  CZxb zxb;
  ZxbTableError error;
  // Parsing finishes before OUT is touched, so a malformed line leaves an existing file as it was.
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
  // With two arguments, a name starting with "--" is refused, so "zxb --all" without a FILE gives
  // the usage text; "zxb --all --x" does read a file named "--x".
  if (!(args.size() == 2 && args[1].rfind("--", 0) != 0) && !option) {
    err << kUsage;
    return 2;
  }
  if (option && args[1] == "--write") return Write(args[2], in, err);

  CZxb zxb;
  bool damaged = false;
  // FILE is the last argument in both reading forms.
  if (!Load(args.back(), zxb, err, damaged)) return 1;
  if (option)
    out << ZxbTableText(zxb);
  else
    PrintColumns(zxb, out);
  out.flush();
  // What was read is printed, but a file cut short is a failure to a script.
  return damaged ? 1 : 0;
}

int RunCuectlZxb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCuectlZxb(args, std::cin, out, err);
}
