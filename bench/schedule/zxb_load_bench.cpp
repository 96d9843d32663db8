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
#include "platform/codepage/codepage.h"
#include "schedule/zxb.h"
#include "schedule/zxb_text.h"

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
  const int perDay = 10000, runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  char dir[] = "/tmp/zxb_bench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string path = std::string(dir) + "/big.zxb";
  if (!zxbbench::WriteUnsorted(path, perDay)) return 1;

  // Baseline and load take turns, so both see the same load of the machine;
  // each load goes into a new model, whose building and taking down are not timed.
  size_t sink = 0;
  std::u16string path16 = codepage::Utf8ToUtf16(path);
  std::vector<double> base, load;
  for (int i = 0; i < runs; ++i) {
    base.push_back(zxbbench::MedianMs(1, [&] { sink += Baseline(path); }));
    auto zxb = std::make_unique<CZxb>();
    load.push_back(zxbbench::MedianMs(1, [&] {
      if (!zxb->Load(path16)) std::abort();
    }));
    sink += zxb->GetDay(3)->size();
  }
  std::sort(base.begin(), base.end());
  std::sort(load.begin(), load.end());
  double baseline = base[base.size() / 2], loaded = load[load.size() / 2];
  std::remove(path.c_str());
  std::remove(dir);
  std::printf(
      "CZxb::Load, 7 x %d items: median %.1f ms (best %.1f); baseline (read + convert each "
      "text once): median %.1f ms (best %.1f); ratio %.2f, of the best runs %.2f (goal <= 1.5)"
      "  [%zu]\n",
      perDay, loaded, load.front(), baseline, base.front(), loaded / baseline,
      load.front() / base.front(), sink % 10);
  return 0;
}
