// CWaveRecorder's MP3 writer: the encoder library lame_enc, loaded for every
// recording, one encoder stream and one file a slot, the captured PCM staged
// and cut into the chunks the encoder asks for, and at the end the rest
// encoded, the encoder flushed, the file closed and tagged.
#include <dlfcn.h>
#include <unistd.h>

#include <QFile>
#include <cstring>
#include <new>

#include "deskcue/recorder/wave_recorder.h"
#include "platform/ui/app_paths.h"

namespace {
// The encoder's settings: MPEG-1 Layer III at a constant 64 kbit/s, with an
// Info tag; one channel (mode 3) or joint stereo (mode 1).
void FillConfig(BE_CONFIG& cfg, DWORD samplesPerSec, bool oneChannel) {
  std::memset(&cfg, 0, sizeof cfg);
  cfg.dwConfig = BE_CONFIG_LAME;
  auto& lhv1 = cfg.format.LHV1;
  lhv1.dwStructVersion = 1;
  lhv1.dwStructSize = sizeof cfg;
  lhv1.dwSampleRate = samplesPerSec;
  lhv1.dwReSampleRate = 0;
  lhv1.nMode = oneChannel ? BE_MP3_MODE_MONO : BE_MP3_MODE_JSTEREO;
  lhv1.dwBitrate = 64;
  lhv1.dwMaxBitrate = 64;
  lhv1.nPreset = LQP_R3MIX;
  lhv1.dwMpegVersion = MPEG1;
  lhv1.bOriginal = 1;
  lhv1.bWriteVBRHeader = 1;
  lhv1.bNoRes = 1;
  lhv1.nQuality = 0;
}

void* LoadLibraryFile(const QString& path) {
  return dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
}
}  // namespace

BOOL CWaveRecorder::LoadEncoder() {
  // 1. Loaded for this recording already.
  if (m_hLame) return TRUE;
  // 2. The library: the one named for this recorder, or ours from the
  //    program's folder, else from the package's own library folder.
  m_hLame = LoadLibraryFile(!m_strEncoderLibrary.isEmpty()
                                ? m_strEncoderLibrary
                                : CAppPaths().LibraryFile(QString::fromLatin1(kLameEncLibraryName)));
  if (!m_hLame) {
    Message(QStringLiteral("加载 lame_enc.DLL 失败，录音不能进行"));
    return FALSE;
  }
  // 3. The seven entry points, in this order.
  m_ForMp3_Proc_hInitStream = reinterpret_cast<BEINITSTREAM>(dlsym(m_hLame, TEXT_BEINITSTREAM));
  m_ForMp3_Proc_hEncodeChunk = reinterpret_cast<BEENCODECHUNK>(dlsym(m_hLame, TEXT_BEENCODECHUNK));
  m_ForMp3_Proc_hDeinitStream =
      reinterpret_cast<BEDEINITSTREAM>(dlsym(m_hLame, TEXT_BEDEINITSTREAM));
  m_ForMp3_Proc_hCloseStream = reinterpret_cast<BECLOSESTREAM>(dlsym(m_hLame, TEXT_BECLOSESTREAM));
  m_ForMp3_Proc_hVersion = reinterpret_cast<BEVERSION>(dlsym(m_hLame, TEXT_BEVERSION));
  m_ForMp3_Proc_hWriteVBRHeader =
      reinterpret_cast<BEWRITEVBRHEADER>(dlsym(m_hLame, TEXT_BEWRITEVBRHEADER));
  m_ForMp3_Proc_hWriteInfoTag =
      reinterpret_cast<BEWRITEINFOTAG>(dlsym(m_hLame, TEXT_BEWRITEINFOTAG));
  // 4. All but the Info tag are needed; the library stays loaded until the
  //    capture closes.
  if (!m_ForMp3_Proc_hInitStream || !m_ForMp3_Proc_hEncodeChunk || !m_ForMp3_Proc_hDeinitStream ||
      !m_ForMp3_Proc_hCloseStream || !m_ForMp3_Proc_hVersion || !m_ForMp3_Proc_hWriteVBRHeader) {
    Message(QStringLiteral("Unable to get LAME interfaces"));
    return FALSE;
  }
  // 5. The version, once (not used further).
  BE_VERSION version;
  std::memset(&version, 0, sizeof version);
  m_ForMp3_Proc_hVersion(&version);
  return TRUE;
}

