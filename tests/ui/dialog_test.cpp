// CDialog: widgets from the template, notifications through the message map,
// data exchange, timers, the dialog keys, message boxes and the system menu.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/resources.h"
#include "platform/ui/winapp.h"

namespace {

// Ids under which RegisterTestTemplates files the two templates. DoModalReturnsTheCodeOfEndDialog
// relies on 31337 having no template and DamagedTemplateCreatesNothing files broken bytes under
// 31338, so new ids here must stay clear of both.
constexpr int kTestTemplate = 9001;
constexpr int kDefaultTemplate = 9002;

// Runs from the constructors of TestDlg and SmallDlg rather than at static initialization, because
// a QPixmap needs the application object to exist. The base constructor has already been given the
// template id by then, so CDialog cannot depend on the template being there before Create or
// DoModal.
void RegisterTestTemplates() {
  static bool done = false;
  if (done) return;
  done = true;
  // The icon is 32 by 32 pixels on purpose. The "#128" item asks for 20 by 20 dialog units, which
  // at base units of 6 by 12 would be 30 by 30 pixels, so a label of 32 by 32 shows that the icon
  // sets the size.
  QPixmap clock(32, 32);
  clock.fill(Qt::darkBlue);
  RegisterIconResource(128, QIcon(clock));

  DialogSpec tmpl;
  tmpl.caption = "测试对话框";
  tmpl.cx = 200;
  tmpl.cy = 150;
  tmpl.style = ws::DsModalFrame | ws::Caption | ws::SysMenu | ws::MinimizeBox;
  // Items with id -1 cannot be told apart by id; the tests find them as children named "ctl-1".
  // The group box stands after most of the controls it frames, so creation order alone would stack
  // it above them. The progress bar is the one item with two further values, ending in
  // ws::Visible, and the one expected to start hidden.
  tmpl.items = {
      {1001, ControlClass::Button, "开始连接(&L)", 10, 12, 50, 14, ws::BsPushButton | ws::TabStop},
      {1003, ControlClass::Button, "自动刷新", 65, 14, 44, 10, ws::BsAutoCheckBox | ws::TabStop},
      {1004, ControlClass::ComboBox, "", 10, 30, 80, 100,
       ws::CbsDropDown | ws::VScroll | ws::TabStop},
      {1005, ControlClass::ComboBox, "", 10, 46, 80, 60,
       ws::CbsDropDownList | ws::VScroll | ws::TabStop},
      {1006, ControlClass::ListBox, "", 10, 62, 80, 40,
       ws::LbsNotify | ws::VScroll | ws::Border | ws::TabStop},
      {1007, ControlClass::Edit, "", 100, 12, 90, 12, ws::EsAutoHScroll | ws::Border | ws::TabStop},
      {1008, ControlClass::Edit, "", 100, 26, 90, 30,
       ws::EsMultiline | ws::EsAutoVScroll | ws::VScroll | ws::Border | ws::TabStop},
      {1009, ControlClass::Progress, "", 100, 58, 90, 8, ws::Border, 0, ws::Visible},
      {1011, ControlClass::TabControl, "", 100, 68, 90, 12, ws::TabStop},
      {1010, ControlClass::ListView, "", 100, 80, 90, 40,
       ws::LvsReport | ws::LvsSingleSel | ws::Border},
      {1012, ControlClass::Static, "", 10, 104, 80, 16, ws::SsBlackFrame},
      {1013, ControlClass::Static, "当前待播", 10, 122, 80, 8, ws::SsLeftNoWordWrap},
      {-1, ControlClass::Static, "连接到:", 100, 124, 30, 8, ws::SsLeft},
      {-1, ControlClass::Button, "网络连接", 2, 2, 196, 132, ws::BsGroupBox},
      {-1, ControlClass::Static, "#128", 170, 124, 20, 20, ws::SsIcon},
      {1014, ControlClass::Button, "停止录音(&S)", 10, 134, 50, 14,
       ws::BsPushButton | ws::Disabled},
  };
  RegisterDialogTemplate(kTestTemplate, BuildDialogTemplate(tmpl));
  // The order of the lines gives the indices the tests use: in 1005 the entry "雨天作息表" is index 1,
  // the starting value of m_schedule. "Server.Example" has capitals so that lower-case members can
  // show that matching ignores case.
  RegisterDialogInit(kTestTemplate, {{1004, "127.0.0.1"},
                                     {1004, "Server.Example"},
                                     {1005, "晴天作息表"},
                                     {1005, "雨天作息表"},
                                     {1005, "临时作息表"},
                                     {1006, "第一"},
                                     {1006, "第二"},
                                     {1006, "第三"}});

  // A dialog with a default button (id 1) and a button carrying IDCANCEL.
  DialogSpec small;
  small.caption = "查看";
  small.cx = 120;
  small.cy = 60;
  small.items = {
      {1, ControlClass::Button, "返回", 70, 40, 40, 14, ws::BsDefPushButton},
      {2, ControlClass::Button, "晴天", 10, 40, 40, 14, ws::BsPushButton},
      {1007, ControlClass::Edit, "", 10, 10, 90, 12, ws::EsAutoHScroll},
  };
  RegisterDialogTemplate(kDefaultTemplate, BuildDialogTemplate(small));
}

// Counts the calls of PreSubclassWindow, which the tests read as the number of times DDX_Control
// has attached the member to a control: 1 per window built, however many data exchanges follow.
class CountingListBox : public CListBox {
 public:
  int subclassed = 0;
  void PreSubclassWindow() override { ++subclassed; }
};

// Has a control of each kind and records what reaches it: handlers count themselves by name, and
// timers, system commands and paints go to fields of their own. The member values below are what
// the controls show right after Create.
class TestDlg : public CDialog {
 public:
  TestDlg() : CDialog(kTestTemplate) { RegisterTestTemplates(); }

  CountingListBox m_list;
  // Begins "Server.Example" when case is ignored, so by the prefix rule checked in
  // DataExchangeBothWays the first showing selects entry 1.
  CString m_server = "server";
  int m_schedule = 1;
  BOOL m_check = FALSE;
  CString m_text = "单行";
  CString m_speech = "语音合成朗读";
  int m_listIndex = -1;

  // Reading a name that was never counted inserts it with 0, so tests can expect 0 without
  // preparation. The reverse side is that a misspelt name also reads 0 and such an expectation
  // would pass.
  std::map<std::string, int> calls;
  std::vector<unsigned> timerTicks;
  std::vector<unsigned> sysCommands;
  int paints = 0;

