// Writes the two sample schedules of a school day, 晴天.zxb (sunny day) and
// 雨天.zxb (rainy day: the flag raising, the exercises in the yard and the
// outdoor activities give way), into the folder given as the argument.
#include <cstdio>
#include <string>

#include "schedule/zxb_writer.h"

namespace {

constexpr int32_t At(int h, int m) { return h * 3600 + m * 60; }

enum Source { kFile = 0, kCommon = 1, kList = 2 };

ZxbItem Item(int32_t start, const char16_t* title, const char16_t* track, Source source,
             const char16_t* fileName = u"") {
  ZxbItem item;
  item.startSeconds = start;
  item.title = title;
  item.trackName = track;
  item.trackSource = source;
  item.fileName = fileName;
  item.playMode = 1;
  item.useDefaultParams = 1;
  return item;
}

// A lesson: the bell before it and the bell after it.
void Lesson(std::vector<ZxbItem>& day, const char16_t* name, int32_t start, int minutes) {
  std::u16string begin = std::u16string(name) + u"上课";
  std::u16string end = std::u16string(name) + u"下课";
  day.push_back(Item(start - 120, (std::u16string(name) + u"预备").c_str(), u"预备铃", kCommon));
  day.push_back(Item(start, begin.c_str(), u"上课铃", kCommon));
  day.push_back(Item(start + minutes * 60, end.c_str(), u"下课铃", kCommon));
}

std::vector<ZxbItem> SchoolDay(bool sunny, bool monday) {
  std::vector<ZxbItem> day;
  if (monday && sunny) day.push_back(Item(At(7, 40), u"升旗仪式", u"国歌", kCommon));
  day.push_back(Item(At(7, 30), u"起床音乐", u"晨曲", kFile, u"晨曲.mp3"));
  Lesson(day, u"早读", At(7, 50), 30);
  Lesson(day, u"第一节", At(8, 30), 40);
  if (sunny) {
    day.push_back(Item(At(9, 15), u"大课间 出操", u"出操进行曲", kList));
    ZxbItem exercise = Item(At(9, 20), u"广播体操", u"第九套广播体操", kList);
    exercise.extendedRun = 1;
    exercise.useDefaultParams = 0;
    exercise.params = u"音量=90";
    day.push_back(exercise);
  } else {
    day.push_back(Item(At(9, 20), u"室内休息", u"轻音乐", kFile, u"雨天课间.mp3"));
  }
  Lesson(day, u"第二节", At(9, 50), 40);
  day.push_back(Item(At(10, 35), u"眼保健操", u"眼保健操", kCommon));
  Lesson(day, u"第三节", At(10, 50), 40);
  Lesson(day, u"第四节", At(11, 40), 40);
  ZxbItem lunch = Item(At(12, 25), u"午间音乐", u"午间音乐", kFile, u"午间音乐.mp3");
  lunch.playMode = 0;  // played by hand on a day it suits
  day.push_back(lunch);
  day.push_back(Item(At(13, 50), u"午休起床", u"起床铃", kCommon));
  Lesson(day, u"第五节", At(14, 10), 40);
  Lesson(day, u"第六节", At(15, 0), 40);
  if (sunny) day.push_back(Item(At(15, 50), u"课外活动", u"运动员进行曲", kList));
  Lesson(day, u"第七节", At(15, 50) + (sunny ? 45 * 60 : 0), 40);
  day.push_back(Item(At(17, 30), u"放学", u"放学音乐", kList));
  return day;
}

bool Write(const std::string& folder, const char* name, const char* title, bool sunny) {
  CZxb zxb;
  SetZxbTitle(zxb, title);
  auto& days = zxb.days;
  for (int d = 1; d <= 5; ++d) days[d] = SchoolDay(sunny, d == 1);
  // Saturday: a morning of make-up lessons; Sunday: none.
  Lesson(days[6], u"补课第一节", At(8, 30), 40);
  Lesson(days[6], u"补课第二节", At(9, 20), 40);
  std::string path = folder + "/" + name;
  ZxbSaveResult saved = SaveZxbFile(path, zxb);
  if (!saved.Ok()) {
    std::fprintf(stderr, "make_zxb_samples: %s\n", DescribeZxbSave(saved, path).c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_zxb_samples FOLDER\n");
    return 2;
  }
  bool ok = Write(argv[1], "晴天.zxb", "晴天作息表", true);
  ok = Write(argv[1], "雨天.zxb", "雨天作息表", false) && ok;
  return ok ? 0 : 1;
}
