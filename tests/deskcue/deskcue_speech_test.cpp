// Announcements: local speech with the placeholders (fixed clock, test
// voice) and the text sent to the server to be read out.
#include <QApplication>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolTip>

#include "commands/status_lines.h"
#include "deskcue/resource.h"
#include "platform/speech/espeak_engine.h"
#include "platform/speech/speech_voice.h"
#include "tests/deskcue/desk_fixture.h"

using namespace status_lines;

namespace {

// Drives the dialog through its controls and checks what leaves it: the text and flags handed to a
// recording voice, or the bytes a peer receives. Tests that record speech build the fixture, then
// the factory, open the dialog and set a clock where the text depends on it. A voice is made
// through the installed factory, and its calls land in the factory's own list, which the test then
// reads. The server tests leave the voice out and compare messages and status lines instead.
struct SpeakCall {
  std::u16string text;
  unsigned flags;
};

// A voice that records what it is asked to say.
class TestVoice : public ISpeechVoice {
 public:
  // The list is borrowed from the VoiceFactory that made the voice, so Speak must not be called
  // once that factory is gone.
  explicit TestVoice(std::vector<SpeakCall>* calls) : m_calls(calls) {}
  bool Speak(const std::u16string& text, unsigned flags) override {
    m_calls->push_back({text, flags});
    return true;
  }

 private:
  std::vector<SpeakCall>* m_calls;
};

// Installs a factory for the test's life (declared after the fixture, whose
// silent voice it replaces); the first `failures` calls give nullptr.
struct VoiceFactory {
  std::vector<SpeakCall> calls;
  // Counts attempts, including those that give nullptr.
  int made = 0;
  int failures = 0;
  VoiceFactory() {
    // The lambda holds this, so the object must stay where it was built; the destructor takes the
    // lambda out before calls goes away.
    SetSpeechVoiceFactory([this]() -> std::unique_ptr<ISpeechVoice> {
      ++made;
      if (failures > 0) {
        --failures;
        return nullptr;
      }
      return std::make_unique<TestVoice>(&calls);
    });
  }
  ~VoiceFactory() { SetSpeechVoiceFactory(nullptr); }
};

QString Spoken(const SpeakCall& call) { return QString::fromStdU16String(call.text); }
}  // namespace

class DeskSpeechTest : public QObject {
  Q_OBJECT

 private slots:
  // First: it needs espeak-ng not yet loaded in this process.
  void missingEngineLibrary();
  // Qt Test runs the slots in the order declared and calls a _data slot first to fill the table
  // for its namesake, which then runs once for each row.
  void placeholders_data();
  void placeholders();
  void oneReadingOfTheClock();
  void previewTipIsWhatWouldBeSpokenNow_data();
  void previewTipIsWhatWouldBeSpokenNow();
  void speakCutsOffAndEmptyStops();
  void voiceCreationFailsThenRetries();
  void readText_data();
  void readText();
  void readTextRefused_data();
  void readTextRefused();
};

