/*
 * Describes the remote's two dialog faces, preset combo entries and texts as plain tables, and
 * hands the dialogs, entries and icon to the dialog kit. The specs and lists sit behind
 * function-local statics, so they are built on first use and then shared by reference.
 * RegisterHandResources files them under their resource ids and has to run before a dialog is
 * created from template 102 or 103. The string lookup stands apart and needs no registration.
 */
#include "handcue/hand_resources.h"

#include <map>

#include "commands/status_lines.h"
#include "handcue/hand_icon.h"
#include "handcue/resource.h"
#include "platform/ui/resources.h"

namespace {

using C = ControlClass;

constexpr uint32_t kButton = ws::BsPushButton | ws::TabStop;
constexpr uint32_t kLabel = ws::SsLeft | ws::Group;
// A drop-down list takes no typing, so its selection is one of its entries or none; the server
// combo uses CbsDropDown instead, which lets an address be typed.
constexpr uint32_t kDropList = ws::CbsDropDownList | ws::VScroll | ws::TabStop;

// Controls in template order, which is also the tab order.
DialogSpec BuildMainDialogSpec() {
  DialogSpec tmpl;
  tmpl.caption = "TOLQ-远程控制";
  // Sizes and positions are in dialog units, so the pixels they give depend on the font. Controls
  // must end inside 163 x 181: the rightmost ends at 119 + 38 = 157, the lowest at 125 + 44 = 169.
  tmpl.cx = 163;
  tmpl.cy = 181;
  tmpl.font = "宋体";
  tmpl.pointSize = 9;
  tmpl.style = ws::Popup | ws::Visible | ws::Caption;
  // A combo's cy covers its dropped list as well as the closed box, which is why 60 to 141 units
  // overlap the rows below without hiding them.
  tmpl.items = {
      // id                    class        text         x    y    cx   cy   style
      {IDC_GPRS, C::Button, "GPRS连接", 119, 125, 38, 13, kButton},
      {IDC_SERVER_COMBO, C::ComboBox, "", 48, 1, 70, 60,
       ws::CbsDropDown | ws::VScroll | ws::TabStop},
      {IDC_CONNECT, C::Button, "登录", 129, 1, 26, 13, kButton},
      {IDC_SCHEDULE_COMBO, C::ComboBox, "", 48, 16, 70, 60, kDropList},
      {IDC_SWITCH_SCHEDULE, C::Button, "切换", 129, 16, 26, 13, kButton},
      {IDC_COMMON_TRACK_COMBO, C::ComboBox, "", 48, 31, 70, 141, kDropList},
      {IDC_PLAY_COMMON_TRACK, C::Button, "播放", 129, 31, 26, 13, kButton},
      {IDC_LIST_TRACK_COMBO, C::ComboBox, "", 48, 47, 70, 132, kDropList},
      {IDC_PLAY_LIST_TRACK, C::Button, "播放", 129, 47, 26, 13, kButton},
      {IDC_PLAY_PAUSE, C::Button, "播放/暂停", 7, 92, 39, 14, kButton},
      {IDC_PREVIOUS_TRACK, C::Button, "上一曲", 56, 92, 28, 14, kButton},
      {IDC_NEXT_TRACK, C::Button, "下一曲", 92, 92, 28, 14, kButton},
      {IDC_STOP_PLAYBACK, C::Button, "停止", 129, 92, 26, 14, kButton},
      {IDC_MAX_VOLUME, C::Button, "最大音量", 7, 107, 39, 14, kButton},
      {IDC_VOLUME_UP, C::Button, "音量+", 56, 107, 28, 14, kButton},
      {IDC_VOLUME_DOWN, C::Button, "音量－", 92, 107, 28, 14, kButton},
      {IDC_MUTE, C::Button, "静音", 129, 107, 26, 14, kButton},
      {IDC_STATUS_LIST, C::ListBox, "", 7, 125, 106, 44,
       ws::Border | ws::VScroll | ws::TabStop | ws::LbsNotify | ws::LbsSort |
           ws::LbsNoIntegralHeight},
      {IDC_LIST_TRACK_LABEL, C::Static, "列表曲目:", 7, 49, 40, 8, kLabel},
      {IDC_COMMON_TRACK_LABEL, C::Static, "常用曲目:", 7, 33, 38, 8, kLabel},
      {IDC_SCHEDULE_LABEL, C::Static, "作息表:", 8, 18, 35, 8, kLabel},
      {IDC_VIEW_SCHEDULE, C::Button, "查看", 119, 140, 38, 13, kButton},
      {IDC_EXIT, C::Button, "退出", 119, 155, 38, 13, kButton},
      {IDC_SERVER_LABEL, C::Static, "连接到:", 7, 2, 35, 8, kLabel},
      {IDC_SPEECH_TEXT, C::Edit, "", 7, 63, 110, 27,
       ws::EsMultiline | ws::EsAutoVScroll | ws::EsWantReturn | ws::VScroll | ws::Border |
           ws::TabStop},
      {IDC_READ_TEXT, C::Button, "语音", 129, 77, 26, 13, kButton},
  };
  return tmpl;
}

// The landscape template names none of the main dialog's controls.
DialogSpec BuildLandscapeDialogSpec() {
  DialogSpec tmpl;
  tmpl.caption = "Remote";
  tmpl.cx = 210;
  tmpl.cy = 129;
  tmpl.font = "MS Shell Dlg";
  tmpl.pointSize = 9;
  tmpl.style = ws::Popup | ws::Visible | ws::Caption;
  // The one static leaves a margin of 7 units all round: 7 + 196 = 203 of 210 across, 7 + 115 =
  // 122 of 129 down.
  tmpl.items = {
      {IDC_WIDE_STATIC, C::Static, "", 7, 7, 196, 115, ws::SsLeft},
  };
  return tmpl;
}

}  // namespace