 protected:
  // Both directions of UpdateData come through here: false shows the members in the controls, true
  // takes the controls into the members. DDX_Control is therefore reached on each exchange and has
  // to leave a control that is already attached alone.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, 1006, m_list);
    DDX_CBString(pDX, 1004, m_server);
    DDX_CBIndex(pDX, 1005, m_schedule);
    DDX_Check(pDX, 1003, m_check);
    DDX_Text(pDX, 1007, m_text);
    DDX_Text(pDX, 1008, m_speech);
    DDX_LBIndex(pDX, 1006, m_listIndex);
  }
  // Pairs a notification and control id with a member function. The list view 1010 uses the list
  // box's ON_LBN_DBLCLK for its double-click, while its selection comes through
  // ON_LVN_ITEMCHANGED.
  std::vector<MessageMapEntry> GetMessageMap() override {
    return {
        ON_BN_CLICKED(1001, OnConnect),
        ON_BN_CLICKED(1003, OnAutoRefresh),
        ON_BN_CLICKED(1014, OnStopRecording),
        ON_CBN_SELCHANGE(1005, OnScheduleChange),
        ON_CBN_SELCHANGE(1004, OnServerChange),
        ON_LBN_SELCHANGE(1006, OnListSelChange),
        ON_LBN_DBLCLK(1006, OnListDblClk),
        ON_EN_CHANGE(1007, OnTextChange),
        ON_TCN_SELCHANGE(1011, OnTabChange),
        ON_LVN_ITEMCHANGED(1010, OnItemChanged),
        ON_LBN_DBLCLK(1010, OnItemDblClk),
        ON_BN_CLICKED(1001, OnNeverCalled),  // the first entry of an id wins
    };
  }
  // The base call does the real work: it takes the controls into the members and ends the dialog
  // with IDOK. Without it the Enter tests would count the call but see neither the new m_text nor
  // a modal result.
  void OnOK() override {
    ++calls["OnOK"];
    CDialog::OnOK();
  }
  void OnCancel() override {
    ++calls["OnCancel"];
    CDialog::OnCancel();
  }
  // Keeps the ids in order of arrival, so TimersById can tell which timer fired last and not just
  // how many ticks there were.
  void OnTimer(unsigned id) override { timerTicks.push_back(id); }
  void OnSysCommand(unsigned id) override { sysCommands.push_back(id); }
  void OnPaint() override { ++paints; }

 private:
  void OnConnect() { ++calls["OnConnect"]; }
  void OnAutoRefresh() { ++calls["OnAutoRefresh"]; }
  void OnStopRecording() { ++calls["OnStopRecording"]; }
  void OnScheduleChange() { ++calls["OnScheduleChange"]; }
  void OnServerChange() { ++calls["OnServerChange"]; }
  void OnListSelChange() { ++calls["OnListSelChange"]; }
  void OnListDblClk() { ++calls["OnListDblClk"]; }
  void OnTextChange() { ++calls["OnTextChange"]; }
  void OnTabChange() { ++calls["OnTabChange"]; }
  void OnItemChanged() { ++calls["OnItemChanged"]; }
  void OnItemDblClk() { ++calls["OnItemDblClk"]; }
  void OnNeverCalled() { ++calls["OnNeverCalled"]; }
};

// The smaller dialog has buttons with ids 1 and 2, so it shows how IDOK and IDCANCEL buttons take
// part in the dialog keys. TestDlg has neither, and there Enter and Esc reach OnOK and OnCancel
// without a button.
class SmallDlg : public CDialog {
 public:
  SmallDlg() : CDialog(kDefaultTemplate) { RegisterTestTemplates(); }
  // Set it before the window is created, as the test does, so that the map is right whenever the
  // dialog asks for it.
  bool mapCancelButton = false;
  std::map<std::string, int> calls;

 protected:
  // With an empty map a click on button 2 falls through to OnCancel. With the entry, OnSunny takes
  // its place, for Esc and the close box as well as for the click.
  std::vector<MessageMapEntry> GetMessageMap() override {
    if (!mapCancelButton) return {};
    return {ON_BN_CLICKED(2, OnSunny)};
  }
  void OnOK() override {
    ++calls["OnOK"];
    CDialog::OnOK();
  }
  void OnCancel() override {
    ++calls["OnCancel"];
    CDialog::OnCancel();
  }

 private:
  void OnSunny() { ++calls["OnSunny"]; }
};

// The cast gives null when the widget is of another Qt class, so a bare EXPECT_TRUE on the result
// checks the kind of control. QLabel derives from QFrame, so asking for QFrame accepts a label
// too.
template <typename T>
T* Ctl(CDialog& dlg, int id) {
  return qobject_cast<T*>(dlg.ControlWidget(id));
}

// ASSERT_TRUE returns from the function it stands in, which is why this one is void. A failure
// here is recorded but does not stop the calling test, which goes on to its next line.
void Show(CDialog& dlg) {
  ASSERT_TRUE(dlg.Create());
  dlg.dialog()->show();
  // Keyboard focus in Qt belongs to the active window, so the setFocus calls in the key tests
  // depend on this.
  dlg.dialog()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.dialog()));
}

TEST(DialogUnits, BaseUnitsComeFromTheLatinLetters) {
  // "宋体" at 9 points is the face the Windows templates name; the test expects it to be replaced by
  // WenQuanYi Micro Hei, which must be installed where the tests run.
  QFont font = DialogFont(QStringLiteral("宋体"), 9);
  EXPECT_EQ(font.family(), QStringLiteral("WenQuanYi Micro Hei"));
  EXPECT_EQ(font.pointSize(), 9);
  QFontMetrics fm(font);
  DialogBaseUnits units = BaseUnitsOf(font);
  EXPECT_EQ(units.y, fm.height());
  // Half the width of a CJK character, not the full-width average.
  int cjk = fm.horizontalAdvance(QStringLiteral("网"));
  // The bound separates a Latin average from a full-width one. For a character 12 pixels wide it
  // is 12 * 3 / 4 = 9, so a unit of 6 passes and one of 12 fails.
  EXPECT_LT(units.x, cjk * 3 / 4) << "average width " << fm.averageCharWidth();
  EXPECT_GE(units.x, 4);
  double exact =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
      52.0;
  // Half a pixel either way means the average over the 52 letters is rounded to the nearest whole
  // pixel, not cut off: an average of 6.6 must give 7, since 6 would be 0.6 away.
  EXPECT_LE(std::abs(units.x - exact), 0.5);

  // An installed face is kept.
  EXPECT_EQ(DialogFont(QStringLiteral("WenQuanYi Micro Hei Mono"), 10).family(),
            QStringLiteral("WenQuanYi Micro Hei Mono"));
}