BOOL CWaveRecorder::OpenMp3Output(const CString& path, int slot) {
  OutputSlot& s = m_slot[slot];
  // 1.
  if (!m_hLame) return FALSE;
  if (s.m_fpMp3) return TRUE;
  // 2.
  s.m_strMp3Path = path;
  // 3. One channel a slot in mode 2, or a one-channel capture.
  BE_CONFIG cfg;
  FillConfig(cfg, m_wfx.nSamplesPerSec, m_nChannelMode == 2 || m_wfx.nChannels == 1);
  DWORD outBytes = 0;
  s.m_bStreamFailed = false;
  const BE_ERR err = m_ForMp3_Proc_hInitStream(&cfg, &m_dwFrameSamples, &outBytes, &s.m_hbeStream);
  // 4. Staging holds a whole ring.
  m_dwStageBytes = DWORD(m_wBufferCount) * m_dwBufferBytes;
  // 5.
  if (err != BE_ERR_SUCCESSFUL) {
    Message(QString::asprintf("Error opening encoding stream (%lu)", (unsigned long)err));
    return FALSE;
  }
  // 6. A new file each time.
  const QByteArray name = QFile::encodeName(path);
  unlink(name.constData());
  s.m_fpMp3 = std::fopen(name.constData(), "wb+");
  if (!s.m_fpMp3) {
    // The stream opened above is given back: no file will ever finish it.
    m_ForMp3_Proc_hCloseStream(s.m_hbeStream);
    s.m_hbeStream = 0;
    Message(QStringLiteral("Error creating file %1").arg(path));
    return FALSE;
  }
  // 7. The encoder's output buffer and the staging buffer.
  delete[] s.m_pMp3Out;
  delete[] s.m_pStage;
  s.m_pMp3Out = new (std::nothrow) uint8_t[outBytes ? outBytes : 1];
  s.m_pStage = new (std::nothrow) uint8_t[m_dwStageBytes ? m_dwStageBytes : 1];
  if (!s.m_pMp3Out || !s.m_pStage) {
    delete[] s.m_pMp3Out;
    delete[] s.m_pStage;
    s.m_pMp3Out = s.m_pStage = nullptr;
    std::fclose(s.m_fpMp3);
    s.m_fpMp3 = nullptr;
    m_ForMp3_Proc_hCloseStream(s.m_hbeStream);
    s.m_hbeStream = 0;
    Message(QStringLiteral("Out of memory"));
    return FALSE;
  }
  // 8. Staging starts empty.
  s.m_dwStageFill = 0;
  return TRUE;
}

void CWaveRecorder::StageAndEncode(int slot, const uint8_t* data, DWORD bytes) {
  OutputSlot& s = m_slot[slot];
  if (s.m_bStreamFailed) return;  // its stream is closed: nothing more is encoded
  const DWORD chunk = DWORD(m_wfx.wBitsPerSample / 8) * m_dwFrameSamples;
  // 1. As much as fits behind what waits.
  DWORD taken = std::min(bytes, m_dwStageBytes - s.m_dwStageFill);
  std::memcpy(s.m_pStage + s.m_dwStageFill, data, taken);
  s.m_dwStageFill += taken;
  // 2. Whole chunks while more than one waits; the rest moves to the front.
  while (chunk > 0 && s.m_dwStageFill > chunk) {
    EncodeChunk(s.m_pStage, chunk, slot);
    std::memmove(s.m_pStage, s.m_pStage + chunk, s.m_dwStageFill - chunk);
    s.m_dwStageFill -= chunk;
    if (s.m_bStreamFailed) return;
  }
  // 3. What did not fit before, as far as there is room now.
  if (taken < bytes) {
    const DWORD more = std::min(bytes - taken, m_dwStageBytes - s.m_dwStageFill);
    std::memcpy(s.m_pStage + s.m_dwStageFill, data + taken, more);
    s.m_dwStageFill += more;
  }
}

