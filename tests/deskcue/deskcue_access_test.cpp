// What the desktop dialog offers beyond the mouse and the eye: F1 for the
// About box, a name for every control as a screen reader reads it (through
// Qt's accessibility interface), the newest status line always in view,
// and long lines shown whole on hover.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "deskcue/resource.h"
#include "tests/deskcue/desk_fixture.h"

class DeskAccessTest : public QObject {
  Q_OBJECT

 private slots:
  void aboutOnF1_data();
  void aboutOnF1();
  void everyControlHasAName();
  void newStatusLineScrollsIntoView();
  void longSongTitleWholeOnHover();
};

void DeskAccessTest::aboutOnF1_data() {
  QTest::addColumn<int>("focus");
  QTest::newRow("server address") << IDC_SERVER_COMBO;
  QTest::newRow("announcement box") << IDC_SPEECH_TEXT;
  QTest::newRow("song list") << IDC_SONG_LIST;
  QTest::newRow("a button") << IDC_CONNECT;
}

void DeskAccessTest::aboutOnF1() {
  QFETCH(int, focus);
  DeskFixture f;
  f.Open();
  QWidget* control = f.Control(focus);
  QWidget* target = control->focusProxy() ? control->focusProxy() : control;
  QString caption;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box || box == f.dlg().dialog()) return;
    caption = box->windowTitle();
    if (auto* ok = box->findChild<QAbstractButton*>(QStringLiteral("ctl1"))) ok->click();
  });
  QTest::keyClick(target, Qt::Key_F1);
  QCOMPARE(caption, QStringLiteral("关于 deskcue"));
  QVERIFY(!f.Ended());
}

void DeskAccessTest::everyControlHasAName() {
  DeskFixture f;
  f.Open();
  QVERIFY(f.CheckEveryControlNamed() >= 30);
  // Those without a text of their own, by the label on their row or the
  // group around them.
  const std::pair<int, const char*> names[] = {
      {IDC_SERVER_COMBO, "连接到(IP或域名)"},
      {IDC_SCHEDULE_COMBO, "作息表"},
      {IDC_COMMON_TRACK_COMBO, "常用曲目"},
      {IDC_LIST_TRACK_COMBO, "列表曲目"},
      {IDC_FILE_NAME, "文件名"},
      {IDC_UPLOAD_PROGRESS, "文件传送播放"},
      {IDC_SONG_LIST, "播放控制"},
      {IDC_STATUS_LIST, "状态信息"},
      {IDC_SPEECH_TEXT, "文本朗读"},
  };
  for (const auto& [id, name] : names) QCOMPARE(ReadName(f.Control(id)), QString::fromUtf8(name));
  QCOMPARE(ReadName(f.Control(IDC_CONNECT)), QStringLiteral("开始连接(L)"));
}

void DeskAccessTest::newStatusLineScrollsIntoView() {
  DeskFixture f;
  f.Open();
  f.CheckNewStatusLineScrollsIntoView(IDC_STATUS_LIST, 40,
                                      [&](const char* line) { f.dlg().AddStatusLine(line); });
}

void DeskAccessTest::longSongTitleWholeOnHover() {
  // Titles as the server sends them (code page 936), one longer than the list is wide.
  const QString longTitle =
      QStringLiteral("第三套全国中小学生广播体操《舞动青春》完整版（含预备节与整理运动）");
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.statusReply = {EntriesReply(0, {Cp936(QStringLiteral("国歌")), Cp936(longTitle)})};
  peer.SetScript(script);
  DeskFixture f;
  f.Open();
  f.ConnectTo(peer);
  QCOMPARE(f.SongList(), (QStringList{QStringLiteral("国歌"), longTitle}));
  auto* view = f.ControlAs<QAbstractItemView>(IDC_SONG_LIST);
  const QModelIndex shortRow = view->model()->index(0, 0);
  const QModelIndex longRow = view->model()->index(1, 0);
  QCOMPARE(TipAt(view->viewport(), view->visualRect(shortRow).center()), QString());
  QCOMPARE(TipAt(view->viewport(), view->visualRect(longRow).center()),
           Qt::convertFromPlainText(longTitle, Qt::WhiteSpaceNoWrap));
}

QTEST_MAIN(DeskAccessTest)
#include "deskcue_access_test.moc"
