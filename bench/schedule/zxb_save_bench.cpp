// Saving a timetable of 7 x 10,000 items as cueplan and cuectl do (the
// bytes, a new file flushed to the disk, renamed over the old one) against
// reading it back with CZxb::Load, measured in turns in the same run
// (goal: save <= 2 x load).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/schedule/bench_util.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/unicode.h"
#include "schedule/zxb.h"
#include "schedule/zxb_writer.h"

int main(int argc, char** argv) {
  const int perDay = 10000, runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  // In the build folder rather than /tmp, which may be a RAM disk where
  // flushing costs nothing.
  char dir[] = "zxb_save_bench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string path = std::string(dir) + "/big.zxb";
  const std::u16string path16 = codepage::Utf8ToUtf16(path);
  // The model as an editor holds it: read from a file, days in time order.
  if (!zxbbench::WriteUnsorted(path, perDay)) return 1;
  CZxb big;
  if (!big.Load(path16)) return 1;

  size_t sink = 0;
  std::vector<double> save, load, bytes;
  for (int i = 0; i < runs; ++i) {
    save.push_back(bench::MedianMs(1, [&] {
      if (!SaveZxbFile(path, big).Ok()) std::abort();
    }));
    bytes.push_back(bench::MedianMs(1, [&] {
      std::string out;
      if (!ZxbFileBytes(big, out)) std::abort();
      sink += out.size();
    }));
    auto zxb = std::make_unique<CZxb>();
    load.push_back(bench::MedianMs(1, [&] {
      if (!zxb->Load(path16)) std::abort();
    }));
    sink += zxb->GetDay(3)->size();
  }
  const double saved = bench::Median(save), loaded = bench::Median(load),
               made = bench::Median(bytes);
  std::remove(path.c_str());
  std::remove(dir);
  std::printf(
      "save 7 x %d items: median %.1f ms (of which the bytes %.1f ms); load: median %.1f ms; "
      "ratio save/load %.2f (goal <= 2)  [%zu]\n",
      perDay, saved, made, loaded, saved / loaded, sink);
  return 0;
}
