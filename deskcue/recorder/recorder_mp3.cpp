// CWaveRecorder's MP3 writer: the encoder library lame_enc, loaded for every
// recording, one encoder stream and one file a slot, the captured PCM staged
// and cut into the chunks the encoder asks for, and at the end the rest
// encoded, the encoder flushed, the file closed and tagged.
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
  OutputSlot& s = m_slot[slot];
  if (!m_hLame) return FALSE;
  if (s.m_fpMp3) return TRUE;
  const LameEncApi& lame = m_hLame->api();
  s.m_strMp3Path = path;
  // One channel a slot in mode 2, or a one-channel capture.
  BE_CONFIG cfg =
      RecordingConfig(m_wfx.nSamplesPerSec, m_nChannelMode == 2 || m_wfx.nChannels == 1);
  DWORD outBytes = 0;
  s.m_bStreamFailed = false;
  s.m_bMp3WriteFailed = false;
  const BE_ERR err = lame.initStream(&cfg, &m_dwFrameSamples, &outBytes, &s.m_hbeStream);
  // Staging holds a whole ring, so a block always fits behind what waits.
  m_dwStageBytes = DWORD(m_wBufferCount) * m_dwBufferBytes;
  if (err != BE_ERR_SUCCESSFUL) {
    Message(QString::asprintf("Error opening encoding stream (%lu)", (unsigned long)err));
    return FALSE;
  }
  s.m_fpMp3 = m_makeFile(path);
  if (!s.m_fpMp3) {
    // The stream opened above is given back: no file will ever finish it.
    lame.closeStream(s.m_hbeStream);
    s.m_hbeStream = 0;
    Message(QStringLiteral("Error creating file %1").arg(path));
    return FALSE;
  }
  // Running out of memory here throws std::bad_alloc, as for the ring.
  s.m_pMp3Out.assign(std::max<DWORD>(outBytes, 1), 0);
  s.m_pStage.assign(std::max<DWORD>(m_dwStageBytes, 1), 0);
  s.m_dwStageFill = 0;
  return TRUE;
}

void CWaveRecorder::StageAndEncode(int slot, const uint8_t* data, DWORD bytes) {
  OutputSlot& s = m_slot[slot];
  // A closed stream or a file that takes no more gets nothing further.
  if (s.m_bStreamFailed || s.m_bMp3WriteFailed) return;
  const DWORD chunk = DWORD(m_wfx.wBitsPerSample / 8) * m_dwFrameSamples;
  uint8_t* stage = s.m_pStage.data();
  // As much as fits behind what waits.
  DWORD taken = std::min(bytes, m_dwStageBytes - s.m_dwStageFill);
  std::memcpy(stage + s.m_dwStageFill, data, taken);
  s.m_dwStageFill += taken;
  // Whole chunks while more than one waits (one exactly waits for the next
  // block); the rest moves to the front.
  while (chunk > 0 && s.m_dwStageFill > chunk) {
    const BOOL encoded = EncodeChunk(stage, chunk, slot);
    std::memmove(stage, stage + chunk, s.m_dwStageFill - chunk);
    s.m_dwStageFill -= chunk;
    if (!encoded && (s.m_bStreamFailed || s.m_bMp3WriteFailed)) return;
  }
  // What did not fit before, as far as there is room now.
  if (taken < bytes) {
    const DWORD more = std::min(bytes - taken, m_dwStageBytes - s.m_dwStageFill);
    std::memcpy(stage + s.m_dwStageFill, data + taken, more);
    s.m_dwStageFill += more;
  }
}

BOOL CWaveRecorder::EncodeChunk(const uint8_t* pcm, DWORD bytes, int slot) {
  OutputSlot& s = m_slot[slot];
  if (s.m_bStreamFailed || s.m_bMp3WriteFailed) return FALSE;
  const LameEncApi& lame = m_hLame->api();
  DWORD outBytes = 0;
  const BE_ERR err = lame.encodeChunk(s.m_hbeStream, bytes / 2,
                                      reinterpret_cast<int16_t*>(const_cast<uint8_t*>(pcm)),
                                      s.m_pMp3Out.data(), &outBytes);
  // A failed stream is closed and never used again.
  if (err != BE_ERR_SUCCESSFUL) {
    lame.closeStream(s.m_hbeStream);
    s.m_bStreamFailed = true;
    Message(QString::asprintf("m_ForMp3_Proc_hEncodeChunk() failed (%lu)", (unsigned long)err));
    return FALSE;
  }
  if (outBytes > 0 && !s.m_fpMp3->Append(s.m_pMp3Out.data(), outBytes)) {
    // The file keeps its whole frames and takes no more; told once.
    s.m_bMp3WriteFailed = true;
    Message(QStringLiteral("Output file write error"));
    return FALSE;
  }
  return TRUE;
}

void CWaveRecorder::FinishMp3Output(int slot) {
  OutputSlot& s = m_slot[slot];
  if (!s.m_fpMp3 || !m_hLame) return;
  const LameEncApi& lame = m_hLame->api();
  // The PCM still staged (at most one chunk) is recorded sound too: encoded.
  if (s.m_dwStageFill > 0) EncodeChunk(s.m_pStage.data(), s.m_dwStageFill, slot);
  s.m_dwStageFill = 0;
  // The tag counts the frames the encoder made: it goes only on a file that
  // holds all of them.
  bool complete = !s.m_bStreamFailed && !s.m_bMp3WriteFailed;
  if (!s.m_bStreamFailed) {
    if (s.m_bMp3WriteFailed) {
      // Nothing more goes into the file: the stream is let go unflushed.
      lame.closeStream(s.m_hbeStream);
    } else {
      DWORD outBytes = 0;
      const BE_ERR err = lame.deinitStream(s.m_hbeStream, s.m_pMp3Out.data(), &outBytes);
      if (err != BE_ERR_SUCCESSFUL) {
        lame.closeStream(s.m_hbeStream);
        complete = false;
        Message(QString::asprintf("beExitStream failed (%lu)", (unsigned long)err));
      } else {
        if (outBytes != 0 && !s.m_fpMp3->Append(s.m_pMp3Out.data(), outBytes)) {
          complete = false;
          s.m_bMp3WriteFailed = true;
          Message(QStringLiteral("Output file write error"));
        }
        lame.closeStream(s.m_hbeStream);
      }
    }
  }
  s.m_pMp3Out = {};
  s.m_pStage = {};
  // What was written is kept, also after a failure.
  const bool closed = s.m_fpMp3->Close();
  s.m_fpMp3.reset();
  if (!closed) {
    if (!s.m_bMp3WriteFailed) Message(QStringLiteral("Output file write error"));
    s.m_bMp3WriteFailed = true;
    complete = false;
  }
  if (!complete) return;
  const QByteArray name = QFile::encodeName(s.m_strMp3Path);
  if (lame.writeInfoTag)
    lame.writeInfoTag(s.m_hbeStream, name.constData());
  else
    lame.writeVBRHeader(name.constData());
}

void CWaveRecorder::UnloadEncoder() {
  m_hLame.reset();
  ResetOutputSlots();
}

void CWaveRecorder::ResetOutputSlots() {
  for (OutputSlot& s : m_slot) {
    s.m_pMp3Out = {};
    s.m_pStage = {};
    s.m_fpMp3.reset();
    s.m_strMp3Path.clear();
    s.m_dwStageFill = 0;
    s.m_hbeStream = 0;
    s.m_bStreamFailed = false;
    s.m_bMp3WriteFailed = false;
  }
  m_dwStageBytes = 0;
  m_dwFrameSamples = 0;
}
