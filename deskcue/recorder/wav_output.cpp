#include "deskcue/recorder/wav_output.h"

#include <QFile>
#include <algorithm>
#include <cstring>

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

BOOL CWavOutput::Open(const QString& path, const WAVEFORMATEX& format,
                      const OutputFileMaker& makeFile) {
  if (m_hWav) return TRUE;
  // A new file (an earlier one of that name goes).
  std::unique_ptr<OutputFile> file = makeFile(path);
  uint8_t header[kHeaderBytes];
  BuildHeader(format, header);
  if (!file || !file->Append(header, sizeof header)) {
    // A header that cannot be written (a full disk): as a file that cannot be made.
    if (file) {
      file->Close();
      QFile::remove(path);
    }
    m_message(QStringLiteral("Open wave file failed"));
    return FALSE;
  }
  m_hWav = std::move(file);
  m_wavFormat = format;
  m_bWavStopped = m_bWavFailed = false;
  return TRUE;
}

bool CWavOutput::Write(const uint8_t* data, DWORD bytes, uint64_t limitBytes) {
  if (m_bWavStopped) return true;
  // The header counts at most so many bytes: the file stops there, in
  // whole frames, and says so once; the recording goes on into the others.
  const uint64_t held = m_hWav->Size() - kHeaderBytes;
  const uint64_t align = std::max<uint64_t>(m_wavFormat.nBlockAlign, 1);
  const uint64_t room = (limitBytes - std::min(held, limitBytes)) / align * align;
  const bool atLimit = bytes > room;
  const DWORD n = atLimit ? DWORD(room) : bytes;
  if (n > 0 && !m_hWav->Append(data, n)) {
    m_bWavStopped = m_bWavFailed = true;
    return false;
  }
  if (atLimit) {
    m_bWavStopped = true;
    m_message(QStringLiteral("WAV 文件已达 4 GB 上限，此文件的录音到此为止。"));
  }
  return true;
}

void CWavOutput::Close() {
  if (!m_hWav) return;
  OutputFile& f = *m_hWav;
  const uint64_t data = f.Size() - kHeaderBytes;
  // RIFF chunks end on an even offset; without room for the pad byte the
  // sizes still say what the file holds.
  if (data & 1) f.Append("", 1);
  bool ok = WriteSize(f, kDataSizeAt, data) && WriteSize(f, kRiffSizeAt, f.Size() - 8);
  ok = f.Close() && ok;
  m_hWav.reset();
  // A write that failed before was told about then.
  if (!ok && !m_bWavFailed) m_message(QStringLiteral("Write file failed"));
}