void DeskSpeechTest::placeholders_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QDateTime>("now");
  QTest::addColumn<QString>("spoken");
  const QDate sunday(2009, 12, 27);
  // A minute below ten gets 零 before its digit, zero included, while the hour is never padded:
  // 8:05 gives 8点零5分, 9:10 gives 9点10分.
  QTest::newRow("8:05") << "{时间}" << QDateTime(sunday, QTime(8, 5)) << "8点零5分";
  QTest::newRow("8:00") << "{时间}" << QDateTime(sunday, QTime(8, 0)) << "8点零0分";
  QTest::newRow("14:30") << "{时间}" << QDateTime(sunday, QTime(14, 30)) << "14点30分";
  QTest::newRow("0:07") << "{时间}" << QDateTime(sunday, QTime(0, 7)) << "0点零7分";
  QTest::newRow("9:10") << "{时间}" << QDateTime(sunday, QTime(9, 10)) << "9点10分";
  QTest::newRow("Sunday date and weekday")
      << "{日期}{星期}" << QDateTime(sunday, QTime(7, 0)) << "2009年12月27日星期日";
  QTest::newRow("the Thursday before")
      << "今天是{星期}" << QDateTime(QDate(2009, 12, 24), QTime(7, 0)) << "今天是星期四";
  // Month and day carry no leading zero either.
  QTest::newRow("Saturday, 1 March")
      << "{日期}{星期}" << QDateTime(QDate(2025, 3, 1), QTime(7, 0)) << "2025年3月1日星期六";
  QTest::newRow("two times, same time")
      << "现在{时间}，重复：{时间}。" << QDateTime(sunday, QTime(16, 45))
      << "现在16点45分，重复：16点45分。";
  QTest::newRow("no placeholders, braces kept")
      << "{时} 上课" << QDateTime(sunday, QTime(8, 5)) << "{时} 上课";
}

void DeskSpeechTest::placeholders() {
  QFETCH(QString, text);
  QFETCH(QDateTime, now);
  QFETCH(QString, spoken);
  DeskFixture f;
  VoiceFactory factory;
  f.Open();
  f.dlg().SetClock([now] { return now; });
  f.SetEditText(IDC_SPEECH_TEXT, text);
  f.Click(IDC_SPEAK_LOCAL);
  // A failed QCOMPARE returns from the test, so this count also guards the index below.
  QCOMPARE(factory.calls.size(), size_t{1});
  QCOMPARE(Spoken(factory.calls[0]), spoken);
  QCOMPARE(factory.calls[0].flags, SPF_ASYNC | SPF_PURGEBEFORESPEAK);
  QVERIFY(f.StatusLines().isEmpty());
}

void DeskSpeechTest::previewTipIsWhatWouldBeSpokenNow_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("tip");  // plain text; empty: no tip
  // First: a tip once shown fades out only later.
  QTest::newRow("no placeholder: nothing to preview") << "{时} 上课"
                                                      << "";
  QTest::newRow("every placeholder") << "今天是{日期}{星期}，现在{时间}。"
                                     << "本地朗读为：今天是2026年12月17日星期四，现在8点零5分。";
  QTest::newRow("markup shows as typed") << "<b>{时间}</b>"
                                         << "本地朗读为：<b>8点零5分</b>";
}

void DeskSpeechTest::previewTipIsWhatWouldBeSpokenNow() {
  QFETCH(QString, text);
  QFETCH(QString, tip);
  DeskFixture f;
  VoiceFactory factory;
  f.Open();
  // The 30 seconds are dropped: both tip and voice say 8点零5分.
  QDateTime now(QDate(2026, 12, 17), QTime(8, 5, 30));
  // Captured by reference, unlike in placeholders(), so that assigning now further down moves the
  // dialog's clock.
  f.dlg().SetClock([&now] { return now; });
  f.SetEditText(IDC_SPEECH_TEXT, text);
  auto* edit = f.ControlAs<QPlainTextEdit>(IDC_SPEECH_TEXT);
  auto hover = [&] { return TipAt(edit->viewport(), edit->viewport()->rect().center()); };
  if (tip.isEmpty()) {
    QCOMPARE(hover(), QString());
    return;
  }
  // The expected tip is rich text with the markup escaped: a typed <b> has to arrive as &lt;b&gt;
  // or it would turn the tip bold instead of showing.
  QCOMPARE(hover(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal));
  // What the voice then says is what the tip showed.
  f.Click(IDC_SPEAK_LOCAL);
  QCOMPARE(factory.calls.size(), size_t{1});
  // The prefix belongs to the tip alone; the voice gets the text without it.
  QCOMPARE(QStringLiteral("本地朗读为：") + Spoken(factory.calls[0]), tip);
  // The tip is read when it shows: a later minute, a later time.
  now = QDateTime(QDate(2026, 12, 17), QTime(9, 30));
  QVERIFY(hover().contains(QStringLiteral("9点30分")));
}

