/*
 * Describes the main and About dialogs as plain data and hands them to the kit, so that a dialog
 * can later be created from its id alone. RegisterDeskResources has to run before that; the
 * constructor of CDeskRemoteDlg calls it. It turns both specs into templates, flattens the
 * built-in lists into initial entries for the main dialog's combo boxes, and registers the program
 * icon. The specs and lists sit in function statics, built at the first call and shared by later
 * callers. Texts here are UTF-8, so list entries that come from the settings as code page 936
 * bytes are converted first.
 */
#include "deskcue/desk_resources.h"

#include <iterator>
#include <map>

#include "commands/status_lines.h"
#include "deskcue/desk_icon.h"
#include "deskcue/resource.h"
#include "platform/codepage/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "settings/desk_settings.h"

namespace {

using C = ControlClass;

constexpr uint32_t kButton = ws::BsPushButton | ws::TabStop;
// Labels and group boxes carry no TabStop, so the Tab key passes over them.
constexpr uint32_t kLabel = ws::SsLeft;
constexpr uint32_t kGroupBox = ws::BsGroupBox;
// CbsDropDownList lets the user pick an entry but not type one, which suits lists whose selected
// index is what the dialog reads back. The server box uses CbsDropDown instead, because an address
// may be typed there.
constexpr uint32_t kDropList = ws::CbsDropDownList | ws::VScroll | ws::TabStop;
// In Win32 terms LbsNotify makes a list box report clicks and double clicks; the song list's
// ON_LBN_DBLCLK handler answers such a report.
constexpr uint32_t kListBox = ws::LbsNotify | ws::VScroll | ws::Border | ws::TabStop;

// Labels and group boxes come first so that they lie beneath the controls
// they frame; the controls with ids follow in tab order.
DialogSpec BuildMainDialogSpec() {
  DialogSpec tmpl;
  tmpl.caption = "Chimewell－远程控制 2.1";
  // The group boxes keep a margin of 7 units to this size: the right column ends at 224 + 240 =
  // 464 of 471, the lowest row at 227 + 86 = 313 of 320. A change of size has to move them too.
  tmpl.cx = 471;
  tmpl.cy = 320;
  tmpl.font = "宋体";
  tmpl.pointSize = 9;
  tmpl.style =
      ws::DsModalFrame | ws::Popup | ws::Visible | ws::Caption | ws::SysMenu | ws::MinimizeBox;
  tmpl.exStyle = ws::ExAppWindow;
  // Items with id -1 are ones no handler looks up. The gap between IDC_RECORDING_FRAME, ending at
  // 75 + 57 = 132, and IDC_START_RECORDING at 141 is where OnInitDialog puts the level meter; if
  // these move closer together, the meter may be left out. IDC_STOP_RECORDING starts disabled
  // because OnStartRecording and OnStopRecording swap the two buttons' states.
  tmpl.items = {
      // id    class          text                       x    y    cx   cy   style
      {-1, C::Button, "网络连接", 7, 7, 211, 51, kGroupBox},
      {-1, C::Button, "播放控制", 7, 62, 211, 161, kGroupBox},
      {-1, C::Button, "状态信息", 7, 227, 211, 86, kGroupBox},
      {-1, C::Button, "文件传送播放", 224, 7, 240, 52, kGroupBox},
      {-1, C::Button, "MP3录音", 224, 62, 240, 107, kGroupBox},
      {-1, C::Button, "当前待播", 224, 174, 240, 49, kGroupBox},
      {-1, C::Button, "文本朗读", 224, 227, 240, 86, kGroupBox},
      {-1, C::Static, "连接到(IP或域名):", 16, 21, 69, 8, kLabel},
      {-1, C::Static, "作息表:", 14, 77, 29, 8, kLabel},
      {-1, C::Static, "常用曲目:", 14, 95, 37, 8, kLabel},
      {-1, C::Static, "列表曲目:", 14, 113, 37, 8, kLabel},
      {-1, C::Static, "文件名:", 237, 22, 29, 8, kLabel},

      {IDC_SERVER_COMBO, C::ComboBox, "", 101, 19, 109, 310,
       ws::CbsDropDown | ws::CbsAutoHScroll | ws::VScroll | ws::TabStop},
      {IDC_CONNECT, C::Button, "开始连接(&L)", 15, 37, 59, 15, kButton},
      {IDC_DISCONNECT, C::Button, "断开连接(&C)", 152, 37, 58, 15, kButton},
      {IDC_SCHEDULE_COMBO, C::ComboBox, "", 56, 75, 101, 123, kDropList},
      {IDC_SWITCH_SCHEDULE, C::Button, "切换(&Q)", 166, 75, 46, 13, kButton},
      {IDC_COMMON_TRACK_COMBO, C::ComboBox, "", 56, 93, 101, 278, kDropList},
      {IDC_PLAY_COMMON_TRACK, C::Button, "播放(&C)", 166, 93, 46, 13, kButton},
      {IDC_LIST_TRACK_COMBO, C::ComboBox, "", 56, 111, 101, 263, kDropList},
      {IDC_PLAY_LIST_TRACK, C::Button, "播放(&P)", 166, 111, 46, 13, kButton},
      {IDC_PLAY_PAUSE, C::Button, "播放/暂停", 115, 130, 46, 14, kButton},
      {IDC_STOP_PLAYBACK, C::Button, "停止", 166, 130, 46, 14, kButton},
      {IDC_PREVIOUS_TRACK, C::Button, "上一曲", 115, 148, 46, 14, kButton},
      {IDC_NEXT_TRACK, C::Button, "下一曲", 166, 147, 46, 14, kButton},
      {IDC_VOLUME_DOWN, C::Button, "音量－", 115, 165, 46, 14, kButton},
      {IDC_VOLUME_UP, C::Button, "音量+", 166, 165, 46, 14, kButton},
      {IDC_MUTE, C::Button, "静音", 115, 184, 46, 14, kButton},
      {IDC_MAX_VOLUME, C::Button, "最大音量", 166, 184, 46, 14, kButton},
      {IDC_REFRESH, C::Button, "刷新状态", 115, 202, 46, 14, kButton},
      {IDC_AUTO_REFRESH, C::Button, "自动刷新", 168, 205, 44, 10, ws::BsAutoCheckBox | ws::TabStop},
      {IDC_SONG_LIST, C::ListBox, "", 15, 130, 96, 88, kListBox},
      {IDC_STATUS_LIST, C::ListBox, "", 14, 238, 198, 65, kListBox},
      {IDC_FILE_NAME, C::Edit, "", 267, 20, 144, 12, ws::EsAutoHScroll | ws::Border | ws::TabStop},
      {IDC_BROWSE, C::Button, "浏览(&B)...", 412, 19, 46, 13, kButton},
      {IDC_UPLOAD_AND_PLAY, C::Button, "上传并播放(&U)", 237, 38, 56, 15, kButton},
      // Hidden at start (NOT WS_VISIBLE).
      {IDC_UPLOAD_PROGRESS, C::Progress, "", 303, 42, 92, 11, ws::Border, 0, ws::Visible},
      {IDC_PREVIEW_FILE, C::Button, "本地试听(&P)", 403, 38, 55, 15, kButton},
      {IDC_RECORDING_FRAME, C::Static, "", 233, 75, 225, 57, ws::SsBlackFrame},
      {IDC_START_RECORDING, C::Button, "开始录音(&R)", 234, 141, 57, 20, kButton},
      {IDC_STOP_RECORDING, C::Button, "停止录音(&S)", 319, 141, 56, 20, kButton | ws::Disabled},
      {IDC_RECORDING_CONTROL, C::Button, "录音控制(&K)", 402, 141, 56, 20, kButton},
      {IDC_NOW_PLAYING, C::Static, "", 231, 187, 225, 30, ws::SsLeftNoWordWrap},
      // Enter in the announcement box starts a new line (ES_WANTRETURN):
      // a typed announcement is never lost to a key press.
      {IDC_SPEECH_TEXT, C::Edit, "", 232, 239, 170, 66,
       ws::EsMultiline | ws::EsAutoVScroll | ws::EsWantReturn | ws::VScroll | ws::Border |
           ws::TabStop},
      {IDC_SPEAK_LOCAL, C::Button, "本地试听(&D)", 407, 242, 51, 21, kButton},
      {IDC_READ_TEXT, C::Button, "远程朗读(&Y)", 407, 286, 51, 20, kButton},
  };
  return tmpl;
}

DialogSpec BuildAboutDialogSpec() {
  DialogSpec tmpl;
  tmpl.caption = "关于 deskcue";
  tmpl.cx = 247;
  tmpl.cy = 73;
  tmpl.font = "宋体";
  tmpl.pointSize = 9;
  tmpl.style = ws::DsModalFrame | ws::Popup | ws::Caption | ws::SysMenu;
  // "#128" is an icon number written as text, the Win32 way for an SsIcon item to name its
  // picture. The OK button is the default one, so Enter closes the box.
  tmpl.items = {
      {-1, C::Static, "#128", 11, 17, 20, 20, ws::SsIcon},
      {-1, C::Static, "远程控制 2.1版", 77, 7, 119, 8, ws::SsLeft},
      {-1, C::Static, "该版本适用于Chimewell 3.1版。", 50, 25, 160, 8, ws::SsLeft},
      {IDOK, C::Button, "确定", 190, 52, 50, 14, ws::BsDefPushButton | ws::Group | ws::TabStop},
  };
  return tmpl;
}

}  // namespace

