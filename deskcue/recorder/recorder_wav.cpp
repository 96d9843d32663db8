// CWaveRecorder's WAV writer: the captured PCM, unchanged, in a RIFF/WAVE
// file whose "fmt " chunk is the whole 18-byte capture format record.
//
//   "RIFF" size "WAVE"  "fmt " 18 <format, 18 bytes>  "data" n <n bytes> [pad]
//
// Both sizes are written when the file is closed, from what the file holds;
// an odd data size gets one pad byte of 0 that the RIFF size counts and the
// data size does not.
#include <QFile>
#include <cstring>

#include "deskcue/recorder/wave_recorder.h"

namespace {

constexpr uint64_t kHeaderBytes = 46;
constexpr uint64_t kRiffSizeAt = 4;
constexpr uint64_t kDataSizeAt = 42;

void PutLe(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The header with both sizes 0: they are written when the file closes.
void BuildHeader(const WAVEFORMATEX& wfx, uint8_t (&h)[kHeaderBytes]) {
  std::memset(h, 0, sizeof h);
  std::memcpy(h, "RIFF", 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe(h + 16, 18u + wfx.cbSize, 4);
  PutLe(h + 20, wfx.wFormatTag, 2);
  PutLe(h + 22, wfx.nChannels, 2);
  PutLe(h + 24, wfx.nSamplesPerSec, 4);
  PutLe(h + 28, wfx.nAvgBytesPerSec, 4);
  PutLe(h + 32, wfx.nBlockAlign, 2);
  PutLe(h + 34, wfx.wBitsPerSample, 2);
  PutLe(h + 36, wfx.cbSize, 2);
  std::memcpy(h + 38, "data", 4);
}

bool WriteSize(OutputFile& f, uint64_t at, uint64_t size) {
  uint8_t b[4];
  PutLe(b, uint32_t(size), 4);
  return f.WriteAt(at, b, sizeof b);
}

}  // namespace

BOOL CWaveRecorder::OpenWavOutput(const CString& path, int slot) {
  OutputSlot& s = m_slot[slot];
  if (s.m_hWav) return TRUE;
  // The header's format: the capture format, one channel a slot in mode 2.
  WAVEFORMATEX wfx = m_wfx;
  if (m_nChannelMode == 2) {
    wfx.nChannels = 1;
    wfx.nBlockAlign = WORD(wfx.wBitsPerSample / 8);
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
  }
  // A new file (an earlier one of that name goes).
  std::unique_ptr<OutputFile> file = m_makeFile(path);
  uint8_t header[kHeaderBytes];
  BuildHeader(wfx, header);
  if (!file || !file->Append(header, sizeof header)) {
    // A header that cannot be written (a full disk): as a file that cannot be made.
    if (file) {
      file->Close();
      QFile::remove(path);
    }
    Message(QStringLiteral("Open wave file failed"));
    return FALSE;
  }
  s.m_hWav = std::move(file);
  s.m_wavFormat = wfx;
  s.m_bWavStopped = s.m_bWavFailed = false;
  return TRUE;
}

bool CWaveRecorder::WriteWav(int slot, const uint8_t* data, DWORD bytes) {
  OutputSlot& s = m_slot[slot];
  if (s.m_bWavStopped) return true;
  // The header counts at most so many bytes: the file stops there, in
  // whole frames, and says so once; the recording goes on into the others.
  const uint64_t held = s.m_hWav->Size() - kHeaderBytes;
  const uint64_t align = std::max<uint64_t>(s.m_wavFormat.nBlockAlign, 1);
  const uint64_t room =
      (m_limits.wavDataBytes - std::min(held, m_limits.wavDataBytes)) / align * align;
  const bool atLimit = bytes > room;
  const DWORD n = atLimit ? DWORD(room) : bytes;
  if (n > 0 && !s.m_hWav->Append(data, n)) {
    s.m_bWavStopped = s.m_bWavFailed = true;
    return false;
  }
  if (atLimit) {
    s.m_bWavStopped = true;
    Message(QStringLiteral("WAV 文件已达 4 GB 上限，此文件的录音到此为止。"));
  }
  return true;
}

void CWaveRecorder::CloseWavOutput(int slot) {
  OutputSlot& s = m_slot[slot];
  if (!s.m_hWav) return;
  OutputFile& f = *s.m_hWav;
  const uint64_t data = f.Size() - kHeaderBytes;
  // RIFF chunks end on an even offset; without room for the pad byte the
  // sizes still say what the file holds.
  if (data & 1) f.Append("", 1);
  bool ok = WriteSize(f, kDataSizeAt, data) && WriteSize(f, kRiffSizeAt, f.Size() - 8);
  ok = f.Close() && ok;
  s.m_hWav.reset();
  // A write that failed before was told about then.
  if (!ok && !s.m_bWavFailed) Message(QStringLiteral("Write file failed"));
}