void DeskSpeechTest::oneReadingOfTheClock() {
  // The clock turns over between readings: every placeholder still shows
  // the first reading.
  DeskFixture f;
  VoiceFactory factory;
  f.Open();
  int readings = 0;
  f.dlg().SetClock([&readings] {
    ++readings;
    return readings == 1 ? QDateTime(QDate(2009, 12, 31), QTime(23, 59, 59))
                         : QDateTime(QDate(2010, 1, 1), QTime(0, 0));
  });
  QVERIFY(f.dlg().SpeakText(QStringLiteral("{日期}{星期}{时间}{时间}")));
  // Four placeholders, one reading. With a reading for each, the date would still be 31 December
  // 2009, but the rest would come out as 星期五0点零0分0点零0分.
  QCOMPARE(readings, 1);
  QCOMPARE(Spoken(factory.calls[0]), QStringLiteral("2009年12月31日星期四23点59分23点59分"));
}

void DeskSpeechTest::speakCutsOffAndEmptyStops() {
  DeskFixture f;
  VoiceFactory factory;
  f.Open();
  f.Click(IDC_SPEAK_LOCAL);  // the box's first text
  f.Click(IDC_SPEAK_LOCAL);  // again: purges and starts over
  f.SetEditText(IDC_SPEECH_TEXT, QString());
  f.Click(IDC_SPEAK_LOCAL);   // empty: stop
  QCOMPARE(factory.made, 1);  // one voice for the dialog's life
  QCOMPARE(factory.calls.size(), size_t{3});
  const QString first = QStringLiteral("语音合成朗读，请在此框中输入将要朗读的文本内容。");
  QCOMPARE(Spoken(factory.calls[0]), first);
  QCOMPARE(Spoken(factory.calls[1]), first);
  QCOMPARE(factory.calls[1].flags, SPF_ASYNC | SPF_PURGEBEFORESPEAK);
  QVERIFY(factory.calls[2].text.empty());
  // An empty text still reaches the voice, with the purge flag but without SPF_ASYNC; that call is
  // what stops the speech under way.
  QCOMPARE(factory.calls[2].flags, SPF_PURGEBEFORESPEAK);
}

void DeskSpeechTest::voiceCreationFailsThenRetries() {
  DeskFixture f;
  VoiceFactory factory;
  factory.failures = 1;
  f.Open();
  QVERIFY(!f.dlg().SpeakText(QStringLiteral("上课")));
  // The attempt that gave nullptr is counted, but no text reached a voice.
  QCOMPARE(factory.made, 1);
  QVERIFY(factory.calls.empty());
  f.Click(IDC_SPEAK_LOCAL);  // no voice was kept: tries again, and speaks
  QCOMPARE(factory.made, 2);
  QCOMPARE(factory.calls.size(), size_t{1});
  QVERIFY(f.StatusLines().isEmpty());
  QVERIFY(f.m_boxes.empty());
}

void DeskSpeechTest::missingEngineLibrary() {
  // The real voice, with its engine library gone from the system: the press
  // is heard and shown as nothing, and the dialog goes on.
  DeskFixture f;
  SetSpeechVoiceFactory(nullptr);
  // Has to come before anything speaks: an engine already loaded would hide the missing name.
  speech_engine::UseLibrary("libespeak-ng-missing.so.1");
  f.Open();
  f.Click(IDC_SPEAK_LOCAL);
  QVERIFY(!f.dlg().SpeakText(QStringLiteral("上课")));
  QVERIFY(f.StatusLines().isEmpty());
  QVERIFY(f.m_boxes.empty());
  speech_engine::UseLibrary(nullptr);
  {
    VoiceFactory factory;  // no voice was kept: every later press tries again
    f.Click(IDC_SPEAK_LOCAL);
    QCOMPARE(factory.made, 1);
    QCOMPARE(factory.calls.size(), size_t{1});
  }
  QVERIFY(f.StatusLines().isEmpty());
}

