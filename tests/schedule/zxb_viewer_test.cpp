// The schedule viewer on the offscreen platform: today's weekday, the tabs,
// the columns, the two file buttons, the cancel rule and the messages.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "handcue/schedule/zxb_dialog.h"
#include "handcue/schedule/zxb_resource.h"
#include "schedule/zxb_text.h"
#include "tests/schedule/zxb_fixture.h"

using zxbtest::Bytes;
using zxbtest::Item;

namespace {

QString L(const char* utf8) { return QString::fromUtf8(utf8); }

// Fields not set here keep the defaults of Item. With playMode 1 and useDefaultParams 1 the viewer
// shows 自动播放 and 默认参数, which the column test relies on for its rows.
Item At(int32_t start, std::string title) {
  Item item;
  item.startSeconds = start;
  item.title = std::move(title);
  item.trackName = "上课铃";
  item.trackSource = 1;
  item.playMode = 1;
  item.useDefaultParams = 1;
  return item;
}

// Day d holds d + 1 items titled "<name> d.i", stored latest first.
std::string WeekFile(const std::string& title, const std::string& name) {
  std::vector<Item> days[7];
  for (int d = 0; d < 7; ++d) {
    // Counting down makes the stored order the reverse of the time order. Day 2 is stored as 2.2
    // at 08:02, 2.1 at 08:01, 2.0 at 08:00, so a test that finds "2.0" in the first row has also
    // checked the sorting.
    for (int i = d; i >= 0; --i)
      days[d].push_back(
          At(8 * 3600 + i * 60, name + " " + std::to_string(d) + "." + std::to_string(i)));
  }
  return Bytes::File(title, days).str();
}

// The viewer with its controls at hand and its message boxes captured.
struct Viewer {
  // The buttons 晴天 and 雨天 look in `folder`, taken as the program folder.
  explicit Viewer(const QString& folder) {
    // Has to be set before a file button is pressed or Esc is sent, since those find their files
    // through m_paths.
    dlg.m_paths = CAppPaths(QString(), folder);
    // The hook captures this, so a Viewer must stay where it was built, and the destructor has to
    // take the hook out before boxes is gone. Each box is kept as "caption|text", the form the
    // tests compare with.
    SetMessageBoxHook([this](const MessageBoxCall& call) {
      boxes << call.caption + "|" + call.text;
      // Answering at once keeps a message from waiting for a user who is not there.
      return IDOK;
    });
  }
  ~Viewer() { SetMessageBoxHook(nullptr); }
  // For a modeless run. Tests that want a schedule on display at the start call LoadSchedule
  // first; without it the dialog opens with the template's label and no rows. The DoModal tests do
  // not call this.
  void Open() {
    QVERIFY(dlg.Create());
    dlg.dialog()->show();
  }
  // The cast gives null when the control is no QTableView, and the helpers below use the result
  // unchecked. Call them only once the dialog exists, that is after Open or from inside a running
  // DoModal.
  QTableView* List() const { return qobject_cast<QTableView*>(dlg.ControlWidget(IDC_ZXB_LIST)); }
  int Rows() const { return List()->model()->rowCount(); }
  int Columns() const { return List()->model()->columnCount(); }
  QVariant Cell(int r, int c, int role = Qt::DisplayRole) const {
    return List()->model()->index(r, c).data(role);
  }
  QTabBar* Tabs() const { return qobject_cast<QTabBar*>(dlg.ControlWidget(IDC_ZXB_TABS)); }
  QString Label() const { return dlg.GetDlgItemText(IDC_ZXB_TITLE); }
  QStringList Column(int c) const {
    QStringList texts;
    for (int r = 0; r < Rows(); ++r) texts << Cell(r, c).toString();
    return texts;
  }
  QStringList Row(int r) const {
    QStringList texts;
    for (int c = 0; c < Columns(); ++c) texts << Cell(r, c).toString();
    return texts;
  }
  // Sends a real press and release to the middle of the control, so the test takes the same path
  // as a user's click instead of calling a handler directly.
  void Click(int id) {
    QWidget* w = dlg.ControlWidget(id);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
  }
  void ClickTab(int t) {
    // tabRect is in the tab bar's own coordinates, which is what mouseClick expects for that
    // widget.
    QTest::mouseClick(Tabs(), Qt::LeftButton, Qt::NoModifier, Tabs()->tabRect(t).center());
  }
  CZxbDialog dlg;
  QStringList boxes;
};

}  // namespace

