#include "tests/deskcue/desk_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "deskcue/resource.h"
#include "platform/codepage/codepage.h"
#include "platform/speech/speech_voice.h"
#include "platform/wavein/scripted/wave_in_script.h"

std::string Cp936(const QString& text) {
  const std::optional<std::string> bytes = codepage::Utf8ToAnsi(text.toStdString());
  if (!bytes) qFatal("test text not in code page 936");
  return *bytes;
}

namespace {
// Speaks nothing: the dialog tests leave the real engine alone unless a
// test installs a voice of its own (after the fixture).
class SilentVoice : public ISpeechVoice {
 public:
  bool Speak(const std::u16string&, unsigned) override { return true; }
};
}  // namespace

DeskFixture::DeskFixture() : m_oldCurrent(QDir::currentPath()) {
  // The recording buttons record silence from the scripted device.
  wavein::UseScriptedDevice(wavein::Script{});
  SetSpeechVoiceFactory([] { return std::make_unique<SilentVoice>(); });
  SetMessageBoxHook([this](const MessageBoxCall& call) {
    m_boxes.push_back(call);
    return IDOK;
  });
}

DeskFixture::~DeskFixture() {
  m_dlg.reset();
  SetMessageBoxHook(nullptr);
  SetSpeechVoiceFactory(nullptr);
  wavein::UseAlsaDevice();
  QDir::setCurrent(m_oldCurrent);
}

void DeskFixture::WriteIni(const QString& utf8Text) { WriteIniBytes(Cp936(utf8Text)); }

void DeskFixture::WriteIniBytes(const std::string& cp936) {
  QFile file(folder() + "Remote.ini");
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write Remote.ini");
  file.write(cp936.data(), static_cast<qint64>(cp936.size()));
}

TestDeskDlg& DeskFixture::Open() {
  m_dlg = std::make_unique<TestDeskDlg>();
  m_dlg->SetProgramFolder(folder());
  m_dlg->m_recorder.SetEncoderLibrary(QStringLiteral(DESKCUE_LAME_ENC));
  m_dlg->Create();
  m_dlg->dialog()->show();
  return *m_dlg;
}

QWidget* DeskFixture::Control(int id) const {
  QWidget* w = m_dlg->dialog()->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id));
  if (!w) qWarning("no control %d", id);
  return w;
}

void DeskFixture::Click(int id) {
  QWidget* w = Control(id);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void DeskFixture::SelectCombo(int id, int index) {
  ControlAs<QComboBox>(id)->setCurrentIndex(index);
}

void DeskFixture::SetEditText(int id, const QString& text) {
  QWidget* w = Control(id);
  if (auto* line = qobject_cast<QLineEdit*>(w)) {
    line->clear();
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    plain->clear();
  } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
    rich->clear();
  } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) {
    combo->lineEdit()->clear();
    w = combo->lineEdit();
  }
  Type(w, text);
}

void DeskFixture::Type(int id, const QString& text) {
  QWidget* w = Control(id);
  if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) w = combo->lineEdit();
  Type(w, text);
}

void DeskFixture::Type(QWidget* w, const QString& text) {
  w->setFocus();
  // ASCII as key presses; other text the way a Chinese input method commits it.
  QString ascii;
  auto flushAscii = [&] {
    if (!ascii.isEmpty()) QTest::keyClicks(w, ascii);
    ascii.clear();
  };
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
      ascii += c;
      continue;
    }
    flushAscii();
    QString run;
    while (i < text.size() && !(text[i].unicode() >= 0x20 && text[i].unicode() < 0x7F))
      run += text[i++];
    --i;
    QInputMethodEvent commit;
    commit.setCommitString(run);
    QApplication::sendEvent(w, &commit);
  }
  flushAscii();
}

QStringList DeskFixture::StatusLines() const {
  QStringList lines;
  for (int i = 0; i < m_dlg->m_statusList.GetCount(); ++i) lines << m_dlg->m_statusList.GetText(i);
  return lines;
}

QString DeskFixture::TopLine() const {
  return m_dlg->m_statusList.GetCount() > 0 ? m_dlg->m_statusList.GetText(0) : QString();
}

QStringList DeskFixture::SongList() const {
  QStringList entries;
  for (int i = 0; i < m_dlg->m_songList.GetCount(); ++i) entries << m_dlg->m_songList.GetText(i);
  return entries;
}

QStringList DeskFixture::ComboEntries(int id) const {
  QStringList entries;
  auto* combo = ControlAs<QComboBox>(id);
  for (int i = 0; combo && i < combo->count(); ++i) entries << combo->itemText(i);
  return entries;
}

void DeskFixture::ConnectTo(const AnsweringPeer& peer) {
  m_dlg->m_link.SetPort(peer.port());
  SetEditText(IDC_SERVER_COMBO, QStringLiteral("127.0.0.1"));
  Click(IDC_CONNECT);
}

bool DeskFixture::Ended() const { return m_dlg->GetModalResult() != -1; }
