// Remote.ini as the dialog shows it, the sample file built next to the
// program, the dialog's layout and its resources.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include "commands/status_lines.h"
#include "deskcue/about_dlg.h"
#include "deskcue/desk_resources.h"
#include "deskcue/resource.h"
#include "platform/ui/dialog_template.h"
#include "tests/deskcue/desk_fixture.h"

namespace {
// Builds the names the track lists have without a settings file: for "常用曲目" these are 常用曲目1 to
// 常用曲目5.
QStringList Numbered(const QString& stem) {
  QStringList list;
  for (int i = 1; i <= 5; ++i) list << stem + QString::number(i);
  return list;
}
// Returns what the combo box shows on its face, which need not be its first entry; see
// firstEmptyAddressIsListedButNotShown().
QString ComboText(DeskFixture& f, int id) { return f.ControlAs<QComboBox>(id)->currentText(); }
}  // namespace

class DeskSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void missingFileKeepsBuiltIns();
  void fileFillsTheDialog();
  void utf8FileIsReadAndSaidOnce_data();
  void utf8FileIsReadAndSaidOnce();
  void sampleFileBuiltNextToTheProgram();
  void firstEmptyAddressIsListedButNotShown();
  void templateReadsBack();
  void controlsDoNotOverlapAndTextsFit();
  void startState();
  void recordingControlStartsMixer();
  void takeThatCannotBeWrittenIsNotOffered();
  void screenshots();
};

void DeskSettingsTest::missingFileKeepsBuiltIns() {
  DeskFixture f;
  f.Open();
  QCOMPARE(f.ComboEntries(IDC_SERVER_COMBO), QStringList{"127.0.0.1"});
  QCOMPARE(ComboText(f, IDC_SERVER_COMBO), QStringLiteral("127.0.0.1"));
  QCOMPARE(f.ComboEntries(IDC_SCHEDULE_COMBO),
           (QStringList{"晴天作息表", "雨天作息表", "临时作息表", "停止作息表", "播放作息表"}));
  QCOMPARE(f.ComboEntries(IDC_COMMON_TRACK_COMBO), Numbered(QStringLiteral("常用曲目")));
  QCOMPARE(f.ComboEntries(IDC_LIST_TRACK_COMBO), Numbered(QStringLiteral("列表曲目")));
  QCOMPARE(ComboText(f, IDC_COMMON_TRACK_COMBO), QStringLiteral("常用曲目1"));
  QCOMPARE(f.dlg().ServerPort(), 1580);
  QVERIFY(!f.dlg().IsTimerRunning(1));
  QVERIFY(f.Control(IDC_REFRESH)->isEnabled());
  // The folder given is the program folder, and the current directory.
  QCOMPARE(QDir::current().canonicalPath(), QDir(f.folder()).canonicalPath());
  QVERIFY(f.m_boxes.empty());
  // 自动刷新 refreshes every 3 s.
  f.Click(IDC_AUTO_REFRESH);
  QCOMPARE(f.dlg().TimerPeriod(1), 3000);
}

void DeskSettingsTest::fileFillsTheDialog() {
  DeskFixture f;
  f.WriteIni(
      QStringLiteral("# 学校广播\r\n"
                     "服务器地址=192.168.1.20\r\n"
                     "服务器地址=bell.school.example\r\n"
                     "端口=1600\r\n"
                     "常用曲目=上课铃\r\n"
                     "常用曲目=下课铃\r\n"
                     "常用曲目=眼保健操\r\n"
                     "列表曲目:广播操\r\n"
                     "自动刷新=开   \r\n"
                     "刷新时间=20000\r\n"));
  f.Open();
  QCOMPARE(f.ComboEntries(IDC_SERVER_COMBO), (QStringList{"192.168.1.20", "bell.school.example"}));
  QCOMPARE(ComboText(f, IDC_SERVER_COMBO), QStringLiteral("192.168.1.20"));
  QCOMPARE(f.ComboEntries(IDC_COMMON_TRACK_COMBO), (QStringList{"上课铃", "下课铃", "眼保健操"}));
  QCOMPARE(ComboText(f, IDC_COMMON_TRACK_COMBO), QStringLiteral("上课铃"));
  QCOMPARE(f.ComboEntries(IDC_LIST_TRACK_COMBO), QStringList{"广播操"});
  QCOMPARE(f.ComboEntries(IDC_SCHEDULE_COMBO).size(), 5);  // untouched
  QCOMPARE(f.dlg().ServerPort(), 1600);
  QVERIFY(f.ControlAs<QAbstractButton>(IDC_AUTO_REFRESH)->isChecked());
  QVERIFY(f.dlg().IsTimerRunning(1));
  QCOMPARE(f.dlg().TimerPeriod(1), 10000);
  QVERIFY(!f.Control(IDC_REFRESH)->isEnabled());
}

