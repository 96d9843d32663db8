// Remote.ini as the handheld dialog shows it (files in code page 936 written
// by the test), the built-in lists, the program folder and the templates.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>

#include "commands/status_lines.h"
#include "handcue/hand_resources.h"
#include "handcue/resource.h"
#include "platform/ui/dialog_template.h"
#include "tests/handcue/hand_fixture.h"

namespace {
// The order counts: the tests compare the combo's entries with the whole list, and the second
// entry, 雨天作息表, is the one selected after opening.
const QStringList kSchedules{"晴天作息表", "雨天作息表", "临时作息表", "停止作息表", "播放作息表"};
}  // namespace

// Each test, and each row of a data-driven one, builds its own HandFixture, so no Remote.ini or
// dialog state carries over. A test that needs a file writes it before Open(), and the checks then
// read the opened dialog. Qt Test pairs a slot ending in _data with the slot of the same name and
// runs that slot once per row.
class HandSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void missingFileKeepsBuiltIns();
  void fileFillsTheDialog_data();
  void fileFillsTheDialog();
  void utf8FileIsReadAndSaidOnce_data();
  void utf8FileIsReadAndSaidOnce();
  void longLineIsReadInPieces();
  void folderIsLikeAMissingFile();
  void sampleFileNextToTheProgram();
  void programFolderOfTheRunningProgram();
  void templates();
  void windowIsTheScreenAndControlsFitIt();
};

// With no Remote.ini the dialog opens quietly: neither a status line nor a message box mentions
// the missing file.
void HandSettingsTest::missingFileKeepsBuiltIns() {
  HandFixture f;
  f.Open();
  QCOMPARE(f.ComboEntries(IDC_SERVER_COMBO), QStringList{kBuiltInServerAddress});
  // The entry in the list and the text in the edit field come from two constants, so each is
  // checked against its own.
  QCOMPARE(f.ComboText(IDC_SERVER_COMBO), QString::fromUtf8(kDefaultServerAddress));
  QCOMPARE(f.ComboEntries(IDC_SCHEDULE_COMBO), kSchedules);
  QCOMPARE(f.ComboText(IDC_SCHEDULE_COMBO), QStringLiteral("雨天作息表"));
  QCOMPARE(
      f.ComboEntries(IDC_COMMON_TRACK_COMBO),
      (QStringList{"上课铃", "上课铃2", "下课铃", "眼保健操", "国歌", "其它1", "其它2", "其它3"}));
  QCOMPARE(f.ComboText(IDC_COMMON_TRACK_COMBO), QStringLiteral("上课铃"));
  QCOMPARE(f.ComboEntries(IDC_LIST_TRACK_COMBO),
           (QStringList{"广播操", "升旗音乐", "早间音乐", "午间音乐", "放学音乐", "起床音乐",
                        "其它1", "其它2", "其它3"}));
  QCOMPARE(f.ComboText(IDC_LIST_TRACK_COMBO), QStringLiteral("广播操"));
  QCOMPARE(f.ControlAs<QPlainTextEdit>(IDC_SPEECH_TEXT)->toPlainText(),
           QStringLiteral("语音合成朗读，请在此框中输入将要朗读的文本内容。"));
  QCOMPARE(f.dlg().ServerPort(), 1580);
  // ProgramFolder() has no slash at its end while the fixture's folder() has one, hence the added
  // '/'.
  QCOMPARE(f.dlg().ProgramFolder() + '/', f.folder());
  QVERIFY(f.StatusLines().isEmpty());
  QVERIFY(f.m_boxes.empty());
}