const DialogSpec& MainDialogSpec() {
  // Built once, at the first call; the returned reference stays valid until the program's statics
  // are destroyed.
  static const DialogSpec tmpl = BuildMainDialogSpec();
  return tmpl;
}

const DialogSpec& AboutDialogSpec() {
  static const DialogSpec tmpl = BuildAboutDialogSpec();
  return tmpl;
}

void RegisterDeskResources() {
  // The static's initializer runs the registrations a single time, however many dialogs are
  // constructed.
  static const bool registered = [] {
    RegisterDialogTemplate(IDD_DESKREMOTE_DIALOG, BuildDialogTemplate(MainDialogSpec()));
    RegisterDialogTemplate(IDD_ABOUTBOX, BuildDialogTemplate(AboutDialogSpec()));
    std::vector<DialogInitEntry> init;
    // Each entry is paired with its control's id, and the order within a list is kept, as the
    // dialog works with selected indexes.
    for (const BuiltInList& list : MainDialogBuiltInLists())
      for (const std::string& entry : list.entries) init.push_back({list.controlId, entry});
    RegisterDialogInit(IDD_DESKREMOTE_DIALOG, std::move(init));
    RegisterIconResource(IDR_MAINFRAME, DeskIcon());
    return true;
  }();
  (void)registered;
}

