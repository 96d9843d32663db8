// The recording group as a user meets it on a machine without a sound card
// or a mixer, and where an installed program finds and offers its files:
// the device's message in Chinese, what 录音控制 says when there is nothing
// to start, and the folder 浏览 starts in.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "deskcue/resource.h"
#include "platform/wavein/device_hook.h"
#include "tests/deskcue/desk_fixture.h"

namespace {
// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value)
      : m_name(name), m_set(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (m_set)
      qputenv(m_name, m_old);
    else
      qunsetenv(m_name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* m_name;
  bool m_set;
  QByteArray m_old;
};

// A program in `folder` that writes its arguments into `folder`/<name>.ran.
void FakeProgram(const QString& folder, const QString& name) {
  QFile file(folder + '/' + name);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("#!/bin/sh\necho \"$@\" > \"$0.ran\"\n");
  file.close();
  QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QString ReadRun(const QString& path) {
  for (int i = 0; i < 100 && !QFileInfo::exists(path); ++i) QTest::qWait(20);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll()).trimmed();
}
}  // namespace

class DeskRecordingTest : public QObject {
  Q_OBJECT

 private slots:
  void noSoundDeviceSaysSoInChinese();
  void recordingControlStartsAMixerOrSaysWhatToInstall_data();
  void recordingControlStartsAMixerOrSaysWhatToInstall();
  void installedBrowseStartsInTheRecordingsFolder();
};

// Without a capture device 开始录音 keeps the form WAVEIN:<code>:<text>
// <call> with the system's text in Chinese; the buttons swap all the same.
void DeskRecordingTest::noSoundDeviceSaysSoInChinese() {
  DeskFixture f;
  wavein::UseAlsaDevice("cue_no_such_device");
  f.Open();
  QVERIFY(f.m_boxes.empty());
  f.Click(IDC_START_RECORDING);
  QCOMPARE(f.m_boxes.size(), size_t{1});
  QCOMPARE(f.m_boxes[0].text, QStringLiteral("WAVEIN:6:没有可用的录音设备。 waveInOpen()"));
  QVERIFY(!f.Control(IDC_START_RECORDING)->isEnabled());
  QVERIFY(f.Control(IDC_STOP_RECORDING)->isEnabled());
}

void DeskRecordingTest::recordingControlStartsAMixerOrSaysWhatToInstall_data() {
  QTest::addColumn<QStringList>("installed");  // programs on PATH
  QTest::addColumn<QString>("ran");            // which one ran, with its arguments
  QTest::addColumn<QString>("message");        // a part of the box's text; empty: none
  QTest::newRow("nothing") << QStringList{} << QString() << QStringLiteral("pavucontrol");
  QTest::newRow("nothing: alsa-utils")
      << QStringList{} << QString() << QStringLiteral("alsa-utils");
  QTest::newRow("alsamixer without a terminal")
      << QStringList{"alsamixer"} << QString() << QStringLiteral("xterm");
  QTest::newRow("alsamixer in xterm")
      << QStringList{"alsamixer", "xterm"} << QStringLiteral("xterm: -e %1/alsamixer -V capture")
      << QString();
  QTest::newRow("pavucontrol first") << QStringList{"pavucontrol", "alsamixer", "xterm"}
                                     << QStringLiteral("pavucontrol: --tab=2") << QString();
}

void DeskRecordingTest::recordingControlStartsAMixerOrSaysWhatToInstall() {
  QFETCH(QStringList, installed);
  QFETCH(QString, ran);
  QFETCH(QString, message);
  QTemporaryDir bin;
  for (const QString& program : installed) FakeProgram(bin.path(), program);
  // The fakes run under /bin/sh; nothing else is found.
  ScopedEnv path("PATH", bin.path().toUtf8());
  DeskFixture f;
  f.Open();
  f.Click(IDC_RECORDING_CONTROL);
  if (message.isEmpty()) {
    QVERIFY(f.m_boxes.empty());
    const QString program = ran.section(':', 0, 0);
    QCOMPARE(program + ": " + ReadRun(bin.path() + '/' + program + ".ran"), ran.arg(bin.path()));
  } else {
    QCOMPARE(f.m_boxes.size(), size_t{1});
    QVERIFY2(f.m_boxes[0].text.contains(message), qPrintable(f.m_boxes[0].text));
    QVERIFY(QDir(bin.path()).entryList({"*.ran"}).isEmpty());
  }
  QVERIFY(f.dlg().dialog()->isVisible());
}

// Installed, the program folder cannot take files: the current directory
// is the user's music folder, where 录音.mp3 goes, so the file dialog of
// 浏览 starts there, and the same folder is current again after it.
void DeskRecordingTest::installedBrowseStartsInTheRecordingsFolder() {
  QTemporaryDir home;
  ScopedEnv homeEnv("HOME", home.path().toUtf8());
  const QString recordings = QDir(home.path()).canonicalPath() + "/Music";
  DeskFixture f;
  f.Open(QStringLiteral(DESKCUE_INSTALLED_FOLDER));
  QCOMPARE(QDir::currentPath(), recordings);
  QString startedIn;
  f.dlg().SetChooseFile([&](QWidget*) {
    startedIn = QDir::currentPath();
    QDir::setCurrent(QDir::tempPath());  // a file dialog may move about
    return QString();
  });
  f.Click(IDC_BROWSE);
  QCOMPARE(startedIn, recordings);
  QCOMPARE(QDir::currentPath(), recordings);

  // The recording lands there, and a name typed without a folder is taken
  // from there too.
  f.Click(IDC_START_RECORDING);
  f.Click(IDC_STOP_RECORDING);
  QCOMPARE(f.dlg().GetDlgItemText(IDC_FILE_NAME), recordings + QStringLiteral("/录音.mp3"));
  QTRY_VERIFY(QFileInfo(recordings + QStringLiteral("/录音.mp3")).size() > 0);
  QUrl opened;
  f.dlg().SetOpenDocument([&](const QUrl& url) { opened = url; });
  f.SetEditText(IDC_FILE_NAME, QStringLiteral("录音.mp3"));
  f.Click(IDC_PREVIEW_FILE);
  QCOMPARE(opened.toLocalFile(), recordings + QStringLiteral("/录音.mp3"));
}

QTEST_MAIN(DeskRecordingTest)
#include "deskcue_recording_test.moc"
