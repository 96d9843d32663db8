#include "tests/deskcue/desk_fixture.h"

#include <QDialog>
#include <QDir>

#include "deskcue/resource.h"
#include "platform/speech/speech_voice.h"
#include "platform/wavein/scripted/wave_in_script.h"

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
}

DeskFixture::~DeskFixture() {
  m_dlg.reset();
  SetSpeechVoiceFactory(nullptr);
  wavein::UseAlsaDevice();
  QDir::setCurrent(m_oldCurrent);
}

TestDeskDlg& DeskFixture::Open(const QString& programFolder) {
  m_dlg = std::make_unique<TestDeskDlg>();
  m_dlg->SetProgramFolder(programFolder.isEmpty() ? folder() : programFolder);
  m_dlg->SetEncoderLibrary(QStringLiteral(DESKCUE_LAME_ENC));
  m_dlg->Create();
  // A connect is followed by one status exchange.
  Attach({m_dlg.get(), [this](int port) { m_dlg->SetServerPort(port); }, IDC_STATUS_LIST,
          IDC_SERVER_COMBO, IDC_CONNECT, 2});
  m_dlg->dialog()->show();
  return *m_dlg;
}

QStringList DeskFixture::SongList() const {
  QStringList entries;
  const CListBox& songs = SongBox();
  for (int i = 0; i < songs.GetCount(); ++i) entries << songs.GetText(i);
  return entries;
}

int DeskFixture::SongSelection() const { return SongBox().GetCurSel(); }

bool DeskFixture::Ended() const { return m_dlg->GetModalResult() != -1; }