const std::vector<BuiltInList>& MainDialogBuiltInLists() {
  // The entries the settings reader also falls back on without Remote.ini.
  static const std::vector<BuiltInList> lists = [] {
    const DeskSettings builtIn = BuiltInDeskSettings();
    // Converts a whole list from code page 936 to UTF-8, keeping its order. The schedule names
    // below are used without this step.
    auto utf8 = [](const std::vector<std::string>& ansi) {
      std::vector<std::string> result;
      for (const std::string& entry : ansi) result.push_back(codepage::AnsiToUtf8(entry));
      return result;
    };
    return std::vector<BuiltInList>{
        {IDC_SERVER_COMBO, utf8(builtIn.serverAddresses)},
        // The SwitchSchedule arguments 0 to 4, in their order.
        {IDC_SCHEDULE_COMBO, {std::begin(kScheduleNames), std::end(kScheduleNames)}},
        {IDC_COMMON_TRACK_COMBO, utf8(builtIn.commonTracks)},
        {IDC_LIST_TRACK_COMBO, utf8(builtIn.listTracks)},
    };
  }();
  return lists;
}

CString LoadResString(int id) {
  static const std::map<int, const char*> table = {
      {IDS_ABOUTBOX, "关于 TOLQ远程控制(&A)..."},
      {IDP_SOCKETS_INIT_FAILED, "Windows 通信端口初始化失败。"},
  };
  // An unknown id gives an empty string rather than an error; OnInitDialog tests for that and then
  // adds no About entry to the menu.
  auto it = table.find(id);
  return it == table.end() ? CString() : QString::fromUtf8(it->second);
}