TEST(DialogUnits, MapDialogRectRoundsLikeMulDiv) {
  struct Case {
    // Horizontal values are multiplied by units.x / 4 and vertical ones by units.y / 8. Width and
    // height are scaled by themselves, not as the distance between scaled edges: in the second row
    // the right edge 942 gives 1413, and 1413 - 707 would be 706, while the width expected is 707.
    QRect du;
    DialogBaseUnits units;
    QRect px;
  } cases[] = {
      {{0, 0, 4, 8}, {6, 12}, {0, 0, 6, 12}},
      {{471, 320, 471, 320}, {6, 12}, {707, 480, 707, 480}},  // 706.5 rounds up
      {{1, 1, 1, 1}, {6, 12}, {2, 2, 2, 2}},                  // 1.5 rounds up
      {{1, 1, 1, 1}, {7, 13}, {2, 2, 2, 2}},                  // 1.75, 1.625
      {{3, 3, 5, 5}, {7, 15}, {5, 6, 9, 9}},                  // 5.25, 5.625, 8.75, 9.375
      {{-3, -3, 2, 2}, {6, 12}, {-5, -5, 3, 3}},              // -4.5 rounds away from zero
  };
  for (const Case& c : cases)
    EXPECT_EQ(MapDialogRect(c.du, c.units), c.px) << c.du.x() << "," << c.du.y();
}