// A Remote.ini saved in UTF-8 (an editor on Linux) is read as such, and the
// status list says so once; one in code page 936 adds no line.
void DeskSettingsTest::utf8FileIsReadAndSaidOnce_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<bool>("utf8");
  const QString text =
      QStringLiteral("服务器地址=192.0.2.30\n常用曲目=上课铃\n常用曲目=眼保健操\n");
  QTest::newRow("GBK") << QByteArray::fromStdString(Cp936(text)) << false;
  QTest::newRow("UTF-8") << text.toUtf8() << true;
  QTest::newRow("UTF-8 with a BOM") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << true;
}

void DeskSettingsTest::utf8FileIsReadAndSaidOnce() {
  QFETCH(QByteArray, bytes);
  QFETCH(bool, utf8);
  DeskFixture f;
  f.WriteIniBytes(bytes.toStdString());
  f.Open();
  QCOMPARE(ComboText(f, IDC_SERVER_COMBO), QStringLiteral("192.0.2.30"));
  QCOMPARE(f.ComboEntries(IDC_COMMON_TRACK_COMBO), (QStringList{"上课铃", "眼保健操"}));
  QCOMPARE(f.StatusLines(), utf8 ? QStringList{QString::fromUtf8(status_lines::kSettingsReadAsUtf8)}
                                 : QStringList{});
}

void DeskSettingsTest::sampleFileBuiltNextToTheProgram() {
  QFile sample(QStringLiteral(DESKCUE_SAMPLE_INI));
  QVERIFY2(sample.open(QIODevice::ReadOnly), DESKCUE_SAMPLE_INI);
  const QByteArray bytes = sample.readAll();
  QVERIFY(bytes.contains(QByteArray::fromStdString(Cp936(QStringLiteral("常用曲目=上课铃")))));
  DeskFixture f;
  f.WriteIniBytes(bytes.toStdString());
  f.Open();
  QCOMPARE(ComboText(f, IDC_SERVER_COMBO), QStringLiteral("127.0.0.1"));
  QCOMPARE(f.dlg().ServerPort(), 1580);
  QVERIFY(f.ComboEntries(IDC_COMMON_TRACK_COMBO).startsWith(QStringLiteral("上课铃")));
  QVERIFY(f.ComboEntries(IDC_COMMON_TRACK_COMBO).contains(QStringLiteral("国歌")));
  QVERIFY(!f.dlg().IsTimerRunning(1));
  f.Click(IDC_AUTO_REFRESH);
  QCOMPARE(f.dlg().TimerPeriod(1), 3000);
}

void DeskSettingsTest::firstEmptyAddressIsListedButNotShown() {
  DeskFixture f;
  f.WriteIni(QStringLiteral("服务器地址=\n服务器地址=10.0.0.9\n"));
  f.Open();
  QCOMPARE(f.ComboEntries(IDC_SERVER_COMBO), (QStringList{"", "10.0.0.9"}));
  QCOMPARE(ComboText(f, IDC_SERVER_COMBO), QStringLiteral("10.0.0.9"));
  QCOMPARE(f.ComboEntries(IDC_COMMON_TRACK_COMBO), QStringList{});
}

