// CWaveRecorder's WAV writer: the captured PCM, unchanged, in a RIFF/WAVE
// file whose "fmt " chunk is the whole 18-byte capture format record.
//
//   "RIFF" size "WAVE"  "fmt " 18 <format, 18 bytes>  "data" n <n bytes> [pad]
//
// Both sizes are written when the file is closed; an odd data size gets one
// pad byte of 0 that the RIFF size counts and the data size does not.
#include <unistd.h>

#include <QFile>
#include <cstring>

#include "deskcue/recorder/wave_recorder.h"

namespace {

constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

void PutLe(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool WriteLe32(std::FILE* f, uint32_t v) {
  uint8_t b[4];
  PutLe(b, v, 4);
  return std::fwrite(b, 1, 4, f) == 4;
}

// Starts a chunk: its id, a size of 0 for now and, for "RIFF", the form type.
bool CreateChunk(std::FILE* f, uint32_t ckid, uint32_t fccType, bool riff, long* dataOffset) {
  if (!WriteLe32(f, ckid) || !WriteLe32(f, 0)) return false;
  if (riff && !WriteLe32(f, fccType)) return false;
  *dataOffset = std::ftell(f) - (riff ? 4 : 0);
  return *dataOffset >= 0;
}

// Ends a chunk: pads an odd size with one 0 and writes the size before its data.
bool AscendChunk(std::FILE* f, long dataOffset, uint32_t* size) {
  if (std::fseek(f, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(f);
  if (end < dataOffset) return false;
  *size = uint32_t(end - dataOffset);
  if ((*size & 1) && std::fputc(0, f) == EOF) return false;
  if (std::fseek(f, dataOffset - 4, SEEK_SET) != 0 || !WriteLe32(f, *size)) return false;
  return std::fseek(f, 0, SEEK_END) == 0;
}

}  // namespace

BOOL CWaveRecorder::OpenWavOutput(const CString& path, int slot) {
  OutputSlot& s = m_slot[slot];
  // 1. Already writing.
  if (s.m_hWav) return TRUE;
  // 2. Any earlier file of that name goes.
  const QByteArray name = QFile::encodeName(path);
  unlink(name.constData());
  // 3. The header's format: the capture format, one channel a slot in mode 2.
  WAVEFORMATEX wfx = m_wfx;
  if (m_nChannelMode == 2) {
    wfx.nChannels = 1;
    wfx.nBlockAlign = WORD(wfx.wBitsPerSample / 8);
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
  }
  // 4. Create the file (or truncate one that could not be deleted), buffered.
  std::FILE* f = std::fopen(name.constData(), "wb");
  if (!f) {
    Message(QStringLiteral("Open wave file failed"));
    return FALSE;
  }
  // 5-7. "RIFF"/"WAVE", the 18-byte "fmt " chunk, then "data" left open.
  uint8_t fmt[18];
  PutLe(fmt + 0, wfx.wFormatTag, 2);
  PutLe(fmt + 2, wfx.nChannels, 2);
  PutLe(fmt + 4, wfx.nSamplesPerSec, 4);
  PutLe(fmt + 8, wfx.nAvgBytesPerSec, 4);
  PutLe(fmt + 12, wfx.nBlockAlign, 2);
  PutLe(fmt + 14, wfx.wBitsPerSample, 2);
  PutLe(fmt + 16, wfx.cbSize, 2);
  s.m_ckRiff = {FourCC("RIFF"), 0, FourCC("WAVE"), 0};
  s.m_ckInner = {FourCC("fmt "), 18u + wfx.cbSize, 0, 0};
  bool ok = CreateChunk(f, s.m_ckRiff.ckid, s.m_ckRiff.fccType, true, &s.m_ckRiff.dwDataOffset) &&
            CreateChunk(f, s.m_ckInner.ckid, 0, false, &s.m_ckInner.dwDataOffset) &&
            std::fwrite(fmt, 1, sizeof fmt, f) == sizeof fmt &&
            AscendChunk(f, s.m_ckInner.dwDataOffset, &s.m_ckInner.cksize);
  s.m_ckInner = {FourCC("data"), 0, 0, 0};
  ok = ok && CreateChunk(f, s.m_ckInner.ckid, 0, false, &s.m_ckInner.dwDataOffset);
  if (!ok) {
    // The header could not be written (a full disk): as a file that cannot be made.
    std::fclose(f);
    unlink(name.constData());
    Message(QStringLiteral("Open wave file failed"));
    return FALSE;
  }
  s.m_hWav = f;
  s.m_bWavFailed = false;
  return TRUE;
}

DWORD CWaveRecorder::WriteWav(int slot, const uint8_t* data, DWORD bytes) {
  return DWORD(std::fwrite(data, 1, bytes, m_slot[slot].m_hWav));
}

void CWaveRecorder::CloseWavOutput(int slot) {
  OutputSlot& s = m_slot[slot];
  if (!s.m_hWav) return;
  AscendChunk(s.m_hWav, s.m_ckInner.dwDataOffset, &s.m_ckInner.cksize);
  AscendChunk(s.m_hWav, s.m_ckRiff.dwDataOffset, &s.m_ckRiff.cksize);
  std::fclose(s.m_hWav);
  s.m_hWav = nullptr;
}