TEST(Dialog, CreatesEveryControlFromTheTemplate) {
  TestDlg dlg;
  ASSERT_TRUE(dlg.Create());
  QDialog* d = dlg.dialog();
  EXPECT_EQ(d->windowTitle(), QStringLiteral("测试对话框"));
  // The places below are worked out from the dialog's own base units, so the test holds no pixel
  // numbers that would change with the font's metrics.
  DialogBaseUnits u = dlg.BaseUnits();
  EXPECT_EQ(d->size(), MapDialogRect(QRect(0, 0, 200, 150), u).size());
  EXPECT_EQ(d->font().family(), QStringLiteral("WenQuanYi Micro Hei"));

  EXPECT_TRUE(Ctl<QPushButton>(dlg, 1001));
  EXPECT_TRUE(Ctl<QCheckBox>(dlg, 1003));
  ASSERT_TRUE(Ctl<QComboBox>(dlg, 1004));
  EXPECT_TRUE(Ctl<QComboBox>(dlg, 1004)->isEditable());
  EXPECT_FALSE(Ctl<QComboBox>(dlg, 1005)->isEditable());
  EXPECT_TRUE(Ctl<QListView>(dlg, 1006));
  EXPECT_TRUE(Ctl<QLineEdit>(dlg, 1007));
  ASSERT_TRUE(Ctl<QPlainTextEdit>(dlg, 1008));
  // The item carries ws::VScroll, which asks for a bar that is there even when the text fits; Qt's
  // default policy would show it only as needed.
  EXPECT_EQ(Ctl<QPlainTextEdit>(dlg, 1008)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  ASSERT_TRUE(Ctl<QProgressBar>(dlg, 1009));
  EXPECT_EQ(Ctl<QProgressBar>(dlg, 1009)->maximum(), 100);
  EXPECT_TRUE(Ctl<QTableView>(dlg, 1010));
  EXPECT_TRUE(Ctl<QTabBar>(dlg, 1011));
  ASSERT_TRUE(Ctl<QFrame>(dlg, 1012));
  EXPECT_EQ(Ctl<QFrame>(dlg, 1012)->frameShape(), QFrame::Box);
  ASSERT_TRUE(Ctl<QLabel>(dlg, 1013));
  EXPECT_FALSE(Ctl<QLabel>(dlg, 1013)->wordWrap());

  // Places in pixels from dialog units; a combo's field has the edit height.
  EXPECT_EQ(dlg.ControlWidget(1001)->geometry(), MapDialogRect(QRect(10, 12, 50, 14), u));
  EXPECT_EQ(dlg.ControlWidget(1010)->geometry(), MapDialogRect(QRect(100, 80, 90, 40), u));
  QRect combo = dlg.ControlWidget(1004)->geometry();
  EXPECT_EQ(combo.topLeft(), MapDialogRect(QRect(10, 30, 80, 100), u).topLeft());
  // The 100 units in the template cover the combo's opened list as well. The closed field is 13
  // units high: at a vertical unit of 12 that is 19.5, rounded to 20 pixels, where 100 units would
  // be 150.
  EXPECT_EQ(combo.height(), MapDialogRect(QRect(0, 0, 0, 13), u).height());

  // Start states: hidden, disabled; labels, the group box and the icon.
  CWnd* progress = dlg.GetDlgItem(1009);
  ASSERT_TRUE(progress);
  // This test does not call show(), and a Qt child's isVisible() is false while its window is
  // hidden. IsWindowVisible therefore has to answer for the control's own state, or the next line
  // would fail for the button too.
  EXPECT_FALSE(progress->IsWindowVisible());
  EXPECT_TRUE(dlg.GetDlgItem(1001)->IsWindowVisible());
  EXPECT_FALSE(dlg.GetDlgItem(1014)->IsWindowEnabled());
  // Three items share the name "ctl-1"; asking for QLabel leaves the caption and the icon, and the
  // group box is fetched by its own class below.
  QList<QLabel*> labels = d->findChildren<QLabel*>(QStringLiteral("ctl-1"));
  ASSERT_EQ(labels.size(), 2);
  // Picks the icon by its empty text, so the check does not depend on the order in which the
  // children were created.
  auto* icon = labels[0]->text().isEmpty() ? labels[0] : labels[1];
  EXPECT_FALSE(icon->pixmap().isNull());
  EXPECT_EQ(icon->size(), QSize(32, 32));
  auto* group = d->findChild<QGroupBox*>(QStringLiteral("ctl-1"));
  ASSERT_TRUE(group);
  EXPECT_EQ(group->title(), QStringLiteral("网络连接"));
  EXPECT_TRUE(group->children().isEmpty()) << "a group box frames controls, it does not own them";
  // Stacked behind the controls it frames.
  QObjectList order = d->children();
  // Qt stacks siblings in the order of children(), the first at the bottom. A group box above the
  // button would cover it and take its clicks, which is what childAt checks from the user's side.
  EXPECT_LT(order.indexOf(group), order.indexOf(dlg.ControlWidget(1001)));
  EXPECT_EQ(d->childAt(dlg.ControlWidget(1001)->geometry().center()), dlg.ControlWidget(1001));

  // The built-in lists are in, and the members are shown.
  EXPECT_EQ(Ctl<QComboBox>(dlg, 1005)->count(), 3);
  EXPECT_EQ(Ctl<QComboBox>(dlg, 1005)->currentIndex(), 1);
  EXPECT_EQ(Ctl<QLineEdit>(dlg, 1007)->text(), QStringLiteral("单行"));
  EXPECT_EQ(dlg.m_list.widget(), dlg.ControlWidget(1006));
  EXPECT_EQ(dlg.m_list.subclassed, 1);
  // The two calls run DoDataExchange twice more, once in each direction, and with it DDX_Control.
  dlg.UpdateData(false);
  dlg.UpdateData(true);
  EXPECT_EQ(dlg.m_list.subclassed, 1) << "DDX_Control attaches once";
}

TEST(Dialog, GetDlgItemGivesAWrapperOfTheControlsKind) {
  TestDlg dlg;
  ASSERT_TRUE(dlg.Create());
  // The static_casts to wrapper classes elsewhere in these tests rely on the kinds checked here.
  EXPECT_TRUE(dynamic_cast<CButton*>(dlg.GetDlgItem(1001)));
  EXPECT_TRUE(dynamic_cast<CButton*>(dlg.GetDlgItem(1003)));
  EXPECT_TRUE(dynamic_cast<CComboBox*>(dlg.GetDlgItem(1004)));
  EXPECT_TRUE(dynamic_cast<CListBox*>(dlg.GetDlgItem(1006)));
  EXPECT_TRUE(dynamic_cast<CEdit*>(dlg.GetDlgItem(1007)));
  EXPECT_TRUE(dynamic_cast<CEdit*>(dlg.GetDlgItem(1008)));
  EXPECT_TRUE(dynamic_cast<CProgressCtrl*>(dlg.GetDlgItem(1009)));
  EXPECT_TRUE(dynamic_cast<CListCtrl*>(dlg.GetDlgItem(1010)));
  EXPECT_TRUE(dynamic_cast<CTabCtrl*>(dlg.GetDlgItem(1011)));
  EXPECT_TRUE(dynamic_cast<CStatic*>(dlg.GetDlgItem(1012)));
  EXPECT_TRUE(dynamic_cast<CStatic*>(dlg.GetDlgItem(1013)));
  EXPECT_EQ(dlg.GetDlgItem(4711), nullptr);
  // The same pointer must come back for the same id, so a caller may hold on to a wrapper while
  // others ask for it again.
  EXPECT_EQ(dlg.GetDlgItem(1001), dlg.GetDlgItem(1001));
  EXPECT_EQ(dlg.GetDlgItem(1001)->GetDlgCtrlID(), 1001);

  static_cast<CButton*>(dlg.GetDlgItem(1001))->EnableWindow(false);
  EXPECT_FALSE(dlg.ControlWidget(1001)->isEnabled());
  // The progress bar starts hidden by its template. As above, it counts as visible once shown
  // itself, though the dialog around it is not on screen.
  dlg.GetDlgItem(1009)->ShowWindow(SW_SHOW);
  EXPECT_TRUE(dlg.GetDlgItem(1009)->IsWindowVisible());
  dlg.SetDlgItemText(1013, QStringLiteral("国歌"));
  EXPECT_EQ(dlg.GetDlgItemText(1013), QStringLiteral("国歌"));
  EXPECT_EQ(dlg.GetWindowText(), QStringLiteral("测试对话框"));
}

TEST(Dialog, UserActionsReachTheirHandlers) {
  TestDlg dlg;
  Show(dlg);
  auto& calls = dlg.calls;

  QTest::mouseClick(dlg.ControlWidget(1001), Qt::LeftButton);
  EXPECT_EQ(calls["OnConnect"], 1);
  EXPECT_EQ(calls["OnNeverCalled"], 0);
  QTest::mouseClick(dlg.ControlWidget(1014), Qt::LeftButton);  // disabled
  EXPECT_EQ(calls["OnStopRecording"], 0);
  auto* check = Ctl<QCheckBox>(dlg, 1003);
  // A check box reacts to clicks on its indicator and label, not on the empty space to their
  // right. The point 5 pixels from the left edge hits the indicator whatever the width of the
  // control.
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
  EXPECT_EQ(calls["OnAutoRefresh"], 1);
  EXPECT_TRUE(check->isChecked());

  // List box: a click selects and notifies; a double-click notifies.
  auto* list = Ctl<QListView>(dlg, 1006);
  QRect second = list->visualRect(list->model()->index(1, 0));
  // Item views receive mouse events in their viewport, and visualRect is in viewport coordinates,
  // so clicks go there rather than to the list widget itself.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(calls["OnListSelChange"], 1);
  EXPECT_EQ(dlg.m_list.GetCurSel(), 1);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(calls["OnListDblClk"], 1);
  // Below the last entry too: the handler finds out what is selected.
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                     QPoint(5, list->viewport()->height() - 3));
  EXPECT_EQ(calls["OnListDblClk"], 2);
  // A selection the program makes notifies nobody.
  dlg.m_list.SetCurSel(2);
  // Inserting at 0 moves the selected entry from index 2 to 3. The notification count is still the
  // 1 of the first click, so neither the double-clicks, nor SetCurSel, nor the shifted index added
  // to it.
  dlg.m_list.InsertString(0, QStringLiteral("新行"));
  EXPECT_EQ(calls["OnListSelChange"], 1);
  EXPECT_EQ(dlg.m_list.GetCurSel(), 3) << "the selection stays on its entry";

  // Combo: the user's choice notifies, the program's does not.
  auto* schedule = Ctl<QComboBox>(dlg, 1005);
  // Leaves index 0 selected, so that one press of Down moves to 1 and gives exactly one
  // notification. From the starting index 1 the same key would go to 2.
  static_cast<CComboBox*>(dlg.GetDlgItem(1005))->SetCurSel(0);
  EXPECT_EQ(calls["OnScheduleChange"], 0);
  schedule->setFocus();
  QTest::keyClick(schedule, Qt::Key_Down);
  EXPECT_EQ(schedule->currentIndex(), 1);
  EXPECT_EQ(calls["OnScheduleChange"], 1);

  // Edit: every change of the text notifies (showing the member at start did too).
  int textChanges = calls["OnTextChange"];
  // Counted from a starting value, because filling the edit from m_text has already notified. Two
  // keys are two changes of the text, hence + 2.
  QTest::keyClicks(dlg.ControlWidget(1007), QStringLiteral("ab"));
  EXPECT_EQ(calls["OnTextChange"], textChanges + 2);

  // Tabs: a click on another tab notifies; the program's selection does not.
  auto* tabWrapper = static_cast<CTabCtrl*>(dlg.GetDlgItem(1011));
  // A QTabBar makes the first tab added to it current and signals that change. The count of 0
  // below shows that the wrapper keeps this from reaching OnTabChange as well as the SetCurSel.
  for (const char* day : {"周一", "周二", "周三"})
    tabWrapper->InsertItem(tabWrapper->GetItemCount(), QString::fromUtf8(day));
  tabWrapper->SetCurSel(2);
  EXPECT_EQ(calls["OnTabChange"], 0);
  auto* tabs = Ctl<QTabBar>(dlg, 1011);
  // Tab 2 is current at this point, so clicking tab 1 is a real change; a click on the current tab
  // would prove nothing.
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  EXPECT_EQ(tabWrapper->GetCurSel(), 1);
  EXPECT_EQ(calls["OnTabChange"], 1);

  // List view: selecting a row and double-clicking it.
  auto* lv = static_cast<CListCtrl*>(dlg.GetDlgItem(1010));
  lv->InsertColumn(0, QStringLiteral("时间"), LVCFMT_LEFT, 60);
  lv->InsertColumn(1, QStringLiteral("作息项标题"), LVCFMT_LEFT, 80);
  lv->InsertItem(0, QStringLiteral("08:00:00"));
  lv->InsertItem(1, QStringLiteral("09:00:00"));
  EXPECT_EQ(calls["OnItemChanged"], 0);
  auto* table = Ctl<QTableView>(dlg, 1010);
  QRect row = table->visualRect(table->model()->index(1, 0));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
  // At least one, not exactly one: selecting a row may report more than one item change, and the
  // handler is expected to ask for the selection itself.
  EXPECT_GE(calls["OnItemChanged"], 1);
  EXPECT_EQ(lv->GetSelectedItem(), 1);
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(calls["OnItemDblClk"], 1);
}