void DeskSettingsTest::templateReadsBack() {
  // No dialog is opened here, so the test registers the templates itself before looking them up.
  RegisterDeskResources();
  for (int id : {IDD_DESKREMOTE_DIALOG, IDD_ABOUTBOX}) {
    const std::vector<uint8_t>* bytes = FindDialogTemplate(id);
    QVERIFY(bytes);
    const std::optional<DialogSpec> tmpl = ParseDialogTemplate(*bytes);
    QVERIFY(tmpl);
    // The registered bytes are parsed back and compared with the table for the same dialog. A
    // template that is not found or does not parse fails in the checks above, before it is
    // dereferenced.
    const DialogSpec& table = id == IDD_ABOUTBOX ? AboutDialogSpec() : MainDialogSpec();
    QCOMPARE(tmpl->caption, table.caption);
    QCOMPARE(tmpl->items.size(), table.items.size());
  }
  // The link state tests build their expected captions from this same text, so a new caption has
  // to be changed there as well.
  QCOMPARE(MainDialogSpec().caption, std::string("Chimewell－远程控制 2.1"));
  QCOMPARE(MainDialogSpec().cx, 471);
  QCOMPARE(MainDialogSpec().cy, 320);
}

void DeskSettingsTest::controlsDoNotOverlapAndTextsFit() {
  DeskFixture f;
  f.Open();
  QDialog* dialog = f.dlg().dialog();
  // Every control with an id lies inside the dialog and overlaps no other
  // (the song list's and the status list's neighbours included).
  QList<QWidget*> controls;
  // Only items with a positive id can be fetched through Control(); the others are left out of the
  // overlap check.
  for (const DialogItem& item : MainDialogSpec().items)
    if (item.id > 0) controls << f.Control(item.id);
  for (QWidget* w : controls) {
    // geometry() is in the parent's coordinates, so comparing it with the dialog's rect() relies
    // on the controls being direct children of the dialog.
    QVERIFY2(dialog->rect().contains(w->geometry()), qPrintable(w->objectName()));
    for (QWidget* other : controls) {
      if (other == w) continue;
      // A combo's template height is its drop-down list; its face is what shows.
      QVERIFY2(!w->geometry().intersects(other->geometry()),
               qPrintable(w->objectName() + " / " + other->objectName()));
    }
  }
  // Button, check box and label texts fit their controls.
  for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
    // The ampersand only marks the shortcut key and is not drawn, so it must not count towards the
    // width. Four pixels are kept free for the button's edge.
    const QString text = button->text().remove('&');
    const int need = QFontMetrics(button->font()).horizontalAdvance(text);
    QVERIFY2(need <= button->width() - 4, qPrintable(text));
  }
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    const int need = QFontMetrics(label->font()).horizontalAdvance(label->text());
    QVERIFY2(need <= label->width(), qPrintable(label->text()));
  }
}

void DeskSettingsTest::startState() {
  DeskFixture f;
  f.Open();
  QVERIFY(f.Control(IDC_UPLOAD_PROGRESS)->isHidden());
  QVERIFY(f.Control(IDC_START_RECORDING)->isEnabled());
  QVERIFY(!f.Control(IDC_STOP_RECORDING)->isEnabled());
  // The template's caption, and the link's state after it.
  QCOMPARE(f.dlg().dialog()->windowTitle(), QStringLiteral("Chimewell－远程控制 2.1 - 未连接"));
  QVERIFY(!f.dlg().dialog()->windowIcon().isNull());
  // The icon is drawn when a size is asked for: every size shows the bell.
  const QIcon icon = f.dlg().dialog()->windowIcon();
  QCOMPARE(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
  for (int size : {16, 32, 48}) {
    const QImage image = icon.pixmap(size).toImage();
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.pixelColor(size / 2, size / 2).alpha() > 0);  // the bell's body
    QCOMPARE(image.pixelColor(0, size - 1).alpha(), 0);         // a corner stays clear
  }
  QCOMPARE(f.dlg().GetDlgItemText(IDC_SPEECH_TEXT),
           QStringLiteral("语音合成朗读，请在此框中输入将要朗读的文本内容。"));
  // The recording buttons swap, and stopping puts the recording into IDC_FILE_NAME.
  f.Click(IDC_START_RECORDING);
  QVERIFY(!f.Control(IDC_START_RECORDING)->isEnabled());
  QVERIFY(f.Control(IDC_STOP_RECORDING)->isEnabled());
  f.Click(IDC_STOP_RECORDING);
  QVERIFY(f.Control(IDC_START_RECORDING)->isEnabled());
  QVERIFY(!f.Control(IDC_STOP_RECORDING)->isEnabled());
  QCOMPARE(f.Control(IDC_FILE_NAME)->property("text").toString(),
           f.folder() + QStringLiteral("录音.mp3"));
  QVERIFY(f.m_boxes.empty());
}