void HandSettingsTest::fileFillsTheDialog_data() {
  QTest::addColumn<QString>("file");  // UTF-8, written in code page 936
  QTest::addColumn<QStringList>("servers");
  QTest::addColumn<QString>("address");
  QTest::addColumn<int>("port");
  QTest::addColumn<QStringList>("common");
  QTest::addColumn<QStringList>("list");
  QTest::newRow("example") << "服务器地址=192.0.2.10\n服务器地址=192.0.2.20\n端口=1580\n"
                              "常用曲目=上课铃\n常用曲目=下课铃\n列表曲目=广播操\n"
                           << QStringList{"192.0.2.10", "192.0.2.20"} << "192.0.2.10" << 1580
                           << QStringList{"上课铃", "下课铃"} << QStringList{"广播操"};
  // An existing file replaces the built-in lists even when it has no entries, so the combos end up
  // empty. The port keeps 1580 because no line sets it.
  QTest::newRow("empty file") << "" << QStringList{} << "" << 1580 << QStringList{}
                              << QStringList{};
  // The empty address stays in the list as an entry, but the edit field shows the first one with
  // text, here the second.
  QTest::newRow("first address empty")
      << "服务器地址=\n服务器地址=10.0.0.1\n"
      << QStringList{"", "10.0.0.1"} << "10.0.0.1" << 1580 << QStringList{} << QStringList{};
  // 1700 replaces 1600; then 0, -5 and abc are each refused and leave 1700 standing.
  QTest::newRow("last valid port wins")
      << "端口=1600\n端口=1700\n端口=0\n端口=-5\n端口=abc\n"
      << QStringList{} << "" << 1700 << QStringList{} << QStringList{};
  QTest::newRow("any separator byte")
      << "端口:1581\n"
      << QStringList{} << "" << 1581 << QStringList{} << QStringList{};
  // The byte right after the key counts as the separator, whatever it is. Here that is the space,
  // so the value is "= 1582", which is no number, and the port stays 1580.
  QTest::newRow("space before the separator")
      << "端口 = 1582\n"
      << QStringList{} << "" << 1580 << QStringList{} << QStringList{};
  // Nothing is trimmed at the front of a value: the space reaches both the list and the edit
  // field.
  QTest::newRow("space after the separator")
      << "服务器地址= 10.0.0.2\n"
      << QStringList{" 10.0.0.2"} << " 10.0.0.2" << 1580 << QStringList{} << QStringList{};
  QTest::newRow("trailing spaces go, tabs stay")
      << "常用曲目=上课铃   \n常用曲目=下课铃\t\n"
      << QStringList{} << "" << 1580 << QStringList{"上课铃", "下课铃\t"} << QStringList{};
  // A track key with nothing after it still adds an entry, an empty one; a port key without a
  // value changes nothing.
  QTest::newRow("key alone") << "常用曲目\n端口\n"
                             << QStringList{} << "" << 1580 << QStringList{""} << QStringList{};
  QTest::newRow("CR LF") << "服务器地址=10.0.0.3\r\n端口=1590\r\n列表曲目=升旗音乐\r\n"
                         << QStringList{"10.0.0.3"} << "10.0.0.3" << 1590 << QStringList{}
                         << QStringList{"升旗音乐"};
  // A key counts only at the very start of a line: the space before 端口 makes that line an unknown
  // one, so 1599 is not taken.
  QTest::newRow("desktop keys and others passed over")
      << "自动刷新=开\n刷新时间=5000\n; 注释\n 端口=1599\n列表曲目=午间音乐\n"
      << QStringList{} << "" << 1580 << QStringList{} << QStringList{"午间音乐"};
}

