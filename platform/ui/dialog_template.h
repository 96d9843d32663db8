// Dialog templates in the standard binary layout (DLGTEMPLATE followed by
// DWORD-aligned DLGITEMTEMPLATEs, strings in UTF-16LE), built once from a
// table in dialog units and kept as resources by id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Window and control styles used by the templates (the standard values).
namespace ws {
inline constexpr uint32_t Child = 0x40000000, Visible = 0x10000000, Disabled = 0x08000000,
                          Border = 0x00800000, VScroll = 0x00200000, HScroll = 0x00100000,
                          TabStop = 0x00010000, Group = 0x00020000, Caption = 0x00C00000,
                          SysMenu = 0x00080000, MinimizeBox = 0x00020000, Popup = 0x80000000;
inline constexpr uint32_t DsModalFrame = 0x80, DsSetFont = 0x40, DsCenter = 0x0800;
inline constexpr uint32_t ExAppWindow = 0x00040000;
// button
inline constexpr uint32_t BsPushButton = 0, BsDefPushButton = 1, BsAutoCheckBox = 3, BsGroupBox = 7;
// edit
inline constexpr uint32_t EsMultiline = 0x4, EsAutoHScroll = 0x80, EsAutoVScroll = 0x40,
                          EsWantReturn = 0x1000, EsReadOnly = 0x800;
// static
inline constexpr uint32_t SsLeft = 0, SsIcon = 3, SsBlackFrame = 7, SsLeftNoWordWrap = 0xC,
                          SsBitmap = 0xE, SsNotify = 0x100;
// combo box
inline constexpr uint32_t CbsDropDown = 2, CbsDropDownList = 3, CbsAutoHScroll = 0x40,
                          CbsSort = 0x100;
// list box
inline constexpr uint32_t LbsNotify = 1, LbsSort = 2, LbsNoIntegralHeight = 0x100;
// list view
inline constexpr uint32_t LvsReport = 1, LvsSingleSel = 4, LvsShowSelAlways = 8;
}  // namespace ws

// Predefined control classes (atoms) and the common-control class names.
enum class ControlClass : uint16_t {
  Button = 0x0080,
  Edit = 0x0081,
  Static = 0x0082,
  ListBox = 0x0083,
  ComboBox = 0x0085,
  Progress = 0x1000,    // "msctls_progress32"
  ListView = 0x1001,    // "SysListView32"
  TabControl = 0x1002,  // "SysTabControl32"
};

// One control of a template, as the Parts list them.
struct DialogItem {
  int id;  // -1 (0xFFFF) for labels and group boxes
  ControlClass cls;
  std::string text;  // UTF-8; for an SS_ICON static, "#128" names icon 128
  int x, y, cx, cy;  // dialog units
  uint32_t style;    // class style bits; ws::Child|Visible are added
  uint32_t exStyle = 0;
  // Bits taken off after the defaults are added, like "NOT WS_VISIBLE" in a
  // resource script: ws::Visible here makes a control hidden at start.
  uint32_t notStyle = 0;
};

struct DialogSpec {
  std::string caption;  // UTF-8
  int cx, cy;           // dialog units
  std::string font = "宋体";
  int pointSize = 9;
  uint32_t style = 0;  // ws::DsModalFrame | ws::Caption | ...; DS_SETFONT is added
  uint32_t exStyle = 0;
  std::vector<DialogItem> items;  // in tab order
};

// Builds the binary template.
std::vector<uint8_t> BuildDialogTemplate(const DialogSpec& tmpl);
// Reads one back; nullopt for a damaged template (never reads past `bytes`)
// and for a control class the kit does not know. An item's style comes back
// as stored; bits of ws::Child|Visible missing from it come back in notStyle,
// so building the result again gives the same bytes. The header's x and y,
// its menu and window class, and the items' creation data are not kept.
std::optional<DialogSpec> ParseDialogTemplate(const std::vector<uint8_t>& bytes);

// The resource table.
void RegisterDialogTemplate(int resourceId, std::vector<uint8_t> bytes);
const std::vector<uint8_t>* FindDialogTemplate(int resourceId);

// A set of templates by id, as a program's resources are: the program's own
// (AfxGetResourceHandle, the table above) unless a caller gives others.
using ResourceModule = const std::vector<uint8_t>* (*)(int templateId);
ResourceModule AfxGetResourceHandle();

// Initial entries of a dialog's combo and list boxes (the dialog-init
// resource), filled by the base OnInitDialog in this order before the members
// are shown. Texts are UTF-8.
struct DialogInitEntry {
  int id;
  std::string text;
};
void RegisterDialogInit(int resourceId, std::vector<DialogInitEntry> entries);
const std::vector<DialogInitEntry>* FindDialogInit(int resourceId);