void DeskSettingsTest::takeThatCannotBeWrittenIsNotOffered() {
  DeskFixture f;
  f.Open();
  const QString take = f.folder() + QStringLiteral("录音.mp3");
  f.Click(IDC_START_RECORDING);
  f.Click(IDC_STOP_RECORDING);
  QCOMPARE(f.dlg().GetDlgItemText(IDC_FILE_NAME), take);
  // The device closes within a second of the stop.
  QTRY_COMPARE(f.dlg().Recorder().GetStatus(), int(CWaveRecorder::StatusReady));
  // The next take cannot replace the file (a folder stands in its way): the
  // recorder says so, and the box is left empty rather than offering a path
  // that holds no recording of this take.
  QVERIFY(QFile::remove(take));
  QVERIFY(QDir().mkdir(take));
  f.Click(IDC_START_RECORDING);
  f.Click(IDC_STOP_RECORDING);
  QCOMPARE(f.m_boxes.size(), size_t(1));
  QCOMPARE(f.m_boxes[0].text, QStringLiteral("Error creating file %1").arg(take));
  QCOMPARE(f.Control(IDC_FILE_NAME)->property("text").toString(), QString());
}

void DeskSettingsTest::recordingControlStartsMixer() {
  // A stand-in pavucontrol on the PATH notes how it was started.
  QTemporaryDir bin;
  const QString note = bin.path() + "/started";
  QFile script(bin.path() + "/pavucontrol");
  QVERIFY(script.open(QIODevice::WriteOnly));
  // The script writes its arguments into the note file. The single quotes keep a path with blanks
  // in one piece.
  script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(note).toUtf8());
  // Closing writes out the buffered text, and Linux refuses to execute a file that is still open
  // for writing.
  script.close();
  script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
  const QByteArray oldPath = qgetenv("PATH");
  // Put in front, the folder wins over an installed pavucontrol, and the rest of the old PATH
  // stays usable.
  qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
  DeskFixture f;
  f.Open();
  f.Click(IDC_RECORDING_CONTROL);
  // Restored at once for the tests that follow; the program therefore has to be looked up during
  // the click itself.
  qputenv("PATH", oldPath);
  // Gives an empty array until the note exists. The script runs in a process of its own, so the
  // result is polled rather than read once. trimmed() removes the line end that echo adds.
  auto startedWith = [&note] {
    QFile started(note);
    return started.open(QIODevice::ReadOnly) ? started.readAll().trimmed() : QByteArray();
  };
  QTRY_COMPARE_WITH_TIMEOUT(startedWith(), QByteArray("--tab=2"), 5000);
  QVERIFY(f.StatusLines().isEmpty() && f.m_boxes.empty());
}

// With DESKCUE_SCREENSHOT_DIR set, saves pictures of the main dialog (with
// the sample settings) and of the About box there, for looking at.
void DeskSettingsTest::screenshots() {
  const QString dir = qEnvironmentVariable("DESKCUE_SCREENSHOT_DIR");
  if (dir.isEmpty()) QSKIP("DESKCUE_SCREENSHOT_DIR not set");
  QFile sample(QStringLiteral(DESKCUE_SAMPLE_INI));
  QVERIFY(sample.open(QIODevice::ReadOnly));
  DeskFixture f;
  f.WriteIniBytes(sample.readAll().toStdString());
  f.Open();
  f.ListBox(IDC_STATUS_LIST).InsertString(0, QStringLiteral("远程连接成功!"));
  f.SongBox().AddString(QStringLiteral("国歌"));
  f.SongBox().AddString(QStringLiteral("运动员进行曲"));
  f.dlg().SetDlgItemText(IDC_NOW_PLAYING, QStringLiteral("上课铃声"));
  QVERIFY(f.dlg().dialog()->grab().save(dir + "/deskcue-main.png"));
  CAboutDlg about;
  about.Create();
  about.dialog()->show();
  QVERIFY(about.dialog()->grab().save(dir + "/deskcue-about.png"));
}

QTEST_MAIN(DeskSettingsTest)
#include "deskcue_settings_test.moc"
