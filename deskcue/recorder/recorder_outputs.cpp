// CWaveRecorder's output slots: which writer a file name gets, the encoder
// library both MP3 writers use (loaded for every recording), and the route
// of each recorded block into the slots.
#include <QFile>
#include <cstring>

#include "deskcue/recorder/wave_recorder.h"
#include "platform/app/app_paths.h"

namespace {
// Where the encoder library is looked for: the one named for the recorder,
// else ours from the program's folder or the package's own library folder.
QStringList EncoderLibraryCandidates(const QString& named) {
  if (!named.isEmpty()) return {named};
  return {CAppPaths().LibraryFile(QString::fromLatin1(kLameEncLibraryName))};
}
}  // namespace

BOOL CWaveRecorder::OpenOutput(int slot, const CString& fileName) {
  BusyScope busy(*this);
  if (slot < 0 || slot > 1) return FALSE;
  // Only a running capture gets files: after a failed start (already told)
  // an earlier recording of that name stays as it was.
  if (m_nStatus != StatusRecording) return FALSE;
  // The file's own name in lower case; its folder stays as it is.
  const int cut = int(fileName.lastIndexOf('/')) + 1;
  const CString name = fileName.left(cut) + fileName.mid(cut).toLower();
  if (name.endsWith(QStringLiteral(".mp3"))) {
    if (m_wfx.wBitsPerSample == 8) {
      Message(QStringLiteral("Cannot record 8 bits mp3"));
      return FALSE;
    }
    return LoadEncoder() && OpenMp3Output(name, slot);
  }
  return OpenWavOutput(name, slot);
}

BOOL CWaveRecorder::LoadEncoder() {
  if (m_hLame) return TRUE;
  LameEncLibrary::Error error = LameEncLibrary::Error::NotFound;
  for (const QString& path : EncoderLibraryCandidates(m_strEncoderLibrary)) {
    m_hLame = LameEncLibrary::Load(QFile::encodeName(path).toStdString(), &error);
    if (m_hLame || error == LameEncLibrary::Error::MissingEntryPoint) break;
  }
  if (!m_hLame) {
    // A library without every entry point the recorder calls is not kept.
    Message(error == LameEncLibrary::Error::MissingEntryPoint
                ? QStringLiteral("Unable to get LAME interfaces")
                : QStringLiteral("加载 lame_enc.DLL 失败，录音不能进行"));
    return FALSE;
  }
  // Asked once as the library's users expect; the answer is not needed.
  BE_VERSION version;
  std::memset(&version, 0, sizeof version);
  m_hLame->api().version(&version);
  return TRUE;
}

BOOL CWaveRecorder::OpenMp3Output(const CString& path, int slot) {
  if (!m_hLame) return FALSE;
  // One channel a slot in mode 2, or a one-channel capture. Staging holds a
  // whole ring, so a block always fits behind what waits.
  return m_slot[slot].mp3.Open(
      m_hLame->api(), path,
      RecordingConfig(m_wfx.nSamplesPerSec, m_nChannelMode == 2 || m_wfx.nChannels == 1),
      WORD(m_wfx.wBitsPerSample / 8), DWORD(m_wBufferCount) * m_dwBufferBytes, m_makeFile);
}

BOOL CWaveRecorder::OpenWavOutput(const CString& path, int slot) {
  // The header's format: the capture format, one channel a slot in mode 2.
  WAVEFORMATEX wfx = m_wfx;
  if (m_nChannelMode == 2) {
    wfx.nChannels = 1;
    wfx.nBlockAlign = WORD(wfx.wBitsPerSample / 8);
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
  }
  return m_slot[slot].wav.Open(path, wfx, m_makeFile);
}

bool CWaveRecorder::WriteOutputs(const uint8_t* data, DWORD bytes, DWORD channelBytes) {
  // Modes 0 and 1 give every slot the whole block; mode 2 one channel each.
  const uint8_t* slotData[2] = {data, data};
  DWORD slotBytes[2] = {bytes, bytes};
  if (m_nChannelMode == 2) {
    slotData[0] = m_pLeft.data();
    slotData[1] = m_pRight.data();
    slotBytes[0] = slotBytes[1] = channelBytes;
  }
  bool written = true;
  for (int slot = 0; slot < 2; ++slot)
    if (m_slot[slot].wav.IsOpen() && slotBytes[slot] > 0 &&
        !m_slot[slot].wav.Write(slotData[slot], slotBytes[slot], m_limits.wavDataBytes))
      written = false;
  if (m_hLame) {
    for (int slot = 0; slot < 2; ++slot)
      if (m_slot[slot].mp3.IsOpen() && slotBytes[slot] > 0)
        m_slot[slot].mp3.StageAndEncode(slotData[slot], slotBytes[slot]);
  }
  return written;
}

void CWaveRecorder::CloseOutputs() {
  for (OutputSlot& s : m_slot) {
    if (m_hLame) s.mp3.Finish();
    s.wav.Close();
  }
}

void CWaveRecorder::UnloadEncoder() {
  // The slots first: a stream still open would close into the library.
  ResetOutputSlots();
  m_hLame.reset();
}

void CWaveRecorder::ResetOutputSlots() {
  for (OutputSlot& s : m_slot) s.mp3.Reset();
}