// Qt Test runs the private slots as tests, with init before and cleanup after each one and each
// data row. The slot ending in _data feeds the test of the same name.
class ZxbViewerTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void opensOnTodaysWeekday_data();
  void opensOnTodaysWeekday();
  void templateColumnsAndRows();
  void tabsShowTheirWeekday();
  void missingFileAtOpen();
  void fileButtons();
  void fileButtonsWithBadFiles();
  void cancelLoadsSunnyAndOkCloses();
  void closeBoxCloses();
  void messagesWhenTheOpenerLoads();
  void fitsTheHandheldScreen();
  void tabLabelsShowWhole();
  void screenshot();

 private:
  // One test object serves all the tests, so the folder is made in init and deleted in cleanup
  // instead of living as long as the object. This way no test sees files left by another.
  zxbtest::TempDir* m_dir = nullptr;
  QString Folder() const { return QString::fromStdString(m_dir->path()); }
  std::string Path(const char* name) const { return m_dir->path() + "/" + name; }
};

void ZxbViewerTest::init() {
  m_dir = new zxbtest::TempDir;
  // Fixes today as Monday (Sunday is 0), so the results do not depend on the day the tests run.
  // Unless a test sets its own clock, the viewer opens on tab 0 with the items of days[1].
  SetZxbWeekdayClock([] { return 1; });
}

void ZxbViewerTest::cleanup() {
  SetZxbWeekdayClock(nullptr);
  delete m_dir;
  m_dir = nullptr;
}

// Weekdays count from Sunday but tabs from Monday, so the tab is (weekday + 6) % 7: Sunday 0 gives
// 6, Monday 1 gives 0, Saturday 6 gives 5. The rows cover both ends and the wrap.
void ZxbViewerTest::opensOnTodaysWeekday_data() {
  QTest::addColumn<int>("weekday");
  QTest::addColumn<int>("tab");
  QTest::addColumn<QString>("tabText");
  QTest::newRow("Sunday") << 0 << 6 << L("周日");
  QTest::newRow("Monday") << 1 << 0 << L("周一");
  QTest::newRow("Saturday") << 6 << 5 << L("周六");
}

void ZxbViewerTest::opensOnTodaysWeekday() {
  QFETCH(int, weekday);
  QFETCH(int, tab);
  QFETCH(QString, tabText);
  // Replaces the Monday clock from init, and does so before the dialog is created.
  SetZxbWeekdayClock([weekday] { return weekday; });
  std::string path = m_dir->Write("s.zxb", WeekFile("晴天作息表", "课"));
  Viewer v(Folder());
  QVERIFY(v.dlg.LoadSchedule(QString::fromStdString(path)));
  v.Open();
  QCOMPARE(v.Tabs()->currentIndex(), tab);
  QCOMPARE(v.Tabs()->tabText(tab), tabText);
  QCOMPARE(v.dlg.ShownDay(), weekday);
  // Weekday d holds d + 1 items, shown in time order.
  QCOMPARE(v.Rows(), weekday + 1);
  QCOMPARE(v.Column(1).first(), L("课 %1.0").arg(weekday));
  QCOMPARE(v.Column(1).last(), L("课 %1.%2").arg(weekday).arg(weekday));
  QCOMPARE(v.Label(), L("晴天作息表"));
}

