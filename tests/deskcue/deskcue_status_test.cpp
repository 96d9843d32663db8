// The server status view: status replies into the song list and the red
// current-item text, the refresh button, the auto-refresh timer and the
// double-click on the song list.
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "commands/status_lines.h"
#include "deskcue/resource.h"
#include "remote/remote_text.h"
#include "tests/deskcue/desk_fixture.h"

using namespace status_lines;

namespace {
std::string Query(int count) {
  return std::string{'G', static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
}

std::vector<std::string> Cp936List(const QStringList& entries) {
  std::vector<std::string> out;
  for (const QString& entry : entries)
    out.push_back(entry.isEmpty() ? std::string() : Cp936(entry));
  return out;
}

void DoubleClickRow(DeskFixture& f, int row) {
  auto* view = f.ControlAs<QAbstractItemView>(IDC_SONG_LIST);
  QVERIFY(view);
  const QRect rect = view->visualRect(view->model()->index(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}
}  // namespace

class DeskStatusTest : public QObject {
  Q_OBJECT

 private slots:
  void replies_data();
  void replies();
  void readyTextIsRedAndEmptiesTheList();
  void repliesTheLinkRefuses_data();
  void repliesTheLinkRefuses();
  void longEntryIsCut();
  void autoRefreshCheckBoxStartsAndStopsTimer();
  void autoRefreshFromSettingsQueriesEverySecond();
  void autoRefreshHintsOnlyAtAChangedList();
  void tickWhileClosedDoesNothing();
  void doubleClickPlaysEntry();
  void doubleClickWithoutSelectionOrLinkSendsNothing();
  void doubleClickPastEntry255IsRefused();
  void longListArrivesWholeAndInOrder();
  void replyIsShownOnlyOnceReadWhole();
  void unchangedListKeepsItsRowsAndScroll();
  void entriesDecodeAsEachAlone();
  void songListByHoverAndKeyboard();
  void statusListKeepsItsNewestLines();
  void shownEntriesCompareByEveryByte();
};

// Two replies in a row: the first (to the status exchange after connecting)
// fills the list, the second (to 刷新状态) is the case.
void DeskStatusTest::replies_data() {
  QTest::addColumn<QStringList>("before");  // entries of the first reply
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<QStringList>("after");
  QTest::addColumn<int>("selected");
  QTest::addColumn<int>("hints");  // "双击…" lines in all
  const QStringList four{"国歌", "眼保健操", "广播操", "下课铃"};
  auto entries = [](int current, const QStringList& list) {
    return QByteArray::fromStdString(EntriesReply(current, Cp936List(list)));
  };
  QTest::newRow("entries replace the list")
      << four << entries(1, {"上课铃", "午休"}) << QStringList{"上课铃", "午休"} << 1 << 2;
  QTest::newRow("entry count 0 keeps the list, selects current")
      << four << QByteArray::fromStdString(Le32(3) + Le32(0)) << four << 3 << 1;
  QTest::newRow("same entries again, hint again") << four << entries(0, four) << four << 0 << 2;
  QTest::newRow("a length 0 ends the list")
      << four << entries(0, {"一", "二", "", "四", "五"}) << QStringList{"一", "二"} << 0 << 2;
  QTest::newRow("current past the list selects nothing")
      << four << entries(7, {"甲", "乙", "丙"}) << QStringList{"甲", "乙", "丙"} << -1 << 2;
  QTest::newRow("one entry differs: the list takes it")
      << four << entries(2, {"国歌", "眼保健操", "升旗", "下课铃"})
      << QStringList{"国歌", "眼保健操", "升旗", "下课铃"} << 2 << 2;
  QTest::newRow("a longer list") << four << entries(4, four + QStringList{"放学"})
                                 << four + QStringList{"放学"} << 4 << 2;
  QTest::newRow("a shorter list") << four << entries(1, {"国歌", "眼保健操"})
                                  << QStringList{"国歌", "眼保健操"} << 1 << 2;
  QTest::newRow("the list's start, then a length 0")
      << four << entries(0, {"国歌", "", "广播操"}) << QStringList{"国歌"} << 0 << 2;
  QTest::newRow("current -1, no text: list emptied")
      << four << QByteArray::fromStdString(ReadyReply("")) << QStringList{} << -1 << 1;
}

void DeskStatusTest::replies() {
  QFETCH(QStringList, before);
  QFETCH(QByteArray, reply);
  QFETCH(QStringList, after);
  QFETCH(int, selected);
  QFETCH(int, hints);
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.statusReplies = {{EntriesReply(1, Cp936List(before))}, {reply.toStdString()}};
  peer.SetScript(script);
  DeskFixture f;
  f.Open();
  f.ConnectTo(peer);
  QCOMPARE(f.SongList(), before);
  QCOMPARE(f.SongSelection(), 1);
  f.Click(IDC_REFRESH);
  QVERIFY(peer.WaitForMessages(3));
  // Each query carries the number of entries the list held.
  QCOMPARE(Escape(peer.Messages()[1]), Escape(Query(0)));
  QCOMPARE(Escape(peer.Messages()[2]), Escape(Query(static_cast<int>(before.size()))));
  QCOMPARE(f.SongList(), after);
  if (!after.isEmpty()) QCOMPARE(f.SongSelection(), selected);
  QCOMPARE(f.StatusLines().count(L(kDoubleClickHint)), hints);
  QCOMPARE(f.TopLine(), hints == 2 ? L(kDoubleClickHint) : f.TopLine());
  QVERIFY(f.ShowsConnected());
}

void DeskStatusTest::readyTextIsRedAndEmptiesTheList() {
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.statusReplies = {{EntriesReply(0, Cp936List({"国歌", "广播操"}))},
                          {ReadyReply(Cp936(QStringLiteral("上课铃声")))},
                          {ReadyReply("")}};
  peer.SetScript(script);
  DeskFixture f;
  f.Open();
  f.ConnectTo(peer);
  QCOMPARE(f.SongList().size(), 2);
  f.Click(IDC_REFRESH);
  QCOMPARE(f.SongList(), QStringList{});
  QCOMPARE(f.dlg().GetDlgItemText(IDC_NOW_PLAYING), QStringLiteral("上课铃声"));
  QCOMPARE(f.StatusLines(),
           (QStringList{L(kDoubleClickHint), L(kConnected)}));  // no line for the text
  // Text length 0 leaves the text as it was.
  f.Click(IDC_REFRESH);
  QCOMPARE(f.dlg().GetDlgItemText(IDC_NOW_PLAYING), QStringLiteral("上课铃声"));

  // Painted in red.
  QWidget* label = f.Control(IDC_NOW_PLAYING);
  QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  const QImage image = label->grab().toImage();
  bool red = false;
  for (int y = 0; y < image.height() && !red; ++y)
    for (int x = 0; x < image.width() && !red; ++x) {
      const QColor c = image.pixelColor(x, y);
      red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
    }
  QVERIFY(red);
}

void DeskStatusTest::repliesTheLinkRefuses_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<QStringList>("after");
  QTest::addColumn<QString>("line");
  const std::string two = EntriesReply(0, Cp936List({"一", "二"}));
  QTest::newRow("negative entry length") << QByteArray::fromStdString(Le32(0) + Le32(3) + Le32(-5))
                                         << QStringList{"甲"} << L(kBadReply);
  QTest::newRow("text length of a gigabyte")
      << QByteArray::fromStdString(Le32(-1) + Le32(1 << 30)) << QStringList{"甲"} << L(kBadReply);
  // Eight entries announced, two sent, then the server closes: a reply
  // not read whole changes nothing, the last good list stays.
  QTest::newRow("closed inside the entries")
      << QByteArray::fromStdString(Le32(0) + Le32(8) + two.substr(8)) << QStringList{"甲"}
      << L(kConnectionLost);
  QTest::newRow("closed after current")
      << QByteArray::fromStdString(Le32(0)) << QStringList{"甲"} << L(kConnectionLost);
}

void DeskStatusTest::repliesTheLinkRefuses() {
  QFETCH(QByteArray, reply);
  QFETCH(QStringList, after);
  QFETCH(QString, line);
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.statusReplies = {{EntriesReply(0, Cp936List({"甲"}))}, {reply.toStdString(), true}};
  peer.SetScript(script);
  DeskFixture f;
  f.Open();
  f.dlg().SetLinkLimits({.replyMs = 2000});
  f.ConnectTo(peer);
  f.Click(IDC_AUTO_REFRESH);  // auto refresh on
  f.Click(IDC_REFRESH);       // disabled while auto refresh runs: nothing
  QCOMPARE(peer.MessageCount(), size_t{2});
  f.dlg().OnTimer(1);
  QCOMPARE(f.SongList(), after);
  QCOMPARE(f.TopLine(), line);
  QCOMPARE(f.StatusLines().count(L(kDoubleClickHint)), 1);  // the first reply's alone
  QVERIFY(!f.ShowsConnected());
  QVERIFY(!f.dlg().IsTimerRunning(1));
}

void DeskStatusTest::longEntryIsCut() {
  // An entry of 400 bytes is kept within the 260-byte buffer; the next
  // entry still arrives whole.
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.statusReplies = {{EntriesReply(0, {std::string(400, 'a'), "b"})}};
  peer.SetScript(script);
  DeskFixture f;
  f.Open();
  f.ConnectTo(peer);
  QCOMPARE(f.SongList().size(), 2);
  QVERIFY(f.SongList()[0].size() < 260);
  QVERIFY(f.SongList()[0].startsWith("aaaa"));
  QCOMPARE(f.SongList()[1], QStringLiteral("b"));
}

void DeskStatusTest::autoRefreshCheckBoxStartsAndStopsTimer() {
  DeskFixture f;
  f.Open();
  QVERIFY(!f.dlg().IsTimerRunning(1));
  QVERIFY(f.Control(IDC_REFRESH)->isEnabled());
  f.Click(IDC_AUTO_REFRESH);
  QVERIFY(f.dlg().IsTimerRunning(1));
  QVERIFY(!f.Control(IDC_REFRESH)->isEnabled());
  f.Click(IDC_AUTO_REFRESH);
  QVERIFY(!f.dlg().IsTimerRunning(1));
  QVERIFY(f.Control(IDC_REFRESH)->isEnabled());
}

void DeskStatusTest::autoRefreshFromSettingsQueriesEverySecond() {
  AnsweringPeer peer;
  DeskFixture f;
  f.WriteIni(QStringLiteral("服务器地址=127.0.0.1\n端口=%1\n自动刷新=开\n刷新时间=1000\n")
                 .arg(peer.port()));
  f.Open();
  QVERIFY(f.dlg().IsTimerRunning(1));
  QVERIFY(!f.Control(IDC_REFRESH)->isEnabled());
  QVERIFY(f.ControlAs<QAbstractButton>(IDC_AUTO_REFRESH)->isChecked());
  f.Click(IDC_CONNECT);
  QVERIFY(peer.WaitForMessages(2));
  QElapsedTimer clock;
  clock.start();
  QTRY_VERIFY_WITH_TIMEOUT(peer.MessageCount() >= 4, 5000);  // two ticks
  QVERIFY(clock.elapsed() >= 1500);
  for (size_t i = 1; i < peer.Messages().size(); ++i) QCOMPARE(peer.Messages()[i][0], 'G');
}

// The timer adds the double-click hint when the list it brings differs
// from the one shown, not at every tick, so the lines before it stay in
// view; 刷新状态 adds it for every list, as before.
void DeskStatusTest::autoRefreshHintsOnlyAtAChangedList() {
  const QStringList four{"国歌", "眼保健操", "广播操", "下课铃"};
  const QStringList five = four + QStringList{"放学"};
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.statusReplies = {{ReadyReply("")}};  // the connect's: no list yet
  for (int i = 0; i < 10; ++i)
    script.statusReplies.push_back({EntriesReply(i % 4, Cp936List(four))});
  script.statusReplies.push_back({EntriesReply(0, Cp936List(five))});
  script.statusReplies.push_back({EntriesReply(0, Cp936List(five))});
  peer.SetScript(script);
  DeskFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  f.ListBox(IDC_STATUS_LIST).InsertString(0, L(kUploadDone));
  for (int tick = 0; tick < 10; ++tick) f.dlg().OnTimer(1);
  QCOMPARE(peer.MessageCount('G'), size_t{11});
  QCOMPARE(f.SongList(), four);
  QCOMPARE(f.SongSelection(), 1);  // the selection follows every tick
  QCOMPARE(f.StatusLines(), (QStringList{L(kDoubleClickHint), L(kUploadDone), L(kConnected)}));

  f.dlg().OnTimer(1);  // a longer list
  QCOMPARE(f.SongList(), five);
  QCOMPARE(f.StatusLines().count(L(kDoubleClickHint)), 2);
  f.Click(IDC_REFRESH);  // the same list, asked for
  QCOMPARE(f.StatusLines().count(L(kDoubleClickHint)), 3);
  QCOMPARE(f.TopLine(), L(kDoubleClickHint));
}

void DeskStatusTest::tickWhileClosedDoesNothing() {
  DeskFixture f;
  f.Open();
  f.Click(IDC_AUTO_REFRESH);
  f.dlg().OnTimer(1);
  QVERIFY(f.StatusLines().isEmpty());
  QVERIFY(f.dlg().IsTimerRunning(1));
}

void DeskStatusTest::doubleClickPlaysEntry() {
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.statusReplies = {{EntriesReply(0, Cp936List({"国歌", "广播操", "下课铃"}))}};
  peer.SetScript(script);
  DeskFixture f;
  f.Open();
  f.ConnectTo(peer);
  const QStringList lines = f.StatusLines();
  DoubleClickRow(f, 2);
  QVERIFY(peer.WaitForMessages(3));
  QCOMPARE(Escape(peer.Messages()[2]), Escape(std::string("S\x05\x02", 3)));
  QCOMPARE(f.StatusLines(), lines);  // no line
}

void DeskStatusTest::doubleClickWithoutSelectionOrLinkSendsNothing() {
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.statusReplies = {{EntriesReply(-1 + 1, Cp936List({"国歌"}))}};
  peer.SetScript(script);
  DeskFixture f;
  f.Open();
  // An empty list: nothing selected, nothing to send.
  auto* view = f.ControlAs<QAbstractItemView>(IDC_SONG_LIST);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QVERIFY(f.ConnectedTo(peer));
  f.Click(IDC_DISCONNECT);  // closed now; the list keeps its entry
  QVERIFY(peer.WaitForMessages(3));
  QCOMPARE(f.SongList(), QStringList{"国歌"});
  const QStringList lines = f.StatusLines();
  DoubleClickRow(f, 0);
  QTest::qWait(100);
  QCOMPARE(peer.MessageCount(), size_t{3});
  QCOMPARE(f.StatusLines(), lines);
}

void DeskStatusTest::doubleClickPastEntry255IsRefused() {
  std::vector<std::string> entries;
  for (int i = 0; i < 300; ++i) entries.push_back("song" + std::to_string(i));
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.statusReplies = {{EntriesReply(0, entries)}};
  peer.SetScript(script);
  DeskFixture f;
  f.Open();
  f.ConnectTo(peer);
  QCOMPARE(f.SongList().size(), 300);
  f.SongBox().SetCurSel(299);
  DoubleClickRow(f, 299);
  QCOMPARE(f.TopLine(), QString::fromUtf8(status_lines::kIndexTooLarge));
  QTest::qWait(50);
  QCOMPARE(peer.MessageCount(), size_t{2});
}

// A list of 10,000 entries reaches the window whole: every entry, in order,
// once.
void DeskStatusTest::longListArrivesWholeAndInOrder() {
  std::vector<std::string> entries;
  QStringList expected;
  for (int i = 0; i < 10000; ++i) {
    const QString name = QStringLiteral("第%1首").arg(i + 1);
    entries.push_back(Cp936(name));
    expected << name;
  }
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.statusReplies = {{EntriesReply(9999, entries)}, {EntriesReply(5, entries)}};
  peer.SetScript(script);
  DeskFixture f;
  f.Open();
  f.ConnectTo(peer);
  QCOMPARE(f.SongList(), expected);
  QCOMPARE(f.SongSelection(), 9999);
  f.Click(IDC_REFRESH);  // the list emptied and filled again
  QCOMPARE(f.SongList(), expected);
  QCOMPARE(f.SongSelection(), 5);
}

// A reply trickling in shows nothing until its last byte: the list, the
// current item and the status lines stay as they were while it is read.
void DeskStatusTest::replyIsShownOnlyOnceReadWhole() {
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.statusReplies = {{EntriesReply(0, Cp936List({"甲", "乙", "丙"}))}};
  peer.SetScript(script);
  DeskFixture f;
  f.Open();
  f.ConnectTo(peer);
  QCOMPARE(f.SongList(), (QStringList{"甲", "乙", "丙"}));
  const QStringList lines = f.StatusLines();

  AnsweringPeer::Script trickle;
  trickle.statusReplies = {{EntriesReply(1, Cp936List({"一", "二", "三", "四"}))}};
  trickle.replyDelayMs = 100;
  trickle.replyPieceBytes = 2;  // 22 pieces: over 2 s
  peer.SetScript(trickle);
  QStringList seenList;
  QStringList seenLines;
  bool busy = false;
  QTimer::singleShot(1000, f.dlg().dialog(), [&] {
    busy = f.ShowsWaitCursor();
    seenList = f.SongList();
    seenLines = f.StatusLines();
  });
  f.Click(IDC_REFRESH);
  QVERIFY(busy);
  QCOMPARE(seenList, (QStringList{"甲", "乙", "丙"}));
  QCOMPARE(seenLines, lines);
  QCOMPARE(f.SongList(), (QStringList{"一", "二", "三", "四"}));
  QCOMPARE(f.SongSelection(), 1);
  QCOMPARE(f.StatusLines(), QStringList{L(kDoubleClickHint)} + lines);
}

// A refresh that brings the list the box shows leaves the box alone: no row
// removed or added, the user's scroll position kept. A reply cut inside an
// unchanged list leaves it whole.
void DeskStatusTest::unchangedListKeepsItsRowsAndScroll() {
  std::vector<std::string> entries;
  for (int i = 0; i < 300; ++i) entries.push_back("song" + std::to_string(i));
  std::string cut = Le32(0) + Le32(300);
  for (int i = 0; i < 2; ++i)
    cut += Le32(static_cast<uint32_t>(entries[i].size() + 1)) + entries[i] + '\0';
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.statusReplies = {{EntriesReply(5, entries)}, {EntriesReply(5, entries)}, {cut, true}};
  peer.SetScript(script);
  DeskFixture f;
  f.Open();
  f.ConnectTo(peer);
  QCOMPARE(f.SongList().size(), 300);
  auto* view = f.ControlAs<QAbstractItemView>(IDC_SONG_LIST);
  view->scrollTo(view->model()->index(200, 0), QAbstractItemView::PositionAtTop);
  const int top = f.SongBox().GetTopIndex();
  QVERIFY(top > 100);
  int changes = 0;
  auto count = [&] { ++changes; };
  connect(view->model(), &QAbstractItemModel::rowsRemoved, this, count);
  connect(view->model(), &QAbstractItemModel::rowsInserted, this, count);
  connect(view->model(), &QAbstractItemModel::modelReset, this, count);

  f.Click(IDC_REFRESH);
  QVERIFY(peer.WaitForMessages(3));
  QCOMPARE(changes, 0);
  QCOMPARE(f.SongBox().GetTopIndex(), top);
  QCOMPARE(f.SongSelection(), 5);
  QCOMPARE(f.TopLine(), L(kDoubleClickHint));

  f.Click(IDC_REFRESH);
  QCOMPARE(f.SongList().size(), 300);
  QCOMPARE(changes, 0);
  QCOMPARE(f.TopLine(), L(kConnectionLost));
}

// The song list as the user reaches it: an entry wider than the list shows
// whole on hover, as the server sent it even where it looks like markup; the
// arrow keys move the selection, a typed letter selects the next entry that
// begins with it.
void DeskStatusTest::songListByHoverAndKeyboard() {
  const QString longTitle = L("<b>第一首</b> 校园歌曲《我们的田野》合唱版 高年级演唱 伴奏与朗诵");
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.statusReplies = {
      {EntriesReply(0, Cp936List({"国歌", longTitle, "广播操", "Bell", "下课铃", "Bugle"}))}};
  peer.SetScript(script);
  DeskFixture f;
  f.Open();
  f.ConnectTo(peer);
  QCOMPARE(f.SongList().size(), 6);
  auto* view = f.ControlAs<QAbstractItemView>(IDC_SONG_LIST);
  auto hover = [&](int row) {
    return TipAt(view->viewport(), view->visualRect(view->model()->index(row, 0)).center());
  };
  QCOMPARE(hover(0), QString());
  QCOMPARE(hover(1), Qt::convertFromPlainText(longTitle, Qt::WhiteSpaceNoWrap));
  QVERIFY(hover(1).contains(QStringLiteral("&lt;b&gt;")));

  QCOMPARE(f.SongSelection(), 0);  // the server plays entry 0
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Down);
  QCOMPARE(f.SongSelection(), 1);
  QTest::keyClick(view, Qt::Key_End);
  QCOMPARE(f.SongSelection(), 5);
  QTest::keyClick(view, Qt::Key_B);
  QCOMPARE(f.SongSelection(), 3);  // after Bugle, wrapping round
}

// Entries converted together decode each as it would alone, also one that
// ends in half a character or is empty.
void DeskStatusTest::entriesDecodeAsEachAlone() {
  const std::vector<std::string> cases = {
      Cp936(QStringLiteral("国歌")),     "",    "abc\x81", "\x81\x30",
      Cp936(QStringLiteral("眼保健操")), "\xFF"};
  QStringList one;
  for (const std::string& text : cases) one << FromAnsi(text);
  QCOMPARE(FromAnsiList(cases), one);
  QCOMPARE(FromAnsiList({}), QStringList());
  QCOMPARE(FromAnsiList({""}), QStringList{QString()});
}

// The status list keeps its newest kMaxStatusLines lines: the oldest drop
// off the bottom (auto refresh adds a line on every tick).
void DeskStatusTest::statusListKeepsItsNewestLines() {
  DeskFixture f;
  f.Open();
  for (int i = 0; i < kMaxStatusLines + 5; ++i)
    f.ListBox(IDC_STATUS_LIST).InsertString(0, QStringLiteral("旧%1").arg(i));
  f.Click(IDC_PLAY_PAUSE);  // not connected: one line more, through the dialog
  QCOMPARE(f.ListBox(IDC_STATUS_LIST).GetCount(), kMaxStatusLines);
  QCOMPARE(f.TopLine(), QString::fromUtf8(kNotConnected));
  QCOMPARE(f.ListBox(IDC_STATUS_LIST).GetText(1), QStringLiteral("旧%1").arg(kMaxStatusLines + 4));
  QCOMPARE(f.ListBox(IDC_STATUS_LIST).GetText(kMaxStatusLines - 1), QStringLiteral("旧%1").arg(6));
}

// A refresh compares each entry read with the one shown, a word at a time
// for the usual lengths: a difference in any byte, at any length, counts.
void DeskStatusTest::shownEntriesCompareByEveryByte() {
  for (size_t size = 0; size <= 40; ++size) {
    std::string shown;
    for (size_t i = 0; i < size; ++i) shown += static_cast<char>(0xB0 + i % 40);
    QVERIFY(SongBytes::SameBytes(shown.data(), std::string(shown).data(), size));
    for (size_t at = 0; at < size; ++at) {
      for (const char flip : {'\x01', '\x80'}) {
        std::string read = shown;
        read[at] = static_cast<char>(read[at] ^ flip);
        QVERIFY2(!SongBytes::SameBytes(shown.data(), read.data(), size),
                 qPrintable(QStringLiteral("size %1, byte %2").arg(size).arg(at)));
      }
    }
  }
  // A run of entries read matches the shown ones up to the first that differs.
  SongBytes list;
  for (const char* entry : {"a", "bb", "ccc", "dddd"}) list.push_back(entry);
  const std::string_view run[] = {"bb", "ccc", "dddX", "dddd"};
  QCOMPARE(list.Matching(1, run), size_t{2});
  QCOMPARE(list.Matching(0, run), size_t{0});
  QCOMPARE(list.Matching(3, std::span(run).subspan(3)), size_t{1});
  QCOMPARE(list.Matching(4, run), size_t{0});  // past the shown list
}

QTEST_MAIN(DeskStatusTest)
#include "deskcue_status_test.moc"
