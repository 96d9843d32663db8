#include "schedule/zxb_text.h"

#include <cstdio>
#include <cstring>

#include "platform/codepage/codepage.h"

std::u16string ZxbTimeText(int32_t startSeconds) {
  int s = startSeconds;
  char text[40];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, (s % 3600) / 60, s % 60);
  return std::u16string(text, text + std::strlen(text));
}

std::array<std::u16string, kZxbColumns> ZxbColumnTexts(const ZxbItem& item) {
  std::u16string fileColumn = item.trackSource == 1   ? u"常用曲目"
                              : item.trackSource == 2 ? u"列表曲目"
                                                      : item.fileName;
  return {
      ZxbTimeText(item.startSeconds),
      item.title,
      item.trackName,
      item.playMode != 0 ? u"自动播放" : u"手动播放",
      std::move(fileColumn),
      item.extendedRun != 0 ? u"运行" : u"不运行",
      item.useDefaultParams != 0 ? std::u16string(u"默认参数") : item.params,
  };
}

std::u16string ZxbTitleText(const CZxb& zxb) {
  std::u16string text =
      codepage::AnsiToUtf16(std::string_view(zxb.title, strnlen(zxb.title, sizeof zxb.title)));
  if (text.size() > CZxb::kTitleSize - 1) text.resize(CZxb::kTitleSize - 1);
  return text;
}