TEST(Dialog, DataExchangeBothWays) {
  TestDlg dlg;
  ASSERT_TRUE(dlg.Create());
  auto* server = Ctl<QComboBox>(dlg, 1004);
  auto* schedule = Ctl<QComboBox>(dlg, 1005);

  // Showing: editable combo selects the first entry beginning with the text.
  struct ServerCase {
    const char* member;
    int index;
    const char* shown;
  } serverCases[] = {
      {"127.0.0.1", 0, "127.0.0.1"},
      {"server.ex", 1, "Server.Example"},  // prefix, ignoring case
      {"10.0.0.9", 1,
       "10.0.0.9"},          // no entry: the edit takes the text, the list keeps its selection
      {"", 0, "127.0.0.1"},  // the empty text begins every entry
  };
  for (const ServerCase& c : serverCases) {
    dlg.m_server = QString::fromUtf8(c.member);
    dlg.UpdateData(false);
    EXPECT_EQ(server->currentIndex(), c.index) << c.member;
    EXPECT_EQ(server->currentText(), QString::fromUtf8(c.shown)) << c.member;
  }
  // Showing never changes a text the user typed: the box keeps it when it
  // equals the member, and an exact entry wins over a longer one that
  // begins with it.
  CComboBox servers;
  servers.Attach(server);
  servers.AddString(QStringLiteral("192.168.1.10"));
  servers.AddString(QStringLiteral("192.168.1.1"));
  struct TypedCase {
    const char* typed;
    const char* member;
    const char* shown;
  } typedCases[] = {
      {"192.168.1.1", "192.168.1.1", "192.168.1.1"},           // typed, equal: kept as typed
      {"192.168.1", "192.168.1", "192.168.1"},                 // typed prefix of two entries: kept
      {"SERVER.EXAMPLE", "SERVER.EXAMPLE", "SERVER.EXAMPLE"},  // typed in other case: kept
      {"10.1.1.1", "192.168.1.1", "192.168.1.1"},        // member differs: the exact entry, not .10
      {"10.1.1.1", "server.example", "Server.Example"},  // member differs: exact, ignoring case
  };
  for (const TypedCase& c : typedCases) {
    server->setEditText(QString::fromUtf8(c.typed));
    // Takes the typed text first, as a program does before it changes a member. Where the member
    // set next equals that text, showing must leave the box as it is: "192.168.1" stays, though
    // entries begin with it.
    dlg.UpdateData(true);
    dlg.m_server = QString::fromUtf8(c.member);
    dlg.UpdateData(false);
    EXPECT_EQ(server->currentText(), QString::fromUtf8(c.shown)) << c.typed << " / " << c.member;
  }
  // The higher index goes first. Deleting 2 first would move the other added entry down to 2, and
  // index 3 would no longer exist.
  servers.DeleteString(3);
  servers.DeleteString(2);

  // Taking: the edit text as typed.
  server->setEditText(QStringLiteral("192.168.1.20"));
  dlg.UpdateData(true);
  EXPECT_EQ(dlg.m_server, QStringLiteral("192.168.1.20"));

  // Combo index: in range, out of range (nothing selected, saved as -1).
  for (int index : {2, 0, 3, -1, 99}) {
    dlg.m_schedule = index;
    dlg.UpdateData(false);
    // The list has three entries, so 3 is the first index past the end; it, -1 and 99 must all
    // clear the selection.
    int expected = index >= 0 && index < 3 ? index : -1;
    EXPECT_EQ(schedule->currentIndex(), expected) << index;
    // A value no exchange could produce, so the check below sees that UpdateData(true) really
    // wrote the member, also when the answer is -1.
    dlg.m_schedule = 42;
    dlg.UpdateData(true);
    EXPECT_EQ(dlg.m_schedule, expected) << index;
  }

  // A drop-down list shown by text: that entry or none.
  CString pick = QStringLiteral("雨天");
  // A CDataExchange made by hand drives one control alone, without going through DoDataExchange;
  // false is the showing direction, true the taking one.
  CDataExchange show(&dlg, false);
  DDX_CBString(&show, 1005, pick);
  EXPECT_EQ(schedule->currentIndex(), 1);
  pick = QStringLiteral("没有");
  DDX_CBString(&show, 1005, pick);
  // Unlike the editable combo, which kept its selection when nothing matched, a drop-down list has
  // no edit field to hold a foreign text, so the selection is cleared. Taking it then gives an
  // empty string in place of "没有".
  EXPECT_EQ(schedule->currentIndex(), -1);
  CDataExchange take(&dlg, true);
  DDX_CBString(&take, 1005, pick);
  EXPECT_EQ(pick, QString());

  // Check box and list box index.
  dlg.m_check = TRUE;
  dlg.m_listIndex = 2;
  dlg.UpdateData(false);
  EXPECT_TRUE(Ctl<QCheckBox>(dlg, 1003)->isChecked());
  EXPECT_EQ(dlg.m_list.GetCurSel(), 2);
  Ctl<QCheckBox>(dlg, 1003)->setChecked(false);
  dlg.m_list.SetCurSel(-1);
  dlg.UpdateData(true);
  EXPECT_EQ(dlg.m_check, FALSE);
  EXPECT_EQ(dlg.m_listIndex, -1);

  // Edits; a multi-line edit's lines are separated by CR LF as on the wire.
  dlg.m_text = QStringLiteral("文件.mp3");
  dlg.m_speech = QStringLiteral("第一行\r\n第二行");
  dlg.UpdateData(false);
  EXPECT_EQ(Ctl<QLineEdit>(dlg, 1007)->text(), QStringLiteral("文件.mp3"));
  EXPECT_EQ(Ctl<QPlainTextEdit>(dlg, 1008)->toPlainText(), QStringLiteral("第一行\n第二行"));
  // The text ends in a newline on purpose: each \n becomes \r\n on taking, the last one included,
  // so nothing is trimmed from the end.
  Ctl<QPlainTextEdit>(dlg, 1008)->setPlainText(QStringLiteral("甲\n乙\n"));
  dlg.UpdateData(true);
  EXPECT_EQ(dlg.m_speech, QStringLiteral("甲\r\n乙\r\n"));
  EXPECT_EQ(dlg.m_text, QStringLiteral("文件.mp3"));
}