const DialogSpec& MainDialogSpec() {
  static const DialogSpec tmpl = BuildMainDialogSpec();
  return tmpl;
}

const DialogSpec& LandscapeDialogSpec() {
  static const DialogSpec tmpl = BuildLandscapeDialogSpec();
  return tmpl;
}

// Entry order matters, since handlers work with the selected index. LoadSettings replaces the
// server and track entries but keeps the schedule ones.
const std::vector<BuiltInList>& MainDialogBuiltInLists() {
  static const std::vector<BuiltInList> lists = {
      {IDC_SERVER_COMBO, {kBuiltInServerAddress}},
      // The SwitchSchedule arguments 0 to 4, in their order.
      {IDC_SCHEDULE_COMBO, {std::begin(kScheduleNames), std::end(kScheduleNames)}},
      {IDC_COMMON_TRACK_COMBO,
       {"上课铃", "上课铃2", "下课铃", "眼保健操", "国歌", "其它1", "其它2", "其它3"}},
      {IDC_LIST_TRACK_COMBO,
       {"广播操", "升旗音乐", "早间音乐", "午间音乐", "放学音乐", "起床音乐", "其它1", "其它2",
        "其它3"}},
  };
  return lists;
}

void RegisterHandResources() {
  // The static's initializer runs the lambda on the first call only, so repeated calls register
  // nothing twice.
  static const bool registered = [] {
    RegisterDialogTemplate(IDD_REMOTE_DIALOG, BuildDialogTemplate(MainDialogSpec()));
    RegisterDialogTemplate(IDD_REMOTE_DIALOG_WIDE, BuildDialogTemplate(LandscapeDialogSpec()));
    // Flattens the lists to one id and text pair per entry, keeping each combo's order.
    std::vector<DialogInitEntry> init;
    for (const BuiltInList& list : MainDialogBuiltInLists())
      for (const std::string& entry : list.entries) init.push_back({list.controlId, entry});
    RegisterDialogInit(IDD_REMOTE_DIALOG, std::move(init));
    RegisterIconResource(IDR_MAINFRAME, HandIcon());
    return true;
  }();
  (void)registered;
}

// String ids are a separate space from template ids: 103 is both this message and the landscape
// template.
CString LoadResString(int id) {
  static const std::map<int, const char*> table = {
      {IDP_SOCKETS_INIT_FAILED, "Windows 套接字初始化失败。"},
  };
  auto it = table.find(id);
  return it == table.end() ? CString() : QString::fromUtf8(it->second);
}
