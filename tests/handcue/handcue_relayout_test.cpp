// Turning the screen: the window resized to landscape and back, and the
// template walk on templates with controls the dialog lacks.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <set>

#include "handcue/hand_icon.h"
#include "handcue/hand_relayout.h"
#include "handcue/hand_resources.h"
#include "handcue/resource.h"
#include "platform/ui/resources.h"
#include "tests/handcue/hand_fixture.h"

namespace {

using Geometries = std::map<int, QRect>;

Geometries GeometriesOf(HandFixture& f) {
  Geometries g;
  for (const DialogItem& item : MainDialogSpec().items) g[item.id] = f.Control(item.id)->geometry();
  return g;
}

// Where template 102 puts each control (a combo's field keeps its own height).
Geometries PortraitPlaces(HandFixture& f) {
  Geometries g;
  for (const DialogItem& item : MainDialogSpec().items) {
    QRect rect = f.dlg().MapDialogRect(QRect(item.x, item.y, item.cx, item.cy));
    if (item.cls == ControlClass::ComboBox) rect.setHeight(f.Control(item.id)->height());
    g[item.id] = rect;
  }
  return g;
}

void Turn(HandFixture& f, int width, int height) {
  f.dlg().dialog()->resize(width, height);
  QCoreApplication::processEvents();
}

QScrollArea* Scroller(HandFixture& f) { return f.dlg().dialog()->findChild<QScrollArea*>(); }

// Whether the whole of the control lies in the part of the face the window shows.
bool WhollyShown(HandFixture& f, int id) {
  QWidget* shown = Scroller(f)->viewport();
  QWidget* w = f.Control(id);
  return shown->rect().contains(QRect(w->mapTo(shown, QPoint(0, 0)), w->size()));
}

// The controls the Tab key stops at, in the dialog's tab order.
std::vector<int> TabStops() {
  std::vector<int> ids;
  for (const DialogItem& item : MainDialogSpec().items)
    if (item.style & ws::TabStop) ids.push_back(item.id);
  return ids;
}

// The control holding the focus (a combo box for its edit field).
int FocusedControl() {
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
    if (w->objectName().startsWith(QLatin1String("ctl"))) return w->objectName().mid(3).toInt();
  return 0;
}

// A small template written by hand: items with creation data, a class given
// by name, a text given as an ordinal and an id the dialog lacks.
class TemplateBytes {
 public:
  void Word(uint16_t v) {
    bytes.push_back(uint8_t(v & 0xFF));
    bytes.push_back(uint8_t(v >> 8));
  }
  void Dword(uint32_t v) {
    Word(uint16_t(v & 0xFFFF));
    Word(uint16_t(v >> 16));
  }
  void String(const std::u16string& s) {
    for (char16_t c : s) Word(c);
    Word(0);
  }
  void Align() {
    while (bytes.size() % 4) bytes.push_back(0);
  }
  void Header(uint16_t count) {
    Dword(ws::Popup | ws::Caption | ws::DsSetFont);
    Dword(0);
    Word(count);
    for (int v : {0, 0, 163, 181}) Word(uint16_t(v));
    Word(0);  // menu
    Word(0);  // class
    String(u"Test");
    Word(9);
    String(u"宋体");
  }
  // class/text: a string, or an ordinal when `ordinal` is set.
  void Item(uint16_t id, QRect du, uint32_t style, std::optional<uint16_t> classOrdinal,
            const std::u16string& className, std::optional<uint16_t> textOrdinal,
            const std::u16string& text, const std::vector<uint8_t>& creationData = {}) {
    Align();
    Dword(style | ws::Child | ws::Visible);
    Dword(0);
    for (int v : {du.x(), du.y(), du.width(), du.height()}) Word(uint16_t(v));
    Word(id);
    if (classOrdinal) {
      Word(0xFFFF);
      Word(*classOrdinal);
    } else {
      String(className);
    }
    if (textOrdinal) {
      Word(0xFFFF);
      Word(*textOrdinal);
    } else {
      String(text);
    }
    if (creationData.empty()) {
      Word(0);
    } else {
      Word(uint16_t(creationData.size() + 2));
      bytes.insert(bytes.end(), creationData.begin(), creationData.end());
    }
  }
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> g_testTemplate;
const std::vector<uint8_t>* TestModule(int id) { return id == 900 ? &g_testTemplate : nullptr; }

}  // namespace

class HandRelayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void portraitIsTemplate102();
  void landscapeLeavesControlsWhereTheyAre_data();
  void landscapeLeavesControlsWhereTheyAre();
  void backToPortraitRestoresPlacesTextsAndSelections();
  void resizesWithinAnOrientationKeepWhatWasTyped();
  void controlsMissingFromTheDialogAreSkipped();
  void damagedOrMissingTemplateChangesNothing();
  void iconTextLoadsTheIcon();
  void portraitShowsTheWholeFaceWithoutScrollBars();
  void landscapeFocusScrollsEachControlIntoView();
  void landscapeScrollsDownToExitByMouse();
};