void ZxbViewerTest::templateColumnsAndRows() {
  // Stored out of order on purpose: 86399 is 23:59:59 and 25 * 3600 is 90000, so the rows must
  // come out as 零, 末, 廿五. The last one must read 25:00:00 and not wrap round to 01:00:00.
  Item times[3] = {At(86399, "末"), At(0, "零"), At(25 * 3600, "廿五")};
  // The 文件名 column depends on trackSource. Source 2 shows 列表曲目 and hides the stored "ignored.mp3",
  // while 0 and the odd value 7 show fileName as it is, even when empty.
  times[0].trackSource = 0;
  times[0].fileName = "";
  times[1].trackSource = 2;
  times[1].fileName = "ignored.mp3";
  times[1].playMode = 0;
  times[1].extendedRun = 1;
  times[2].trackSource = 7;
  times[2].fileName = "放学.mp3";
  // With this at 0 the 参数 column shows the item's own params; the other two items keep 1 and show
  // 默认参数.
  times[2].useDefaultParams = 0;
  times[2].params = "音量=80";
  std::vector<Item> days[7];
  days[1] = {times[0], times[1], times[2]};
  std::string path = m_dir->Write("s.zxb", Bytes::File("", days).str());

  Viewer v(Folder());
  QVERIFY(v.dlg.LoadSchedule(QString::fromStdString(path)));
  v.Open();
  QCOMPARE(v.dlg.dialog()->windowTitle(), L("查看作息表"));
  QCOMPARE(v.dlg.GetDlgItemText(1), L("返回"));
  // Id 2 is also the value of IDCANCEL, which is why Esc acts as a press on 晴天.
  QCOMPARE(v.dlg.GetDlgItemText(2), L("晴天"));
  QCOMPARE(v.dlg.GetDlgItemText(3), L("雨天"));
  QCOMPARE(v.Label(), QString());  // an empty title empties the label

  QStringList tabs;
  for (int t = 0; t < v.Tabs()->count(); ++t) tabs << v.Tabs()->tabText(t);
  QCOMPARE(tabs.join(","), L("周一,周二,周三,周四,周五,周六,周日"));

  const char* headings[] = {"时间",   "作息项标题", "曲目名", "播放方式",
                            "文件名", "扩展运行",   "参数"};
  const int widths[] = {70, 80, 120, 60, 70, 60, 80};
  QTableView* list = v.List();
  QCOMPARE(v.Columns(), 7);
  for (int c = 0; c < 7; ++c) {
    QCOMPARE(list->model()->headerData(c, Qt::Horizontal).toString(), L(headings[c]));
    QCOMPARE(list->columnWidth(c), widths[c]);
    QVERIFY(list->model()->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt() &
            Qt::AlignLeft);
  }
  auto* ctrl = dynamic_cast<CListCtrl*>(v.dlg.GetDlgItem(IDC_ZXB_LIST));
  QVERIFY(ctrl);
  QCOMPARE(ctrl->GetExtendedStyle(), 0x21u);

  QCOMPARE(v.Rows(), 3);
  QCOMPARE(v.Row(0).join("|"), L("00:00:00|零|上课铃|手动播放|列表曲目|运行|默认参数"));
  QCOMPARE(v.Row(1).join("|"), L("23:59:59|末|上课铃|自动播放||不运行|默认参数"));
  QCOMPARE(v.Row(2).join("|"), L("25:00:00|廿五|上课铃|自动播放|放学.mp3|不运行|音量=80"));
  // Every row carries the clock of the small-image list.
  for (int r = 0; r < v.Rows(); ++r) {
    const QIcon clock = v.Cell(r, 0, Qt::DecorationRole).value<QIcon>();
    QVERIFY(!clock.isNull());
    // An icon that reports no sizes passes through the default value; one that does report sizes
    // must list 16 x 16 first.
    QCOMPARE(clock.availableSizes().value(0, QSize(16, 16)), QSize(16, 16));
  }
  QVERIFY(v.Cell(0, 1, Qt::DecorationRole).isNull());  // the clock is in the first column only
}

