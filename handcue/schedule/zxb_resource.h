// Resource and control ids of the schedule viewer.
#pragma once

inline constexpr int IDD_ZXB_DIALOG = 130;  // dialog template "查看作息表"
inline constexpr int IDB_ZXB_CLOCK = 131;   // 16 x 16 clock face of the list's rows

inline constexpr int IDC_ZXB_TITLE = 1013;  // static: the schedule title
inline constexpr int IDC_ZXB_LIST = 1030;   // list view: the items of the weekday shown
inline constexpr int IDC_ZXB_TABS = 1031;   // tab control: 周一 .. 周日
// Buttons: 1 "返回" (IDOK), 2 "晴天" (IDCANCEL's id), 3 "雨天".
inline constexpr int IDC_ZXB_SUNNY = 2;
inline constexpr int IDC_ZXB_RAINY = 3;