void HandRelayoutTest::portraitIsTemplate102() {
  HandFixture f;
  f.Open();
  QCOMPARE(GeometriesOf(f), PortraitPlaces(f));
}

void HandRelayoutTest::landscapeLeavesControlsWhereTheyAre_data() {
  QTest::addColumn<QSize>("size");
  QTest::newRow("landscape") << QSize(320, 240);
  QTest::newRow("square") << QSize(300, 300);
}

void HandRelayoutTest::landscapeLeavesControlsWhereTheyAre() {
  QFETCH(QSize, size);
  HandFixture f;
  f.Open();
  // Moved away from the template's places, so that a relayout would show.
  f.Control(IDC_CONNECT)->move(3, 3);
  f.Control(IDC_SERVER_LABEL)->move(100, 200);
  const Geometries before = GeometriesOf(f);
  Turn(f, size.width(), size.height());
  QCOMPARE(f.dlg().dialog()->size(), size);
  QCOMPARE(GeometriesOf(f), before);
}

void HandRelayoutTest::backToPortraitRestoresPlacesTextsAndSelections() {
  HandFixture f;
  f.Open();
  Turn(f, 320, 240);
  // Changes made while turned: texts, selections and places.
  f.dlg().SetDlgItemText(IDC_CONNECT, QStringLiteral("连接中"));
  f.dlg().SetDlgItemText(IDC_SCHEDULE_LABEL, QStringLiteral("改过"));
  f.SelectCombo(IDC_COMMON_TRACK_COMBO, 3);
  f.ListBox(IDC_STATUS_LIST).InsertString(0, QStringLiteral("一"));
  f.ListBox(IDC_STATUS_LIST).InsertString(0, QStringLiteral("二"));
  f.ListBox(IDC_STATUS_LIST).SetCurSel(1);
  f.Control(IDC_MUTE)->move(0, 0);
  f.Control(IDC_STATUS_LIST)->resize(20, 20);

  Turn(f, kScreenWidth, kScreenHeight);
  QCOMPARE(GeometriesOf(f), PortraitPlaces(f));
  QCOMPARE(f.dlg().GetDlgItemText(IDC_CONNECT), QStringLiteral("登录"));
  QCOMPARE(f.dlg().GetDlgItemText(IDC_SCHEDULE_LABEL), QStringLiteral("作息表:"));
  QCOMPARE(f.ControlAs<QComboBox>(IDC_COMMON_TRACK_COMBO)->currentIndex(), 3);
  QCOMPARE(f.ControlAs<QComboBox>(IDC_SCHEDULE_COMBO)->currentIndex(), 1);
  QCOMPARE(f.ListBox(IDC_STATUS_LIST).GetCurSel(), 1);
  // The edit box (a class the relayout does not refresh) keeps what it holds.
  QCOMPARE(f.dlg().GetDlgItemText(IDC_SPEECH_TEXT),
           QStringLiteral("语音合成朗读，请在此框中输入将要朗读的文本内容。"));
}

// Only a turn lays the dialog out again. A typed server address survives
// size changes in portrait and a turn there and back: 登录 must connect to
// the address on the screen, never to the entry it was typed over.
void HandRelayoutTest::resizesWithinAnOrientationKeepWhatWasTyped() {
  HandFixture f;
  f.Open();
  f.SetEditText(IDC_SERVER_COMBO, QStringLiteral("10.9.8.7"));
  f.dlg().SetDlgItemText(IDC_CONNECT, QStringLiteral("连接中"));
  for (QSize size : {QSize(kScreenWidth, kScreenHeight - 26),
                     QSize(kScreenWidth - 1, kScreenHeight), QSize(kScreenWidth, kScreenHeight)}) {
    Turn(f, size.width(), size.height());
    QCOMPARE(f.dlg().GetDlgItemText(IDC_SERVER_COMBO), QStringLiteral("10.9.8.7"));
    // Nothing was laid out again: a run-time text stays too.
    QCOMPARE(f.dlg().GetDlgItemText(IDC_CONNECT), QStringLiteral("连接中"));
  }
  Turn(f, kScreenHeight, kScreenWidth);
  Turn(f, kScreenWidth, kScreenHeight);
  QCOMPARE(f.dlg().GetDlgItemText(IDC_CONNECT), QStringLiteral("登录"));
  // 登录 takes the box's text as GetDlgItemText reads it (an editable
  // combo's edit text), from the box the turn made.
  QCOMPARE(f.dlg().GetDlgItemText(IDC_SERVER_COMBO), QStringLiteral("10.9.8.7"));
}