void HandSettingsTest::fileFillsTheDialog() {
  QFETCH(QString, file);
  QFETCH(QStringList, servers);
  QFETCH(QString, address);
  QFETCH(int, port);
  QFETCH(QStringList, common);
  QFETCH(QStringList, list);
  HandFixture f;
  f.WriteIni(file);
  f.Open();
  QCOMPARE(f.ComboEntries(IDC_SERVER_COMBO), servers);
  QCOMPARE(f.ComboText(IDC_SERVER_COMBO), address);
  QCOMPARE(f.dlg().ServerPort(), port);
  QCOMPARE(f.ComboEntries(IDC_COMMON_TRACK_COMBO), common);
  QCOMPARE(f.ComboEntries(IDC_LIST_TRACK_COMBO), list);
  // The schedule list is not the file's; the track combos select their first entry.
  QCOMPARE(f.ComboEntries(IDC_SCHEDULE_COMBO), kSchedules);
  // An empty combo box has no current entry, which Qt reports as -1.
  QCOMPARE(f.ControlAs<QComboBox>(IDC_COMMON_TRACK_COMBO)->currentIndex(),
           common.isEmpty() ? -1 : 0);
}

// A Remote.ini saved in UTF-8 (an editor on Linux) is read as such, and the
// status list says so once; one in code page 936 adds no line.
void HandSettingsTest::utf8FileIsReadAndSaidOnce_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<bool>("utf8");
  const QString text =
      QStringLiteral("服务器地址=192.0.2.30\n常用曲目=上课铃\n常用曲目=眼保健操\n");
  QTest::newRow("GBK") << QByteArray::fromStdString(Cp936(text)) << false;
  QTest::newRow("UTF-8") << text.toUtf8() << true;
  // The address is on the first line, right behind the BOM, so a BOM left in the text would spoil
  // that key and lose the address.
  QTest::newRow("UTF-8 with a BOM") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << true;
}

void HandSettingsTest::utf8FileIsReadAndSaidOnce() {
  QFETCH(QByteArray, bytes);
  QFETCH(bool, utf8);
  HandFixture f;
  f.WriteIniBytes(bytes.toStdString());
  f.Open();
  QCOMPARE(f.ComboText(IDC_SERVER_COMBO), QStringLiteral("192.0.2.30"));
  QCOMPARE(f.ComboEntries(IDC_COMMON_TRACK_COMBO), (QStringList{"上课铃", "眼保健操"}));
  // Comparing the whole list catches a missing line, a repeated one and any other line alike.
  QCOMPARE(f.StatusLines(), utf8 ? QStringList{QString::fromUtf8(status_lines::kSettingsReadAsUtf8)}
                                 : QStringList{});
}

void HandSettingsTest::longLineIsReadInPieces() {
  // 600 letters: an entry of the first 490, the rest is a line of its own
  // that begins with no key. A file saved as UTF-8 has other key bytes.
  HandFixture f;
  // The key takes 8 bytes in code page 936 and the separator one, so 9 + 490 letters make a first
  // piece of 499 bytes. The remaining 110 letters are passed over. The last line's key is not in
  // code page 936 like the first, so its 1600 is not taken.
  f.WriteIniBytes(Cp936(QStringLiteral("列表曲目=")) + std::string(600, 'a') + "\n" +
                  "\xE7\xAB\xAF\xE5\x8F\xA3=1600\n");
  f.Open();
  QCOMPARE(f.ComboEntries(IDC_LIST_TRACK_COMBO), QStringList{QString(490, 'a')});
  QCOMPARE(f.dlg().ServerPort(), 1580);
}

// The name exists but cannot be read as a file. The built-in lists must remain, 8 common tracks,
// not the empty lists that an empty file gives.
void HandSettingsTest::folderIsLikeAMissingFile() {
  HandFixture f;
  QVERIFY(QDir(f.folder()).mkdir("Remote.ini"));
  f.Open();
  QCOMPARE(f.ComboEntries(IDC_SERVER_COMBO), QStringList{kBuiltInServerAddress});
  QCOMPARE(f.ComboEntries(IDC_COMMON_TRACK_COMBO).size(), 8);
}