BOOL CWaveRecorder::EncodeChunk(const uint8_t* pcm, DWORD bytes, int slot) {
  OutputSlot& s = m_slot[slot];
  if (s.m_bStreamFailed) return FALSE;
  // 1.
  DWORD outBytes = 0;
  const BE_ERR err = m_ForMp3_Proc_hEncodeChunk(
      s.m_hbeStream, bytes / 2, reinterpret_cast<int16_t*>(const_cast<uint8_t*>(pcm)), s.m_pMp3Out,
      &outBytes);
  // 2. A failed stream is closed and never used again.
  if (err != BE_ERR_SUCCESSFUL) {
    m_ForMp3_Proc_hCloseStream(s.m_hbeStream);
    s.m_bStreamFailed = true;
    Message(QString::asprintf("m_ForMp3_Proc_hEncodeChunk() failed (%lu)", (unsigned long)err));
    return FALSE;
  }
  // 3.
  if (std::fwrite(s.m_pMp3Out, 1, outBytes, s.m_fpMp3) < outBytes) {
    Message(QStringLiteral("Output file write error"));
    return FALSE;
  }
  return TRUE;
}

void CWaveRecorder::FinishMp3Output(int slot) {
  OutputSlot& s = m_slot[slot];
  // 1.
  if (!s.m_fpMp3 || !m_ForMp3_Proc_hDeinitStream) return;
  bool streamOpen = !s.m_bStreamFailed;
  bool tag = streamOpen;
  // The PCM still staged (at most one chunk) is recorded sound too: encoded.
  if (streamOpen && s.m_dwStageFill > 0) EncodeChunk(s.m_pStage, s.m_dwStageFill, slot);
  s.m_dwStageFill = 0;
  streamOpen = !s.m_bStreamFailed;
  tag = tag && streamOpen;
  if (streamOpen) {
    // 2. The encoder's last bytes.
    DWORD outBytes = 0;
    const BE_ERR err = m_ForMp3_Proc_hDeinitStream(s.m_hbeStream, s.m_pMp3Out, &outBytes);
    if (err != BE_ERR_SUCCESSFUL) {
      m_ForMp3_Proc_hCloseStream(s.m_hbeStream);
      streamOpen = tag = false;
      Message(QString::asprintf("beExitStream failed (%lu)", (unsigned long)err));
    } else if (outBytes != 0 && std::fwrite(s.m_pMp3Out, 1, outBytes, s.m_fpMp3) < outBytes) {
      // 3.
      Message(QStringLiteral("Output file write error"));
    }
  }
  // 4.
  if (streamOpen) m_ForMp3_Proc_hCloseStream(s.m_hbeStream);
  // 5.
  delete[] s.m_pMp3Out;
  delete[] s.m_pStage;
  s.m_pMp3Out = s.m_pStage = nullptr;
  // 6. (Also after a failure: what was written is kept.)
  std::fclose(s.m_fpMp3);
  s.m_fpMp3 = nullptr;
  // 7. The tag, into the closed file.
  if (!tag) return;
  const QByteArray name = QFile::encodeName(s.m_strMp3Path);
  if (m_ForMp3_Proc_hWriteInfoTag)
    m_ForMp3_Proc_hWriteInfoTag(s.m_hbeStream, name.constData());
  else
    m_ForMp3_Proc_hWriteVBRHeader(name.constData());
}

void CWaveRecorder::UnloadEncoder() {
  if (m_hLame) dlclose(m_hLame);
  m_hLame = nullptr;
  ResetOutputSlots();
}

void CWaveRecorder::ResetOutputSlots() {
  for (OutputSlot& s : m_slot) {
    // Normally finished already; a writer left open would leak its file.
    delete[] s.m_pMp3Out;
    delete[] s.m_pStage;
    if (s.m_fpMp3) std::fclose(s.m_fpMp3);
    s.m_pMp3Out = s.m_pStage = nullptr;
    s.m_fpMp3 = nullptr;
    s.m_strMp3Path.clear();
    s.m_dwStageFill = 0;
    s.m_hbeStream = 0;
    s.m_bStreamFailed = false;
  }
  m_hLame = nullptr;
  m_dwStageBytes = 0;
  m_ForMp3_Proc_hInitStream = nullptr;
  m_ForMp3_Proc_hEncodeChunk = nullptr;
  m_ForMp3_Proc_hDeinitStream = nullptr;
  m_ForMp3_Proc_hCloseStream = nullptr;
  m_ForMp3_Proc_hVersion = nullptr;
  m_ForMp3_Proc_hWriteVBRHeader = nullptr;
  m_ForMp3_Proc_hWriteInfoTag = nullptr;
  m_dwFrameSamples = 0;
}