void ZxbViewerTest::tabsShowTheirWeekday() {
  std::string path = m_dir->Write("s.zxb", WeekFile("t", "课"));
  Viewer v(Folder());
  v.dlg.LoadSchedule(QString::fromStdString(path));
  v.Open();
  // Starts away from the opening tab 0, so the first click is a real change. Tab 6 gives day 0
  // with 1 row, tab 2 day 3 with 4 rows, tab 0 day 1 with 2 rows and tab 5 day 6 with 7 rows.
  for (int t : {6, 2, 0, 5}) {
    v.ClickTab(t);
    int day = (t + 1) % 7;
    QCOMPARE(v.Tabs()->currentIndex(), t);
    QCOMPARE(v.dlg.ShownDay(), day);
    QCOMPARE(v.Rows(), day + 1);
    QCOMPARE(v.Column(1).first(), L("课 %1.0").arg(day));
  }
  // A day outside 0 to 6 is refused and Saturday's 7 rows stay on display.
  QVERIFY(!v.dlg.ShowDay(7));
  QVERIFY(!v.dlg.ShowDay(-1));
  QCOMPARE(v.Rows(), 7);  // unchanged

  // A day without items: the headings only.
  std::vector<Item> days[7];
  // Only Monday gets an item while the tab still stands on Saturday, so the reload leaves the list
  // empty.
  days[1] = {At(60, "x")};
  m_dir->Write("晴天.zxb", Bytes::File("t", days).str());
  v.Click(IDC_ZXB_SUNNY);
  QCOMPARE(v.Rows(), 0);
  QCOMPARE(v.Columns(), 7);
}

void ZxbViewerTest::missingFileAtOpen() {
  Viewer v(Folder());
  // The file was never written. LoadSchedule reports that by its result alone, without a message
  // box.
  QVERIFY(!v.dlg.LoadSchedule(Folder() + "/雨天.zxb"));
  v.Open();
  QCOMPARE(v.Label(), L("晴天作息表"));  // the template's text
  for (int t = 0; t < 7; ++t) {
    v.ClickTab(t);
    QCOMPARE(v.Rows(), 0);
  }
  QVERIFY(v.boxes.isEmpty());
}

void ZxbViewerTest::fileButtons() {
  m_dir->Write("晴天.zxb", WeekFile("晴天作息表", "晴"));
  m_dir->Write("雨天.zxb", WeekFile("雨天作息表", "雨"));
  Viewer v(Folder());
  v.dlg.LoadSchedule(Folder() + "/晴天.zxb");
  v.Open();
  v.ClickTab(3);  // 周四
  v.Click(IDC_ZXB_RAINY);
  QCOMPARE(v.Label(), L("雨天作息表"));
  QCOMPARE(v.Tabs()->currentIndex(), 3);
  QCOMPARE(v.dlg.ShownDay(), 4);
  QCOMPARE(v.Column(1).first(), L("雨 4.0"));

  v.Click(IDC_ZXB_SUNNY);
  QCOMPARE(v.Label(), L("晴天作息表"));
  QCOMPARE(v.Column(1).first(), L("晴 4.0"));
  // Pressed again, it reads the file again.
  m_dir->Write("晴天.zxb", WeekFile("晴天作息表(新)", "新"));
  v.Click(IDC_ZXB_SUNNY);
  QCOMPARE(v.Label(), L("晴天作息表(新)"));
  QCOMPARE(v.Column(1).first(), L("新 4.0"));
  QCOMPARE(v.Tabs()->currentIndex(), 3);
  QVERIFY(v.boxes.isEmpty());
  // -1 means that the dialog has not been ended: the file buttons load and leave it open.
  QCOMPARE(v.dlg.GetModalResult(), -1);
}

