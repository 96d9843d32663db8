// Shared by the schedule benchmarks: a schedule of 7 x N items written to a
// file, and the median timer.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/common/bench_timing.h"
#include "schedule/zxb_writer.h"

namespace zxbbench {

inline ZxbDays BigSchedule(int itemsPerDay) {
  ZxbDays days;
  for (auto& day : days) {
    day.reserve(static_cast<size_t>(itemsPerDay));
    for (int i = 0; i < itemsPerDay; ++i) {
      ZxbItem item;
      // Stored latest first, so the reader's sort has work to do.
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
  return days;
}

using bench::MedianMs;

}  // namespace zxbbench
