/*
 * Turns a schedule's stored numbers and code page bytes into UTF-16 text for display.
 * ZxbColumnTexts fills its row through ZxbColumnText, so a cell reads the same whether it is asked
 * for alone or with its row.
 */
#include "schedule/zxb_text.h"

#include <cstdio>
#include <cstring>

#include "platform/codepage/codepage.h"

// 3661 gives "01:01:01" and 90000 gives "25:00:00".
std::u16string ZxbTimeText(int32_t startSeconds) {
  int s = startSeconds;
  char text[40];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, (s % 3600) / 60, s % 60);
  return std::u16string(text, text + std::strlen(text));
}

std::u16string ZxbColumnText(const ZxbItem& item, int column) {
  switch (column) {
    case 0:
      return ZxbTimeText(item.startSeconds);
    case 1:
      return item.title.str();
    case 2:
      return item.trackName.str();
    case 3:
      return item.playMode != 0 ? u"自动播放" : u"手动播放";
    // Only track sources 1 and 2 have fixed labels; any other value shows the file name.
    case 4:
      return item.trackSource == 1   ? u"常用曲目"
             : item.trackSource == 2 ? u"列表曲目"
                                     : item.fileName.str();
    case 5:
      return item.extendedRun != 0 ? u"运行" : u"不运行";
    case 6:
      return item.useDefaultParams != 0 ? std::u16string(u"默认参数") : item.params.str();
    default:
      return {};
  }
}

std::array<std::u16string, kZxbColumns> ZxbColumnTexts(const ZxbItem& item) {
  std::array<std::u16string, kZxbColumns> texts;
  for (int c = 0; c < kZxbColumns; ++c) texts[static_cast<size_t>(c)] = ZxbColumnText(item, c);
  return texts;
}

std::u16string ZxbTitleText(const CZxb& zxb) {
  // strnlen stops at the end of the array, so a title that fills it without a NUL is not read past
  // its end.
  std::u16string text =
      codepage::AnsiToUtf16(std::string_view(zxb.title, strnlen(zxb.title, sizeof zxb.title)));
  if (text.size() > CZxb::kTitleSize - 1) text.resize(CZxb::kTitleSize - 1);
  return text;
}
