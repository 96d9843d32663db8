#include "handcue/schedule/zxb_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QProxyStyle>
#include <ctime>

#include "handcue/schedule/zxb_resource.h"
#include "handcue/schedule/zxb_resources.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "schedule/zxb_text.h"

namespace {

struct ColumnSpec {
  const char* heading;
  int width;  // pixels
};
constexpr ColumnSpec kColumns[kZxbColumns] = {
    {"时间", 70},   {"作息项标题", 80}, {"曲目名", 120}, {"播放方式", 60},
    {"文件名", 70}, {"扩展运行", 60},   {"参数", 80},
};

constexpr const char* kTabs[7] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};

std::function<int()>& WeekdayClock() {
  static std::function<int()> clock;
  return clock;
}

// The window's close box stands for the handheld's OK (Done) button: it ends
// the dialog the way "返回" does, not through the cancel id that 晴天 carries.
class CloseBoxIsOk : public QObject {
 public:
  CloseBoxIsOk(QObject* parent, std::function<void()> ok) : QObject(parent), m_ok(std::move(ok)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close && watched == parent()) {
      event->ignore();
      m_ok();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> m_ok;
};

// The handheld's controls leave a few pixels around a text: a 30-pixel tab
// holds two characters of the 9 pt font, a 70-pixel column a clock and a
// time. The desktop styles pad more; this gives the tabs and the list the
// handheld's margins.
class HandheldMargins : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    switch (metric) {
      case PM_TabBarTabHSpace:
        return 4;  // 2 on each side
      case PM_FocusFrameHMargin:
        return 0;  // text and image 1 from the cell's edges
      default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }
};

void TightenMargins(QWidget* control) {
  if (!control) return;
  auto* style = new HandheldMargins;
  style->setParent(control);
  control->setStyle(style);
}

}  // namespace

void SetZxbWeekdayClock(std::function<int()> clock) { WeekdayClock() = std::move(clock); }

int ZxbTodayWeekday() {
  if (WeekdayClock()) return WeekdayClock()();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_wday;
}

CZxbDialog::CZxbDialog(CWnd* parent) : CDialog(IDD_ZXB_DIALOG, parent) {
  RegisterZxbResources();
  m_zxb.SetReporter([](ZxbMessage message) {
    // Not a schedule file: owned by the application's window; a read
    // failure: no owner.
    QWidget* owner = message == ZxbMessage::NotSchedule ? QApplication::activeWindow() : nullptr;
    ShowMessageBox(owner, QString::fromUtf8(ZxbMessageText(message)),
                   QString::fromUtf8(kZxbMessageCaption), MB_OK | MB_ICONERROR);
  });
}

// The list asks the schedule for its texts: it lets go of them before the
// schedule goes (the window outlives the members by a little).
CZxbDialog::~CZxbDialog() { m_list.DeleteAllItems(); }

void CZxbDialog::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_ZXB_LIST, m_list);
  DDX_Control(pDX, IDC_ZXB_TABS, m_tab);
  DDX_Control(pDX, IDC_ZXB_TITLE, m_titleLabel);
}

std::vector<MessageMapEntry> CZxbDialog::GetMessageMap() {
  return {
      ON_BN_CLICKED(IDC_ZXB_SUNNY, OnSunny), ON_BN_CLICKED(IDC_ZXB_RAINY, OnRainy),
      ON_TCN_SELCHANGE(IDC_ZXB_TABS, OnTabSelChange),
      // Button 1 "返回" has no entry: the base's OK ends the dialog with IDOK.
      // The tab control's "selection changing" always lets the change go ahead.
  };
}

BOOL CZxbDialog::OnInitDialog() {
  CDialog::OnInitDialog();

  m_tab.SetItemSize(QSize(30, 0));
  TightenMargins(m_tab.widget());
  for (int t = 0; t < 7; ++t) m_tab.InsertItem(t, QString::fromUtf8(kTabs[t]));

  m_list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);

  m_images.Create(16, 16);
  m_images.Add(LoadBitmapResource(IDB_ZXB_CLOCK), QColor(0xFF, 0xFF, 0xFF));
  m_list.SetImageList(&m_images, LVSIL_SMALL);
  TightenMargins(m_list.widget());

  for (int c = 0; c < kZxbColumns; ++c)
    m_list.InsertColumn(c, QString::fromUtf8(kColumns[c].heading), LVCFMT_LEFT);
  for (int c = 0; c < kZxbColumns; ++c) m_list.SetColumnWidth(c, kColumns[c].width);

  m_day = ZxbTodayWeekday();
  m_tab.SetCurSel(TabOfDay(m_day));  // raises no selection-change notification

  if (m_loaded) {
    ShowTitle();
    ShowDay(m_day);
  }

  auto* closeBox = new CloseBoxIsOk(dialog(), [this] {
    if (GetModalResult() == -1) OnOK();
  });
  dialog()->installEventFilter(closeBox);
  return TRUE;
}

bool CZxbDialog::LoadSchedule(const CString& path) {
  m_loaded = m_zxb.Load(path.toStdU16String());
  return m_loaded;
}

bool CZxbDialog::ShowDay(int day) {
  const std::vector<ZxbItem>* items = m_zxb.GetDay(static_cast<unsigned>(day));
  if (!items) return false;
  m_list.DeleteAllItems();
  // The list is a view over the day's items: row i shows item i in the
  // model's order, its texts made when the row is drawn, so a day of any
  // length shows at once. The day is looked up at every call: a load that
  // fails while the list shows (its message box lets the list repaint)
  // may have left fewer items than rows, and those rows stay empty until
  // the day is shown again.
  m_list.SetItemSource(static_cast<int>(items->size()), [this, day](int row, int column) {
    const std::vector<ZxbItem>* now = m_zxb.GetDay(static_cast<unsigned>(day));
    if (!now || row < 0 || static_cast<size_t>(row) >= now->size()) return CString();
    return QString::fromStdU16String(ZxbColumnText((*now)[static_cast<size_t>(row)], column));
  });
  return true;
}

bool CZxbDialog::ShowSelectedDay() {
  m_day = DayOfTab(m_tab.GetCurSel());
  return ShowDay(m_day);
}

void CZxbDialog::OnTabSelChange() {
  m_day = DayOfTab(m_tab.GetCurSel());
  ShowDay(m_day);
}

void CZxbDialog::OnSunny() { LoadTimetable("晴天.zxb"); }

void CZxbDialog::OnRainy() { LoadTimetable("雨天.zxb"); }

void CZxbDialog::LoadTimetable(const char* fileName) {
  const CString path = m_paths.TimetableFile(QString::fromUtf8(fileName));
  if (LoadSchedule(path)) {
    ShowTitle();
    ShowSelectedDay();
  }
}

void CZxbDialog::ShowTitle() {
  m_titleLabel.SetWindowText(QString::fromStdU16String(ZxbTitleText(m_zxb)));
}