TEST(Dialog, TimersById) {
  TestDlg dlg;
  ASSERT_TRUE(dlg.Create());
  EXPECT_FALSE(dlg.IsTimerRunning(1));
  EXPECT_EQ(dlg.SetTimer(1, 20), 1);
  // Its 5000 ms are longer than the 2000 ms the wait below allows, so this timer is running but
  // silent, and each tick seen must be from timer 1.
  dlg.SetTimer(2, 5000);
  EXPECT_TRUE(dlg.IsTimerRunning(1));
  EXPECT_TRUE(dlg.IsTimerRunning(2));
  EXPECT_EQ(dlg.TimerPeriod(1), 20);
  EXPECT_EQ(dlg.TimerPeriod(2), 5000);
  EXPECT_EQ(dlg.TimerPeriod(3), -1);
  // The macro keeps the event loop running while it waits, which the timers need in order to fire.
  QTRY_VERIFY_WITH_TIMEOUT(dlg.timerTicks.size() >= 3, 2000);
  for (unsigned id : dlg.timerTicks) EXPECT_EQ(id, 1u);

  EXPECT_TRUE(dlg.KillTimer(1));
  EXPECT_FALSE(dlg.KillTimer(1));
  EXPECT_FALSE(dlg.IsTimerRunning(1));
  EXPECT_EQ(dlg.TimerPeriod(1), -1);
  size_t ticks = dlg.timerTicks.size();
  // Four periods of the killed timer, time enough for a tick that should no longer come.
  QTest::qWait(80);
  EXPECT_EQ(dlg.timerTicks.size(), ticks);

  // Setting a running timer again restarts it with the new period.
  dlg.SetTimer(2, 10);
  EXPECT_EQ(dlg.TimerPeriod(2), 10);
  // The ticks of timer 1 are still in the vector, so the test looks at the last one. A tick within
  // 2000 ms also shows that the old period of 5000 no longer counts.
  QTRY_VERIFY_WITH_TIMEOUT(!dlg.timerTicks.empty() && dlg.timerTicks.back() == 2u, 2000);
  EXPECT_TRUE(dlg.KillTimer(2));
  EXPECT_FALSE(dlg.KillTimer(7));
}

TEST(Dialog, EnterInASingleLineEditRunsOnOK) {
  TestDlg dlg;
  Show(dlg);
  auto* edit = Ctl<QLineEdit>(dlg, 1007);
  edit->setFocus();
  edit->setText(QStringLiteral("新名字"));
  // No button of this template is a default button, so Enter goes straight to OnOK.
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(dlg.calls["OnOK"], 1);
  EXPECT_EQ(dlg.GetModalResult(), IDOK);
  EXPECT_EQ(dlg.m_text, QStringLiteral("新名字")) << "OnOK takes the controls into the members";
  EXPECT_FALSE(dlg.dialog()->isVisible());
}

TEST(Dialog, EnterInAMultiLineEditIsANewLine) {
  TestDlg dlg;
  Show(dlg);
  auto* edit = Ctl<QPlainTextEdit>(dlg, 1008);
  edit->setFocus();
  edit->setPlainText(QStringLiteral("第一行"));
  // setPlainText leaves the cursor at the start; without this the first Return would put an empty
  // line before the text.
  edit->moveCursor(QTextCursor::End);
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClicks(edit, QStringLiteral("x"));
  QTest::keyClick(edit, Qt::Key_Enter);
  QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(dlg.calls["OnOK"], 0);
  // A result of -1 means that the dialog has not been ended.
  EXPECT_EQ(dlg.GetModalResult(), -1);
  EXPECT_TRUE(dlg.dialog()->isVisible());
  // One newline after the first line, then x, then one each for Enter, Ctrl+Return and
  // Shift+Return: three at the end. None of the four keys may be lost or passed on to the dialog.
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("第一行\nx\n\n\n"));
  dlg.UpdateData(true);
  EXPECT_EQ(dlg.m_speech, QStringLiteral("第一行\r\nx\r\n\r\n\r\n"));
}

TEST(Dialog, EnterOnAFocusedButtonClicksThatButton) {
  TestDlg dlg;
  Show(dlg);
  auto* button = dlg.ControlWidget(1001);
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Return);
  EXPECT_EQ(dlg.calls["OnConnect"], 1);
  EXPECT_EQ(dlg.calls["OnOK"], 0);
  // A check box does not take Enter: the dialog's OK does.
  QTest::keyClick(dlg.ControlWidget(1003), Qt::Key_Return);
  EXPECT_EQ(dlg.calls["OnAutoRefresh"], 0);
  EXPECT_EQ(dlg.calls["OnOK"], 1);
}

TEST(Dialog, EnterInAComboOrAListRunsOnOK) {
  // Each round needs a new dialog, because OnOK closes the one it ran in.
  for (int id : {1004, 1005, 1006}) {
    TestDlg dlg;
    Show(dlg);
    QWidget* w = dlg.ControlWidget(id);
    // In an editable combo the inner line edit has the focus and receives the keys, so the test
    // has to send them there.
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit())
      w = combo->lineEdit();
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(dlg.calls["OnOK"], 1) << id;
    EXPECT_EQ(Ctl<QComboBox>(dlg, 1004)->count(), 2) << "Enter adds nothing to an editable combo";
  }
}

TEST(Dialog, EscAndTheCloseBoxRunOnCancel) {
  // Several of these widgets have uses of their own for keys, so each kind is tried to see that
  // Esc still gets through to the dialog, exactly once.
  for (int id : {1001, 1003, 1004, 1005, 1006, 1007, 1008, 1010, 1011}) {
    TestDlg dlg;
    Show(dlg);
    QWidget* w = dlg.ControlWidget(id);
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit())
      w = combo->lineEdit();
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(dlg.calls["OnCancel"], 1) << id;
  }
  {
    TestDlg dlg;
    Show(dlg);
    QTest::keyClick(dlg.ControlWidget(1007), Qt::Key_Escape);
    EXPECT_EQ(dlg.calls["OnCancel"], 1);
    EXPECT_EQ(dlg.GetModalResult(), IDCANCEL);
  }
  {
    TestDlg dlg;
    Show(dlg);
    dlg.dialog()->close();
    EXPECT_EQ(dlg.calls["OnCancel"], 1);
    EXPECT_EQ(dlg.GetModalResult(), IDCANCEL);
    // The dialog is already closed here, and a reject() from Qt still runs OnCancel again: the two
    // calls are not merged into one.
    dlg.dialog()->reject();
    EXPECT_EQ(dlg.calls["OnCancel"], 2);
  }
}

