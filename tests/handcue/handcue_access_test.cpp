// What the handheld dialog offers a screen reader (every control named,
// read through Qt's accessibility interface) and a status list whose
// newest line is always in view.
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include "handcue/resource.h"
#include "tests/handcue/hand_fixture.h"

// As this Q_OBJECT class is defined in a .cpp file, its moc output is included at the end; without
// that the test would not link.
class HandAccessTest : public QObject {
  Q_OBJECT

 private slots:
  void everyControlHasAName_data();
  void everyControlHasAName();
  void newStatusLineScrollsIntoView();
};

// Each row runs the test of the same name once, with QFETCH picking up its column.
void HandAccessTest::everyControlHasAName_data() {
  QTest::addColumn<bool>("landscape");
  QTest::newRow("portrait") << false;
  QTest::newRow("landscape") << true;
}

void HandAccessTest::everyControlHasAName() {
  QFETCH(bool, landscape);
  HandFixture f;
  f.Open();
  if (landscape) {
    f.dlg().dialog()->resize(320, 240);
    QTest::qWait(20);
  }
  QVERIFY(f.CheckEveryControlNamed() >= 20);
  const std::pair<int, const char*> names[] = {
      {IDC_SERVER_COMBO, "连接到"},
      {IDC_SCHEDULE_COMBO, "作息表"},
      {IDC_COMMON_TRACK_COMBO, "常用曲目"},
      {IDC_LIST_TRACK_COMBO, "列表曲目"},
      {IDC_STATUS_LIST, "状态信息"},
      {IDC_SPEECH_TEXT, "文本朗读"},
      {IDC_CONNECT, "登录"},
  };
  for (const auto& [id, name] : names) QCOMPARE(ReadName(f.Control(id)), QString::fromUtf8(name));
}

void HandAccessTest::newStatusLineScrollsIntoView() {
  HandFixture f;
  f.Open();
  // The fixture does the checking and adds lines through this callback, so they take the dialog's
  // own path.
  f.CheckNewStatusLineScrollsIntoView(IDC_STATUS_LIST, 30,
                                      [&](const char* line) { f.dlg().AddStatusLine(line); });
}

QTEST_MAIN(HandAccessTest)
#include "handcue_access_test.moc"