void HandSettingsTest::sampleFileNextToTheProgram() {
  QFile sample(QStringLiteral(HANDCUE_SAMPLE_INI));
  QVERIFY(sample.open(QIODevice::ReadOnly));
  HandFixture f;
  // The bytes go over unchanged, so the sample's own encoding is tested along with its entries.
  f.WriteIniBytes(sample.readAll().toStdString());
  f.Open();
  QCOMPARE(f.ComboText(IDC_SERVER_COMBO), QStringLiteral("127.0.0.1"));
  QCOMPARE(f.dlg().ServerPort(), 1580);
  QVERIFY(f.ComboEntries(IDC_COMMON_TRACK_COMBO).contains(QStringLiteral("眼保健操")));
  QVERIFY(f.ComboEntries(IDC_LIST_TRACK_COMBO).contains(QStringLiteral("广播操")));
}

void HandSettingsTest::programFolderOfTheRunningProgram() {
  // Made without the fixture, so the folder is the one the dialog finds by itself.
  CRemoteDlg dlg;
  dlg.Create();
  QCOMPARE(dlg.ProgramFolder(), QCoreApplication::applicationDirPath());
  QVERIFY(!dlg.ProgramFolder().endsWith('/'));
}

void HandSettingsTest::templates() {
  // Registration comes before the lookups below, whose results are dereferenced at once.
  RegisterHandResources();
  const std::optional<DialogSpec> main =
      ParseDialogTemplate(*FindDialogTemplate(IDD_REMOTE_DIALOG));
  QVERIFY(main);
  QCOMPARE(QString::fromStdString(main->caption), QStringLiteral("TOLQ-远程控制"));
  QCOMPARE(main->cx, 163);
  QCOMPARE(main->cy, 181);
  QCOMPARE(QString::fromStdString(main->font), QStringLiteral("宋体"));
  QCOMPARE(main->pointSize, 9);
  QList<int> ids;
  for (const DialogItem& item : main->items) ids << item.id;
  // The ids are compared in template order, which the relayout tests also take as the tab order.
  QCOMPARE(ids, (QList<int>{1013, 1001, 1000, 1002, 1003, 1009, 1008, 1010, 1012,
                            1004, 1005, 1006, 1007, 1029, 1011, 1031, 1032, 1030,
                            1016, 1015, 1014, 1036, 1037, 1017, 1026, 1018}));
  const std::optional<DialogSpec> wide =
      ParseDialogTemplate(*FindDialogTemplate(IDD_REMOTE_DIALOG_WIDE));
  QVERIFY(wide);
  QCOMPARE(QString::fromStdString(wide->caption), QStringLiteral("Remote"));
  QCOMPARE(wide->cx, 210);
  QCOMPARE(wide->cy, 129);
  QCOMPARE(QString::fromStdString(wide->font), QStringLiteral("MS Shell Dlg"));
  // QCOMPARE leaves the test on a mismatch, so items[0] is read only when there is an item.
  QCOMPARE(wide->items.size(), size_t(1));
  QCOMPARE(wide->items[0].id, 200);
  QCOMPARE(wide->items[0].cls, ControlClass::Static);
  QCOMPARE(LoadResString(IDP_SOCKETS_INIT_FAILED), QStringLiteral("Windows 套接字初始化失败。"));
}

void HandSettingsTest::windowIsTheScreenAndControlsFitIt() {
  HandFixture f;
  f.Open();
  const QRect screen(0, 0, kScreenWidth, kScreenHeight);
  QCOMPARE(f.dlg().dialog()->size(), screen.size());
  for (const DialogItem& item : MainDialogSpec().items) {
    QWidget* w = f.Control(item.id);
    QVERIFY(w);
    QVERIFY2(screen.contains(w->geometry()), qPrintable(QString::number(item.id)));
    // Only buttons have their text measured: it must be no wider than the button, with no
    // allowance for a frame. Other controls just have to lie wholly on the screen.
    if (auto* button = qobject_cast<QAbstractButton*>(w))
      QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= w->width(),
               qPrintable(button->text()));
  }
}

// The dialogs are widgets and need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(HandSettingsTest)
#include "handcue_settings_test.moc"
