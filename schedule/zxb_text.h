// The texts a schedule is shown with: the seven columns of an item, the
// title. One place for the viewer and for `cuectl zxb`.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/codepage/unicode.h"
#include "schedule/zxb.h"

inline constexpr int kZxbColumns = 7;

// "%02d:%02d:%02d" of hours s / 3600, minutes (s % 3600) / 60, seconds
// s % 60; hours are not taken modulo 24.
std::u16string ZxbTimeText(int32_t startSeconds);

// The columns 时间, 作息项标题, 曲目名, 播放方式, 文件名, 扩展运行, 参数 of one item.
std::array<std::u16string, kZxbColumns> ZxbColumnTexts(const ZxbItem& item);
// Column `column` (0 .. kZxbColumns - 1) alone; empty for any other.
std::u16string ZxbColumnText(const ZxbItem& item, int column);

// The schedule title in UTF-16, at most 255 units.
std::u16string ZxbTitleText(const CZxb& zxb);
