// Writing what the reader made of arbitrary bytes and reading it back gives
// the same schedule (the writer puts each day in time order, keeping the
// order of equal times); so does the text form of cuectl zxb --all/--write.
// The writer may refuse only a text that code page 936 cannot carry (the
// reader turns bytes it cannot decode into U+FFFD).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/codepage/unicode.h"
#include "schedule/zxb.h"
#include "schedule/zxb_limits.h"
#include "schedule/zxb_table.h"
#include "schedule/zxb_writer.h"

namespace {

// An in-memory file read through its path.
class MemFile {
 public:
  explicit MemFile(const char* name) : m_fd(memfd_create(name, MFD_CLOEXEC)) {
    if (m_fd < 0) std::abort();
  }
  std::u16string Put(const void* data, size_t size) {
    if (ftruncate(m_fd, 0) != 0) std::abort();
    if (size && pwrite(m_fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    return codepage::Utf8ToUtf16("/proc/self/fd/" + std::to_string(m_fd));
  }

 private:
  int m_fd;
};

bool Same(const CZxb& a, const CZxb& b) {
  return std::memcmp(a.title, b.title, sizeof a.title) == 0 && a.days == b.days;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemFile input("zxb_in"), output("zxb_out");
  CZxb read;
  if (!read.Load(input.Put(data, size))) return 0;

  CZxb expected;
  std::memcpy(expected.title, read.title, sizeof read.title);
  expected.days = read.days;
  for (auto& day : expected.days)
    std::stable_sort(day.begin(), day.end(), [](const ZxbItem& a, const ZxbItem& b) {
      return a.startSeconds < b.startSeconds;
    });

  std::string bytes;
  ZxbWriteProblem problem;
  if (!ZxbFileBytes(read, bytes, &problem)) {
    // Only a character the code page cannot carry: the reader keeps every
    // text within its limit.
    if (problem.kind != ZxbWriteProblem::Unencodable) std::abort();
    const ZxbItem& item = expected.days[problem.day][problem.row];
    const ZxbString* texts[] = {&item.title, &item.trackName, &item.fileName, &item.params};
    if (CheckZxbText(*texts[static_cast<int>(problem.field)]).Carried()) std::abort();
    return 0;
  }
  CZxb back;
  int failures = 0;
  back.SetReporter([&](ZxbMessage) { ++failures; });
  if (!back.Load(output.Put(bytes.data(), bytes.size())) || failures) std::abort();
  if (!Same(back, expected)) std::abort();

  // The text form: the title's bytes must be code page 936 to be printed
  // as UTF-8 and come back.
  std::string_view title(read.title, strnlen(read.title, sizeof read.title));
  auto titleBack = codepage::Utf8ToAnsi(codepage::AnsiToUtf8(title));
  if (!titleBack || *titleBack != title) return 0;
  CZxb fromText;
  ZxbTableError error;
  if (!ParseZxbTable(ZxbTableText(expected), fromText, error)) std::abort();
  if (!Same(fromText, expected)) std::abort();
  return 0;
}