TEST(Dialog, DefaultButtonAndCancelButtonTakeTheKeys) {
  {
    // Enter in the edit clicks the default button "返回" (id 1): the base OK.
    SmallDlg dlg;
    Show(dlg);
    QTest::keyClick(dlg.ControlWidget(1007), Qt::Key_Return);
    EXPECT_EQ(dlg.calls["OnOK"], 1);
  }
  {
    // Button 2 has a handler of its own: Esc and the close box run it, the
    // dialog stays open.
    SmallDlg dlg;
    dlg.mapCancelButton = true;
    Show(dlg);
    QTest::keyClick(dlg.ControlWidget(1007), Qt::Key_Escape);
    dlg.dialog()->close();
    QTest::mouseClick(dlg.ControlWidget(2), Qt::LeftButton);
    // One each for Esc, the close box and the click. OnSunny does not call EndDialog, so the
    // window stays and the result is still -1.
    EXPECT_EQ(dlg.calls["OnSunny"], 3);
    EXPECT_EQ(dlg.calls["OnCancel"], 0);
    EXPECT_TRUE(dlg.dialog()->isVisible());
    EXPECT_EQ(dlg.GetModalResult(), -1);
  }
  {
    // Without a map entry, button 1 is OK and button 2 is Cancel.
    SmallDlg dlg;
    Show(dlg);
    QTest::mouseClick(dlg.ControlWidget(2), Qt::LeftButton);
    EXPECT_EQ(dlg.calls["OnCancel"], 1);
  }
}

TEST(Dialog, DoModalReturnsTheCodeOfEndDialog) {
  TestDlg dlg;
  // DoModal blocks, so the key press is queued beforehand and runs inside its event loop.
  // ControlWidget is called in the lambda, since the control does not exist until DoModal has
  // built the window.
  QTimer::singleShot(0, [&] { QTest::keyClick(dlg.ControlWidget(1007), Qt::Key_Return); });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.calls["OnOK"], 1);

  EXPECT_EQ(Ctl<QLineEdit>(dlg, 1007)->text(), QStringLiteral("单行")) << "readable after the run";
  EXPECT_FALSE(dlg.dialog()->isVisible());

  // A second run builds a new window and runs OnInitDialog again.
  dlg.SetTimer(3, 10000);
  QWidget* first = dlg.ControlWidget(1007);
  // Set between the runs to show that the new window is filled from the members, not from what the
  // old controls held.
  dlg.m_text = QStringLiteral("第二次");
  QTimer::singleShot(0, [&] {
    EXPECT_NE(dlg.ControlWidget(1007), first);
    EXPECT_EQ(Ctl<QLineEdit>(dlg, 1007)->text(), QStringLiteral("第二次"));
    EXPECT_EQ(dlg.m_list.widget(), dlg.ControlWidget(1006))
        << "DDX_Control attaches the new control";
    EXPECT_FALSE(dlg.IsTimerRunning(3));
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.m_list.subclassed, 2);

  SmallDlg again;
  // Any number may serve as a result; DoModal hands it back unchanged.
  QTimer::singleShot(0, [&] { again.EndDialog(77); });
  EXPECT_EQ(again.DoModal(), 77);

  // Ended while being set up: DoModal returns at once.
  class EndsAtOnce : public SmallDlg {
    BOOL OnInitDialog() override {
      CDialog::OnInitDialog();
      // Ends the dialog before its event loop has begun. If DoModal started the loop regardless,
      // nothing would be left to end it and the test would hang.
      EndDialog(5);
      return TRUE;
    }
  } atOnce;
  EXPECT_EQ(atOnce.DoModal(), 5);

  class Missing : public CDialog {
   public:
    // No template has this id, so both DoModal and Create must report failure.
    Missing() : CDialog(31337) {}
  } missing;
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_FALSE(missing.Create());
}

TEST(Dialog, DamagedTemplateCreatesNothing) {
  // Here the id is found but its bytes do not make a template, the other way for Create to fail.
  // The calls after it must still give an answer with no window behind them.
  RegisterDialogTemplate(31338, {0x40, 0, 0, 0, 0, 0, 0, 0, 9, 0});
  CDialog dlg(31338);
  EXPECT_FALSE(dlg.Create());
  EXPECT_EQ(dlg.dialog(), nullptr);
  EXPECT_EQ(dlg.GetDlgItem(1), nullptr);
  EXPECT_FALSE(dlg.UpdateData(true));
}

TEST(Dialog, SystemMenuEntriesOnTheDialogsFace) {
  TestDlg dlg;
  Show(dlg);
  // An empty text with id 0 makes a separator.
  dlg.AppendSystemMenuEntry(QString(), 0);
  dlg.AppendSystemMenuEntry(QStringLiteral("关于 远程控制(&A)..."), 0x0010);

  // Sends the event to the target itself; Qt passes a context menu event that a widget ignores on
  // to its parent, which is how the dialog gets one from a label. The menu is looked up after
  // sendEvent returns, so it may not block. Try targets that should give none first: a menu left
  // from an earlier call could be found again.
  auto menuAt = [&](QWidget* target) -> QMenu* {
    QPoint pos = target->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
    QApplication::sendEvent(target, &event);
    return dlg.dialog()->findChild<QMenu*>(QStringLiteral("systemMenu"));
  };

  // A push button keeps right clicks to itself.
  EXPECT_EQ(menuAt(dlg.ControlWidget(1001)), nullptr);
  // A label passes them to the dialog.
  QMenu* menu = menuAt(dlg.ControlWidget(1013));
  ASSERT_TRUE(menu);
  QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_TRUE(actions[0]->isSeparator());
  EXPECT_EQ(actions[1]->text(), QStringLiteral("关于 远程控制(&A)..."));
  actions[1]->trigger();
  ASSERT_EQ(dlg.sysCommands.size(), 1u);
  EXPECT_EQ(dlg.sysCommands[0], 0x0010u);
  menu->close();
}

TEST(Dialog, WindowRectanglesInScreenAndClientCoordinates) {
  TestDlg dlg;
  Show(dlg);
  CWnd* frame = dlg.GetDlgItem(1012);
  QRect screen = frame->GetWindowRect();
  EXPECT_EQ(screen.size(), dlg.ControlWidget(1012)->size());
  // The dialog's client coordinates are those of a child's geometry, so the screen rectangle comes
  // back to it. The control's own client coordinates start at its corner, hence the rectangle at
  // 0, 0 in the next check.
  EXPECT_EQ(dlg.ScreenToClient(screen), dlg.ControlWidget(1012)->geometry());
  EXPECT_EQ(frame->ScreenToClient(screen), QRect(QPoint(0, 0), screen.size()));
  EXPECT_EQ(frame->GetClientRect(), QRect(QPoint(0, 0), screen.size()));
  EXPECT_EQ(dlg.GetClientRect().size(), dlg.dialog()->size());
  frame->MoveWindow(QRect(1, 2, 30, 40));
  EXPECT_EQ(dlg.ControlWidget(1012)->geometry(), QRect(1, 2, 30, 40));

  // Relaying out a combo from its template keeps the field's height.
  CWnd* combo = dlg.GetDlgItem(1005);
  // The height is noted before the move because the 141 units given below belong to the opened
  // list; position and width are to follow the rectangle, the height is not.
  int field = dlg.ControlWidget(1005)->height();
  combo->MoveWindow(dlg.MapDialogRect(QRect(20, 40, 70, 141)));
  EXPECT_EQ(dlg.ControlWidget(1005)->geometry(),
            QRect(dlg.MapDialogRect(QRect(20, 40, 70, 141)).topLeft(),
                  QSize(dlg.MapDialogRect(QRect(0, 0, 70, 0)).width(), field)));
}