void HandRelayoutTest::controlsMissingFromTheDialogAreSkipped() {
  HandFixture f;
  f.Open();
  TemplateBytes t;
  t.Header(5);
  // A control the dialog has, with creation data after it.
  t.Item(IDC_CONNECT, QRect(10, 10, 30, 14), ws::BsPushButton, 0x80, {}, {}, u"甲",
         {1, 2, 3, 4, 5});
  // One the dialog lacks, with a class by name, an ordinal text and creation data.
  t.Item(4242, QRect(0, 0, 50, 50), 0, {}, u"SomeClass", 7, {}, {9, 9});
  // A class given by name: placed, not refreshed.
  t.Item(IDC_EXIT, QRect(20, 40, 30, 14), 0, {}, u"Button", {}, u"乙");
  // Another the dialog lacks, then a label after it.
  t.Item(4343, QRect(0, 0, 5, 5), ws::SsLeft, 0x82, {}, {}, u"丙");
  t.Item(IDC_SERVER_LABEL, QRect(60, 80, 40, 8), ws::SsLeft, 0x82, {}, {}, u"丁");
  g_testTemplate = t.bytes;
  const Geometries before = GeometriesOf(f);

  QVERIFY(RelayoutFromTemplate(&TestModule, f.dlg(), 900));
  QCOMPARE(f.Control(IDC_CONNECT)->geometry(), f.dlg().MapDialogRect(QRect(10, 10, 30, 14)));
  QCOMPARE(f.dlg().GetDlgItemText(IDC_CONNECT), QStringLiteral("甲"));
  QCOMPARE(f.Control(IDC_EXIT)->geometry(), f.dlg().MapDialogRect(QRect(20, 40, 30, 14)));
  QCOMPARE(f.dlg().GetDlgItemText(IDC_EXIT), QStringLiteral("退出"));
  QCOMPARE(f.Control(IDC_SERVER_LABEL)->geometry(), f.dlg().MapDialogRect(QRect(60, 80, 40, 8)));
  QCOMPARE(f.dlg().GetDlgItemText(IDC_SERVER_LABEL), QStringLiteral("丁"));
  // Controls the template does not name stay where they were.
  Geometries after = GeometriesOf(f);
  for (int id : {IDC_CONNECT, IDC_EXIT, IDC_SERVER_LABEL})
    after.erase(id), after[id] = before.at(id);
  QCOMPARE(after, before);
}

void HandRelayoutTest::damagedOrMissingTemplateChangesNothing() {
  HandFixture f;
  f.Open();
  TemplateBytes t;
  t.Header(3);
  t.Item(IDC_CONNECT, QRect(10, 10, 30, 14), ws::BsPushButton, 0x80, {}, {}, u"甲");
  t.Item(IDC_EXIT, QRect(20, 40, 30, 14), ws::BsPushButton, 0x80, {}, {}, u"乙",
         std::vector<uint8_t>(40, 1));
  const Geometries before = GeometriesOf(f);
  // Cut inside the second item's creation data; and a count of three items with two there.
  for (size_t cut : {t.bytes.size() - 10, t.bytes.size()}) {
    g_testTemplate.assign(t.bytes.begin(), t.bytes.begin() + static_cast<long>(cut));
    QVERIFY(!RelayoutFromTemplate(&TestModule, f.dlg(), 900));
    QCOMPARE(GeometriesOf(f), before);
  }
  QVERIFY(!RelayoutFromTemplate(&TestModule, f.dlg(), 901));
  QVERIFY(!RelayoutFromTemplate(AfxGetResourceHandle(), f.dlg(), 4711));
  QCOMPARE(GeometriesOf(f), before);
}

void HandRelayoutTest::iconTextLoadsTheIcon() {
  HandFixture f;
  f.Open();
  TemplateItem item;
  item.style = ws::SsIcon;
  item.classOrdinal = 0x82;
  item.textOrdinal = IDR_MAINFRAME;
  CWnd* label = f.dlg().GetDlgItem(IDC_SERVER_LABEL);
  RefreshControlFromTemplate(item, *label);
  QVERIFY(!f.ControlAs<QLabel>(IDC_SERVER_LABEL)->pixmap().isNull());
}