void ZxbViewerTest::fileButtonsWithBadFiles() {
  m_dir->Write("晴天.zxb", WeekFile("晴天作息表", "晴"));
  Viewer v(Folder());
  v.dlg.LoadSchedule(Folder() + "/晴天.zxb");
  v.Open();
  // 雨天.zxb missing: no message, no change.
  v.Click(IDC_ZXB_RAINY);
  QVERIFY(v.boxes.isEmpty());
  QCOMPARE(v.Label(), L("晴天作息表"));
  QCOMPARE(v.Column(1).first(), L("晴 1.0"));

  // Not a schedule file: the message, no change.
  m_dir->Write("雨天.zxb", "RIFF....WAVE");
  v.Click(IDC_ZXB_RAINY);
  QCOMPARE(v.boxes, QStringList{L("错误|该文件不是作息表文件!")});
  QCOMPARE(v.Label(), L("晴天作息表"));
  QCOMPARE(v.Rows(), 2);

  // Cut short: the message, then what was read counts as loaded.
  std::string rainy = WeekFile("雨天作息表", "雨");
  // Adds up the length of the file as far as Monday's first stored item: signature, title,
  // Sunday's count and item, Monday's count 2, then "雨 1.1". The start time 0 for Sunday's item
  // does no harm, as only lengths count here. The 3 bytes added below put the cut inside the
  // second item.
  size_t mondayEnd =
      Bytes().Signature().Text("雨天作息表").Int(1).Item(At(0, "雨 0.0")).Int(2).size() +
      Bytes().Item(At(8 * 3600 + 60, "雨 1.1")).size();
  m_dir->Write("雨天.zxb", rainy.substr(0, mondayEnd + 3));
  v.boxes.clear();
  v.Click(IDC_ZXB_RAINY);
  QCOMPARE(v.boxes, QStringList{L("错误|程序在读取作息表文件时出现未知错误!")});
  QCOMPARE(v.Label(), L("雨天作息表"));
  QCOMPARE(v.Column(1), QStringList{L("雨 1.1")});  // Monday's first item; the second was cut

  // A FIFO at 晴天.zxb is refused with the reader's message, without
  // waiting: neither 晴天 nor Esc (the same command) freezes the dialog,
  // and the display stays.
  std::filesystem::remove(Path("晴天.zxb"));
  zxbtest::StalledFifo fifo(Path("晴天.zxb"));
  v.boxes.clear();
  v.Click(IDC_ZXB_SUNNY);
  QTest::keyClick(v.dlg.dialog(), Qt::Key_Escape);
  QVERIFY(!fifo.Rescued());
  // One message for the click and one for Esc.
  QCOMPARE(v.boxes, QStringList(2, L("错误|该文件不是普通文件!")));
  QCOMPARE(v.Label(), L("雨天作息表"));
  QCOMPARE(v.Column(1), QStringList{L("雨 1.1")});
  QCOMPARE(v.dlg.GetModalResult(), -1);
}

void ZxbViewerTest::cancelLoadsSunnyAndOkCloses() {
  m_dir->Write("雨天.zxb", WeekFile("雨天作息表", "雨"));
  Viewer v(Folder());
  v.dlg.LoadSchedule(Folder() + "/雨天.zxb");
  v.Open();
  // Written only after the dialog is open, so the new label can come from nothing but the Esc
  // below.
  m_dir->Write("晴天.zxb", WeekFile("晴天作息表", "晴"));
  QTest::keyClick(v.List(), Qt::Key_Escape);
  QCOMPARE(v.dlg.GetModalResult(), -1);
  QVERIFY(v.dlg.dialog()->isVisible());
  QCOMPARE(v.Label(), L("晴天作息表"));

  v.Click(1);
  QCOMPARE(v.dlg.GetModalResult(), IDOK);
}

void ZxbViewerTest::closeBoxCloses() {
  Viewer v(Folder());
  v.Open();
  // Closing the window must not end up in the cancel command, because that one loads 晴天 and keeps
  // the dialog open.
  v.dlg.dialog()->close();
  QCOMPARE(v.dlg.GetModalResult(), IDOK);

  // The same in a modal run, and Enter ends it with OK too.
  Viewer modal(Folder());
  // DoModal blocks until the dialog ends, so the action is queued beforehand and runs once its
  // event loop turns.
  QTimer::singleShot(0, [&] { modal.dlg.dialog()->close(); });
  QCOMPARE(modal.dlg.DoModal(), IDOK);
  Viewer enter(Folder());
  QTimer::singleShot(0, [&] { QTest::keyClick(enter.List(), Qt::Key_Return); });
  QCOMPARE(enter.dlg.DoModal(), IDOK);
}

