// The schedule reader on arbitrary file contents: no crash, no read past the
// file, texts within their limits, days sorted after a clean load.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "schedule/zxb.h"
#include "schedule/zxb_text.h"

namespace {

// One in-memory file, rewritten for every input and read through its path.
int FileDescriptor() {
  static const int fd = memfd_create("fuzz_zxb", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = FileDescriptor();
  if (ftruncate(fd, 0) != 0) std::abort();
  if (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  CZxb zxb;
  int failures = 0;
  zxb.SetReporter([&](ZxbMessage m) { failures += m == ZxbMessage::ReadFailure; });
  bool loaded = zxb.Load(codepage::Utf8ToUtf16(path));
  if (!loaded && failures) std::abort();
  if (std::memchr(zxb.title, 0, sizeof zxb.title) == nullptr) std::abort();
  size_t items = 0;
  for (unsigned d = 0; d < CZxb::kDays; ++d) {
    const auto& day = *zxb.GetDay(d);
    items += day.size();
    for (size_t i = 0; i < day.size(); ++i) {
      const ZxbItem& item = day[i];
      for (const auto* text : {&item.title, &item.trackName, &item.fileName, &item.params})
        if (text->size() > CZxb::kItemTextSize - 1) std::abort();
      if (loaded && !failures && i > 0 && day[i - 1].startSeconds > item.startSeconds) std::abort();
      ZxbColumnTexts(item);
    }
  }
  if (items * 52 > size) std::abort();  // every item came from bytes of the file
  ZxbTitleText(zxb);
  return 0;
}
