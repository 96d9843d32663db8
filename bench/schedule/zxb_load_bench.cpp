// CZxb::Load of a schedule of 7 x 10,000 items, against a baseline in the
// same run that reads the file into memory in one go and converts each of
// its texts once (goal: ratio <= 1.5).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "bench/schedule/bench_util.h"
#include "handcue/schedule/zxb.h"
#include "handcue/schedule/zxb_text.h"
#include "platform/codepage/codepage.h"

namespace {

int32_t IntAt(const std::string& bytes, size_t& at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  at += 4;
  return static_cast<int32_t>(v);
}

// The least any reader must do: the file into memory, every text converted once.
size_t Baseline(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 4, units = 0;
  auto text = [&] {
    int32_t n = IntAt(bytes, at);
    units += codepage::AnsiToUtf16(std::string_view(bytes.data() + at, static_cast<size_t>(n) - 1))
                 .size();
    at += static_cast<size_t>(n);
  };
  text();
  for (int d = 0; d < 7; ++d) {
    int32_t count = IntAt(bytes, at);
    for (int32_t i = 0; i < count; ++i) {
      at += 12;
      for (int t = 0; t < 4; ++t) text();
      at += 24;
    }
  }
  return units;
}

}  // namespace

int main(int argc, char** argv) {
  const int perDay = 10000, runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  char dir[] = "/tmp/zxb_bench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string path = std::string(dir) + "/big.zxb";
  if (!WriteZxbFile(path, "大作息表", zxbbench::BigSchedule(perDay))) return 1;

  size_t sink = 0;
  double baseline = zxbbench::MedianMs(runs, [&] { sink += Baseline(path); });
  std::u16string path16 = Utf8ToUtf16(path);
  // Each run loads into a new model; building and taking it down are not timed.
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto zxb = std::make_unique<CZxb>();
    double t = zxbbench::MedianMs(1, [&] {
      if (!zxb->Load(path16)) std::abort();
    });
    sink += zxb->GetDay(3)->size();
    ms.push_back(t);
  }
  std::sort(ms.begin(), ms.end());
  double load = ms[ms.size() / 2];
  std::remove(path.c_str());
  std::remove(dir);
  std::printf(
      "CZxb::Load, 7 x %d items: %.1f ms; baseline (read + convert each text): %.1f ms; "
      "ratio %.2f (goal <= 1.5)  [%zu]\n",
      perDay, load, baseline, load / baseline, sink % 10);
  return 0;
}