// A message is 'Y', a two-byte length with the low byte first, then the text in code page 936 and
// a zero byte that the length includes: "abc" gives 3 + 1 = 4, and 7 bytes in all.
void DeskSpeechTest::readText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QByteArray>("bytes");
  // The size is passed because the data holds zero bytes. The literal is split because a hex
  // escape takes every hex digit after it, and a, b and c are hex digits.
  QTest::newRow("three letters") << "abc"
                                 << QByteArray(
                                        "Y\x04\x00"
                                        "abc\x00",
                                        7);
  QTest::newRow("placeholder unexpanded")
      << "{时间}"
      << QByteArray::fromStdString(std::string("Y\x07\x00", 3) + Cp936(QStringLiteral("{时间}")) +
                                   std::string(1, '\0'));
  QTest::newRow("Chinese") << "上课" << QByteArray("Y\x05\x00\xC9\xCF\xBF\xCE\x00", 8);
  // The single newline becomes two bytes, so the length is 4 + 1 = 5.
  QTest::newRow("two lines go out with CR LF") << "a\nb"
                                               << QByteArray(
                                                      "Y\x05\x00"
                                                      "a\r\nb\x00",
                                                      8);
}

void DeskSpeechTest::readText() {
  QFETCH(QString, text);
  QFETCH(QByteArray, bytes);
  AnsweringPeer peer;
  DeskFixture f;
  VoiceFactory factory;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  f.Control(IDC_SPEECH_TEXT)->setProperty("plainText", text);
  f.Click(IDC_READ_TEXT);
  // Connecting accounts for the first two messages, so the text is the third, at index 2.
  QVERIFY(peer.WaitForMessages(3));
  QCOMPARE(Escape(peer.Messages()[2]), Escape(bytes.toStdString()));
  QCOMPARE(f.StatusLines(), QStringList{L(kConnected)});  // no line
  QVERIFY(factory.calls.empty());                         // nothing spoken locally
}

void DeskSpeechTest::readTextRefused_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("connect");
  QTest::addColumn<QString>("line");
  QTest::newRow("not connected") << "abc" << false << L(kNotConnected);
  QTest::newRow("empty") << "" << true << QString();
  // With its closing zero the text takes 65,536 bytes, one more than a two-byte length can hold.
  QTest::newRow("65,535 bytes") << QString(65535, 'a') << true << L(kTextTooLong);
  // The emoji has no code in code page 936, and one such character refuses the whole text, 上课
  // included.
  QTest::newRow("emoji") << QStringLiteral("上课\U0001F514") << true
                         << L(status_lines::kTextNotEncodable);
}

void DeskSpeechTest::readTextRefused() {
  QFETCH(QString, text);
  QFETCH(bool, connect);
  QFETCH(QString, line);
  AnsweringPeer peer;
  DeskFixture f;
  f.Open();
  if (connect) {
    QVERIFY(f.ConnectedTo(peer));
  }
  f.Control(IDC_SPEECH_TEXT)->setProperty("plainText", text);
  f.Click(IDC_READ_TEXT);
  // Gives a message sent by mistake time to arrive before the count.
  QTest::qWait(50);
  QCOMPARE(peer.MessageCount(), size_t{connect ? 2u : 0u});
  QStringList expected;
  // The newest status line stands first, so the refusal comes above the line from connecting.
  if (!line.isEmpty()) expected << line;
  if (connect) expected << L(kConnected);
  QCOMPARE(f.StatusLines(), expected);
  // A refused text leaves the link as it was.
  QCOMPARE(f.ShowsConnected(), connect);
}

QTEST_MAIN(DeskSpeechTest)
#include "deskcue_speech_test.moc"
