// CZxbDialog: the modal viewer "查看作息表" (template 130). It shows one
// schedule a weekday at a time: seven tabs 周一 .. 周日 over a list of the
// day's items, and switches between the program folder's two schedule
// files 晴天.zxb and 雨天.zxb. It never talks to the server.
//
// The opener builds it on the stack for one showing:
//
//     CZxbDialog dlg;                   // no parent
//     dlg.m_paths = paths;              // where 晴天 and 雨天 look
//     dlg.LoadSchedule(paths.TimetableFile("晴天.zxb"));   // result not needed
//     dlg.DoModal();                    // result not needed
//
// LoadSchedule may run before the window exists (OnInitDialog shows what it
// loaded) and again while it is open. Its messages appear as modal boxes
// (caption "错误") through the kit's ShowMessageBox. The buttons 晴天 and 雨天
// load the files m_paths finds (the program folder's, else the user's, the
// system's or the package's: CAppPaths::TimetableFile).
//
// Button 2 "晴天" has the cancel id: Esc loads the sunny-day file and the
// dialog stays open. It closes through the OK command: "返回", Enter, and
// the window's close box, which stands for the handheld's OK/Done button.
#pragma once

#include <functional>

#include "platform/app/app_paths.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "schedule/zxb.h"

class CZxbDialog : public CDialog {
 public:
  explicit CZxbDialog(CWnd* parent = nullptr);
  ~CZxbDialog() override;

  // Loads the schedule at `path` into the dialog's model; m_loaded and the
  // result are Load's (false: missing or not a schedule file).
  bool LoadSchedule(const CString& path);
  // Fills the list with weekday `day`'s items (0 = Sunday); false above 6.
  bool ShowDay(int day);
  // Shows the weekday of the selected tab.
  bool ShowSelectedDay();

  // Where the buttons 晴天 and 雨天 find their files; the opener sets it
  // (default: the running program's folder).
  CAppPaths m_paths;

  // For tests and benchmarks.
  int ShownDay() const { return m_day; }
  bool IsLoaded() const { return m_loaded; }
  const CZxb& Schedule() const { return m_zxb; }

  // Weekday tab t shows weekday (t + 1) % 7; weekday d is tab 6 for 0, else d - 1.
  static int TabOfDay(int day) { return day == 0 ? 6 : day - 1; }
  static int DayOfTab(int tab) { return tab + 1 > 6 ? 0 : tab + 1; }

 protected:
  BOOL OnInitDialog() override;
  // The handheld's screen font, as the main dialog's: the template's 160
  // dialog units are then the screen's 240 pixels.
  QFont TemplateFont(const QString& face, int pointSize) const override {
    return HandheldDialogFont(face, pointSize);
  }
  void DoDataExchange(CDataExchange* pDX) override;
  std::vector<MessageMapEntry> GetMessageMap() override;

  void OnSunny();
  void OnRainy();
  void OnTabSelChange();

  CListCtrl m_list;
  CTabCtrl m_tab;
  int m_day = 0;
  CZxb m_zxb;
  CImageList m_images;
  bool m_loaded = false;
  CStatic m_titleLabel;

 private:
  void ShowTitle();
  void LoadTimetable(const char* fileName);
};

// Today's weekday (0 = Sunday .. 6 = Saturday) as the viewer reads it when it
// opens. Tests fix it; an empty function restores the local date.
void SetZxbWeekdayClock(std::function<int()> clock);
int ZxbTodayWeekday();