TEST(Dialog, PaintsThroughOnPaint) {
  TestDlg dlg;
  ASSERT_TRUE(dlg.Create());
  // grab() renders the widget into a pixmap and so delivers a paint event although the dialog is
  // not on screen.
  dlg.dialog()->grab();
  EXPECT_GE(dlg.paints, 1);
  dlg.UpdateWindow();
  EXPECT_GE(dlg.paints, 1);
}

TEST(MessageBox, HookCapturesWithTheAppNameAsCaption) {
  std::vector<MessageBoxCall> seen;
  // The hook answers in place of a real box, so its IDYES comes back even from a box with just an
  // OK button. It holds a reference to the local vector and must be removed before the test ends.
  SetMessageBoxHook([&](const MessageBoxCall& call) {
    seen.push_back(call);
    return IDYES;
  });
  EXPECT_EQ(AfxMessageBox(QStringLiteral("Windows 通信端口初始化失败。")), IDYES);
  EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("文件格式错误"), QStringLiteral("错误"),
                           MB_OK | MB_ICONERROR),
            IDYES);
  SetMessageBoxHook(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].caption, AfxGetAppName());
  EXPECT_EQ(seen[0].caption, QStringLiteral("uitest"));
  EXPECT_EQ(seen[0].type, MB_OK);
  EXPECT_EQ(seen[1].caption, QStringLiteral("错误"));
  EXPECT_EQ(seen[1].type, MB_OK | MB_ICONERROR);

  // Without the hook the box is a real modal box; Esc answers Cancel.
  QTimer closer;
  // ShowMessageBox blocks in its own event loop, where this timer goes on firing. It repeats
  // because the box may not be up at the first tick, when there is no active modal widget to send
  // Esc to.
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (QWidget* box = QApplication::activeModalWidget()) QTest::keyClick(box, Qt::Key_Escape);
  });
  closer.start(10);
  EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("确定?"), QString(), MB_OKCANCEL), IDCANCEL);
  closer.stop();
}

TEST(App, ModuleFileNameAndWaitCursor) {
  EXPECT_EQ(AfxGetModuleFileName(), QCoreApplication::applicationFilePath());
  // Ties the test to the name of its executable, which must be ui_test.
  EXPECT_TRUE(AfxGetModuleFileName().endsWith(QStringLiteral("/ui_test")));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  {
    CWaitCursor wait;
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(App, AfxWinMainRunsInitInstance) {
  struct App : CWinApp {
    int runs = 0;
    BOOL InitInstance() override {
      ++runs;
      // FALSE tells AfxWinMain to leave without running the message loop, so the call below
      // returns, with 0, instead of waiting for events.
      return FALSE;
    }
  } app;
  // AfxWinMain changes the font of the whole application; it is put back at the end so that other
  // tests in this process do not depend on the order they run in.
  QFont before = QApplication::font();
  char name[] = "ui_test";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(AfxWinMain(app, 1, argv), 0);
  EXPECT_EQ(app.runs, 1);
  EXPECT_EQ(QApplication::font().family(), QStringLiteral("WenQuanYi Micro Hei"));
  QApplication::setFont(before);
}

// The programs' start loads Qt's own Chinese texts: the buttons of a real
// message box and the standard dialogs speak Chinese.
TEST(App, QtsOwnTextsAreChinese) {
  struct App : CWinApp {
    QStringList buttons;
    BOOL InitInstance() override {
      // Queued before the box opens, because ShowMessageBox does not return until the box is
      // closed. The button texts have to be collected before Esc, while the box still exists.
      QTimer::singleShot(0, [this] {
        if (QWidget* box = QApplication::activeModalWidget()) {
          for (QPushButton* b : box->findChildren<QPushButton*>()) buttons << b->text();
          QTest::keyClick(box, Qt::Key_Escape);
        }
      });
      ShowMessageBox(nullptr, QStringLiteral("确定?"), QString(), MB_OKCANCEL);
      return FALSE;
    }
  } app;
  char name[] = "ui_test";
  char* argv[] = {name, nullptr};
  ASSERT_EQ(AfxWinMain(app, 1, argv), 0);
  // AfxWinMain has run by now, so this also shows that a further call still reports success.
  EXPECT_TRUE(AfxLoadQtTranslation());
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("打开"));
  EXPECT_TRUE(app.buttons.contains(QStringLiteral("取消"))) << app.buttons.join(',').toStdString();
}

// Renders a dialog with Chinese text to a PNG (for a look by eye) and checks
// that different characters come out as different glyphs, not as boxes.
TEST(Dialog, ChineseTextRendersWithTheCjkFont) {
  TestDlg dlg;
  ASSERT_TRUE(dlg.Create());
  dlg.m_speech = QStringLiteral("语音合成朗读，请在此框中输入将要朗读的文本内容。");
  dlg.UpdateData(false);
  auto* progress = static_cast<CProgressCtrl*>(dlg.GetDlgItem(1009));
  // The template hides the bar, so it has to be shown to appear in the picture.
  progress->ShowWindow(SW_SHOW);
  progress->SetPos(40);
  auto* lv = static_cast<CListCtrl*>(dlg.GetDlgItem(1010));
  lv->InsertColumn(0, QStringLiteral("时间"), LVCFMT_LEFT, 70);
  lv->InsertColumn(1, QStringLiteral("作息项标题"), LVCFMT_LEFT, 80);
  lv->InsertItem(0, QStringLiteral("07:30:00"));
  lv->SetItemText(0, 1, QStringLiteral("起床"));
  auto* tabs = static_cast<CTabCtrl*>(dlg.GetDlgItem(1011));
  for (const char* day : {"周一", "周二", "周三", "周四"})
    tabs->InsertItem(tabs->GetItemCount(), QString::fromUtf8(day));
  static_cast<CListBox*>(dlg.GetDlgItem(1006))->InsertString(0, QStringLiteral("远程连接成功!"));
  QPixmap shot = dlg.dialog()->grab();
  // The picture is written only when this variable names a folder; the checks below do not depend
  // on it.
  QByteArray dir = qgetenv("CUE_UI_TEST_OUT");
  if (!dir.isEmpty()) shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/ui_dialog.png"));

  auto glyph = [](const QString& text) {
    QLabel label(text);
    label.setFont(DialogFont(QStringLiteral("宋体"), 9));
    label.adjustSize();
    return label.grab().toImage();
  };
  QImage a = glyph(QStringLiteral("网")), b = glyph(QStringLiteral("络"));
  // The sizes must agree first: images of different size compare as unequal anyway, and the next
  // check would then pass without showing that the glyphs differ.
  EXPECT_EQ(a.size(), b.size());
  EXPECT_NE(a, b) << "two characters drawn alike: the CJK font is missing";
}

}  // namespace
