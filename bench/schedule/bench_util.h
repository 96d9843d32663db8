// Shared by the schedule benchmarks: a schedule of 7 x N items, written to a
// file with each day latest first, so the reader's sort has work to do.
#pragma once

#include <fstream>
#include <string>

#include "bench/common/bench_timing.h"
#include "schedule/zxb_writer.h"

namespace zxbbench {

inline CZxb BigSchedule(int itemsPerDay) {
  CZxb zxb;
  SetZxbTitle(zxb, "大作息表");
  for (auto& day : zxb.days) {
    day.reserve(static_cast<size_t>(itemsPerDay));
    for (int i = 0; i < itemsPerDay; ++i) {
      ZxbItem item;
      item.startSeconds = (itemsPerDay - i) * 7;
      item.title = u"第" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u"节上课";
      item.trackName = u"上课铃";
      item.fileName = u"D:\\铃声\\上课铃.mp3";
      item.params = u"音量=80";
      item.trackSource = i % 3;
      item.playMode = 1;
      item.useDefaultParams = i % 2;
      day.push_back(std::move(item));
    }
  }
  return zxb;
}

// The schedule's file with its days out of time order.
inline bool WriteUnsorted(const std::string& path, int itemsPerDay) {
  std::string bytes;
  if (!ZxbFileBytes(BigSchedule(itemsPerDay), bytes, nullptr, ZxbOrder::kModel)) return false;
  std::ofstream out(path, std::ios::binary);
  return static_cast<bool>(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
}

using bench::MedianMs;

}  // namespace zxbbench