// Portrait shows every control where the template puts it on the window,
// with no scroll bar, also after a turn to landscape scrolled to the bottom.
void HandRelayoutTest::portraitShowsTheWholeFaceWithoutScrollBars() {
  HandFixture f;
  f.Open();
  QVERIFY(Scroller(f));
  for (bool turned : {false, true}) {
    if (turned) {
      Turn(f, kScreenHeight, kScreenWidth);
      Scroller(f)->verticalScrollBar()->setValue(Scroller(f)->verticalScrollBar()->maximum());
      Turn(f, kScreenWidth, kScreenHeight);
    }
    QCOMPARE(f.dlg().dialog()->size(), QSize(kScreenWidth, kScreenHeight));
    QVERIFY(!Scroller(f)->verticalScrollBar()->isVisible());
    QVERIFY(!Scroller(f)->horizontalScrollBar()->isVisible());
    const Geometries places = PortraitPlaces(f);
    for (const DialogItem& item : MainDialogSpec().items) {
      QWidget* w = f.Control(item.id);
      QCOMPARE(QRect(w->mapTo(f.dlg().dialog(), QPoint(0, 0)), w->size()), places.at(item.id));
      QVERIFY2(WhollyShown(f, item.id), qPrintable(QString::number(item.id)));
    }
  }
}

// Turned, the controls stay where portrait put them, and those below the
// screen's 240 pixels (退出, 查看, GPRS连接, the status list) come into view
// as the Tab key reaches them, and back up when it wraps round; a control
// given the focus directly comes into view too.
void HandRelayoutTest::landscapeFocusScrollsEachControlIntoView() {
  HandFixture f;
  f.Open();
  QVERIFY(Scroller(f));
  QApplication::setActiveWindow(f.dlg().dialog());
  QVERIFY(QTest::qWaitForWindowActive(f.dlg().dialog()));
  Turn(f, kScreenHeight, kScreenWidth);
  QVERIFY(Scroller(f)->verticalScrollBar()->isVisible());
  QVERIFY(!Scroller(f)->horizontalScrollBar()->isVisible());
  QVERIFY(!WhollyShown(f, IDC_EXIT));
  QVERIFY(!WhollyShown(f, IDC_STATUS_LIST));

  f.Control(IDC_EXIT)->setFocus(Qt::OtherFocusReason);
  QCoreApplication::processEvents();
  QVERIFY(WhollyShown(f, IDC_EXIT));
  // With HANDCUE_SCREENSHOT_DIR set, the README's picture of it.
  const QString dir = qEnvironmentVariable("HANDCUE_SCREENSHOT_DIR");
  if (!dir.isEmpty()) QVERIFY(f.dlg().dialog()->grab().save(dir + "/handcue-landscape.png"));
  f.Control(IDC_SERVER_COMBO)->setFocus(Qt::OtherFocusReason);
  QCoreApplication::processEvents();
  QVERIFY(WhollyShown(f, IDC_SERVER_COMBO));
  QVERIFY(!WhollyShown(f, IDC_EXIT));

  // Twice round the tab order from the first stop.
  const std::vector<int> stops = TabStops();
  f.Control(stops.front())->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  std::set<int> reached;
  for (size_t i = 0; i < 2 * stops.size(); ++i) {
    const int id = FocusedControl();
    QCOMPARE(id, stops[i % stops.size()]);
    QVERIFY2(WhollyShown(f, id), qPrintable(QString::number(id)));
    reached.insert(id);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCoreApplication::processEvents();
  }
  QCOMPARE(reached.size(), stops.size());
  QVERIFY(reached.count(IDC_EXIT) && reached.count(IDC_STATUS_LIST));
}

// With the mouse: the scroll bar brings the bottom of the face into view,
// and a click where 退出 shows on the screen ends the program.
void HandRelayoutTest::landscapeScrollsDownToExitByMouse() {
  HandFixture f;
  f.Open();
  QVERIFY(Scroller(f));
  Turn(f, kScreenHeight, kScreenWidth);
  QScrollBar* bar = Scroller(f)->verticalScrollBar();
  QCOMPARE(bar->value(), 0);
  // Clicks on the bar's lower end, as far as it goes.
  for (int i = 0; i < 100 && bar->value() < bar->maximum(); ++i)
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                      QPoint(bar->width() / 2, bar->height() - 3));
  QCOMPARE(bar->value(), bar->maximum());
  for (int id : {IDC_EXIT, IDC_VIEW_SCHEDULE, IDC_GPRS, IDC_STATUS_LIST})
    QVERIFY2(WhollyShown(f, id), qPrintable(QString::number(id)));
  QWidget* exit = f.Control(IDC_EXIT);
  const QPoint onScreen = exit->mapTo(f.dlg().dialog(), exit->rect().center());
  QVERIFY(f.dlg().dialog()->rect().contains(onScreen));
  QCOMPARE(f.dlg().dialog()->childAt(onScreen), exit);
  QTest::mouseClick(f.dlg().dialog()->windowHandle(), Qt::LeftButton, Qt::NoModifier, onScreen);
  QCOMPARE(f.dlg().GetModalResult(), IDOK);
}

QTEST_MAIN(HandRelayoutTest)
#include "handcue_relayout_test.moc"
