// The schedule reader on arbitrary file contents: no crash, no read past the
// file, texts within their limits, days sorted after a clean load.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "handcue/schedule/zxb.h"
#include "handcue/schedule/zxb_text.h"

namespace {

// One file rewritten for every input.
const std::string& FilePath() {
  static const std::string path = [] {
    std::string pattern = "/tmp/fuzz_zxb.XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { unlink(FilePath().c_str()); });
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FilePath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  CZxb zxb;
  int failures = 0;
  zxb.SetReporter([&](ZxbMessage m) { failures += m == ZxbMessage::ReadFailure; });
  bool loaded = zxb.Load(Utf8ToUtf16(path));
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
