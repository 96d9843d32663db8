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

namespace {
// The name a screen reader reads for `w`: a combo box by the label Qt
// relates to it (on Linux Qt gives a combo box's value as its name), any
// other control by its name; without a closing colon.
QString ReadName(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  if (!iface) return {};
  const auto labels = iface->relations(QAccessible::Label);
  QString name;
  if (qobject_cast<QComboBox*>(w))
    name = labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
  else
    name = iface->text(QAccessible::Name);
  while (name.endsWith(u':') || name.endsWith(u'：')) name.chop(1);
  return name;
}
}  // namespace

class HandAccessTest : public QObject {
  Q_OBJECT

 private slots:
  void everyControlHasAName_data();
  void everyControlHasAName();
  void newStatusLineScrollsIntoView();
};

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
  int named = 0;
  for (QWidget* w : f.dlg().dialog()->findChildren<QWidget*>()) {
    if (!w->objectName().startsWith(QStringLiteral("ctl")) || qobject_cast<QLabel*>(w) ||
        qobject_cast<QGroupBox*>(w))
      continue;
    QVERIFY2(!ReadName(w).isEmpty(), qPrintable(w->objectName()));
    ++named;
  }
  QVERIFY(named >= 20);
  const std::pair<int, const char*> names[] = {
      {IDC_SERVER_COMBO, "连接到"},       {IDC_SCHEDULE_COMBO, "作息表"},
      {IDC_COMMON_TRACK_COMBO, "常用曲目"}, {IDC_LIST_TRACK_COMBO, "列表曲目"},
      {IDC_STATUS_LIST, "状态信息"},       {IDC_SPEECH_TEXT, "文本朗读"},
      {IDC_CONNECT, "登录"},
  };
  for (const auto& [id, name] : names) QCOMPARE(ReadName(f.Control(id)), QString::fromUtf8(name));
}

void HandAccessTest::newStatusLineScrollsIntoView() {
  HandFixture f;
  f.Open();
  for (int i = 0; i < 30; ++i) f.dlg().AddStatusLine("远程连接失败!");
  auto* list = f.ControlAs<QListView>(IDC_STATUS_LIST);
  list->doItemsLayout();
  list->scrollToBottom();
  QVERIFY(list->verticalScrollBar()->value() > 0);
  f.dlg().AddStatusLine("远程连接成功!");
  QCOMPARE(list->verticalScrollBar()->value(), 0);
  QCOMPARE(f.StatusLines().first(), QStringLiteral("远程连接成功!"));
}

QTEST_MAIN(HandAccessTest)
#include "handcue_access_test.moc"