void ZxbViewerTest::messagesWhenTheOpenerLoads() {
  // Begins with plausible letters but is no schedule. Unlike the file cut short in
  // fileButtonsWithBadFiles, it leaves nothing loaded, so the template's label stays.
  std::string notSchedule = m_dir->Write("x.zxb", "ZXB\x01 not a schedule");
  Viewer v(Folder());
  QVERIFY(!v.dlg.LoadSchedule(QString::fromStdString(notSchedule)));
  QCOMPARE(v.boxes, QStringList{L("错误|该文件不是作息表文件!")});
  QVERIFY(!v.dlg.IsLoaded());
  v.Open();
  QCOMPARE(v.Label(), L("晴天作息表"));
  QCOMPARE(v.Rows(), 0);
}

// With ZXB_SCREENSHOT_DIR set, saves handcue-viewer.png there: the sample
// sunny-day schedule on a Monday.
// The viewer draws with the handheld's screen font, as the main dialog does,
// so its 160 x 182 dialog units fit the 240 x 320 screen.
void ZxbViewerTest::fitsTheHandheldScreen() {
  Viewer v(Folder());
  v.Open();
  const QFont font = v.dlg.dialog()->font();
  QCOMPARE(font.pixelSize(), HandheldDialogFont(QStringLiteral("宋体"), 9).pixelSize());
  const QSize size = v.dlg.dialog()->size();
  QVERIFY2(size.width() <= 240 && size.height() <= 320,
           qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
  // Every control inside the window.
  for (int id : {IDOK, IDC_ZXB_SUNNY, IDC_ZXB_RAINY, IDC_ZXB_TABS, IDC_ZXB_LIST, IDC_ZXB_TITLE})
    QVERIFY(v.dlg.dialog()->rect().contains(v.dlg.ControlWidget(id)->geometry()));
}

// Each weekday tab lies whole inside its control, above the list, and its
// label fits the tab: no weekday is cut off.
void ZxbViewerTest::tabLabelsShowWhole() {
  Viewer v(Folder());
  v.Open();
  QTabBar* tabs = v.Tabs();
  const int listTop = v.dlg.ControlWidget(IDC_ZXB_LIST)->geometry().top();
  const QFontMetrics metrics(tabs->font());
  for (int t = 0; t < tabs->count(); ++t) {
    const QRect tab = tabs->tabRect(t);
    const QString where = QStringLiteral("%1: %2x%3 at %4,%5 in %6x%7, list at %8")
                              .arg(tabs->tabText(t))
                              .arg(tab.width())
                              .arg(tab.height())
                              .arg(tab.x())
                              .arg(tab.y())
                              .arg(tabs->width())
                              .arg(tabs->height())
                              .arg(listTop);
    // A tab that the bar has scrolled away has a rectangle outside the bar and fails here.
    QVERIFY2(tabs->rect().contains(tab), qPrintable(where));
    // The tab's rectangle is relative to the bar and listTop to the dialog, so the corner is
    // mapped to the parent before the two are compared.
    QVERIFY2(tabs->mapToParent(tab.bottomLeft()).y() <= listTop, qPrintable(where));
    QVERIFY2(metrics.boundingRect(tabs->tabText(t)).width() <= tab.width() &&
                 metrics.height() <= tab.height(),
             qPrintable(where));
  }
}

void ZxbViewerTest::screenshot() {
  const QString dir = qEnvironmentVariable("ZXB_SCREENSHOT_DIR");
  if (dir.isEmpty()) QSKIP("ZXB_SCREENSHOT_DIR not set");
  Viewer v(Folder());
  // ZXB_SAMPLE_DIR must expand to a string literal, since it is joined to the file name at compile
  // time.
  QVERIFY(v.dlg.LoadSchedule(QStringLiteral(ZXB_SAMPLE_DIR "/晴天.zxb")));
  v.Open();
  // save does not create folders, so the one named by the variable must exist already.
  QVERIFY(v.dlg.dialog()->grab().save(dir + "/handcue-viewer.png"));
}

QTEST_MAIN(ZxbViewerTest)
#include "zxb_viewer_test.moc"
