// Timetables for the server's tests: the same items on every day of the
// week, each played at its second.
#pragma once

#include <initializer_list>
#include <string>

#include "schedule/zxb.h"

namespace cuebell_test {

struct TestItem {
  int startSeconds;
  std::u16string title;
  std::u16string fileName;
  std::u16string params = {};  // empty: the default parameters
};

inline CZxb EveryDay(std::initializer_list<TestItem> items) {
  CZxb zxb;
  for (auto& day : zxb.days) {
    for (const TestItem& t : items) {
      ZxbItem item;
      item.startSeconds = t.startSeconds;
      item.title = t.title;
      item.fileName = t.fileName;
      item.playMode = 1;
      item.useDefaultParams = t.params.empty() ? 1 : 0;
      item.params = t.params;
      day.push_back(item);
    }
  }
  return zxb;
}

}  // namespace cuebell_test
