// One output slot's WAV writer: the captured PCM, unchanged, in a RIFF/WAVE
// file whose "fmt " chunk is the whole 18-byte capture format record.
//
//   "RIFF" size "WAVE"  "fmt " 18 <format, 18 bytes>  "data" n <n bytes> [pad]
//
// Both sizes are written when the file is closed, from what the file holds;
// an odd data size gets one pad byte of 0 that the RIFF size counts and the
// data size does not. The file is complete only after Close().
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "deskcue/recorder/output_file.h"
#include "platform/wavein/wave_in.h"

class CWavOutput {
 public:
  explicit CWavOutput(OutputMessageProc message) : m_message(std::move(message)) {}

  // A slot has an open WAV writer exactly while its file is open.
  bool IsOpen() const { return m_hWav != nullptr; }

  // Creates the file at `path` (an earlier one of that name goes) with the
  // header of `format`. TRUE when it is open, or already was.
  BOOL Open(const QString& path, const WAVEFORMATEX& format, const OutputFileMaker& makeFile);
  // One block. False when the file could not take it (a full disk); past
  // `limitBytes` of samples the block is cut there and the writer stops
  // with its own message.
  bool Write(const uint8_t* data, DWORD bytes, uint64_t limitBytes);
  // Writes both sizes and closes the file.
  void Close();

 private:
  OutputMessageProc m_message;
  std::unique_ptr<OutputFile> m_hWav;
  WAVEFORMATEX m_wavFormat{};
  bool m_bWavStopped = false;  // the disk or the size limit ended it: not written again
  bool m_bWavFailed = false;   // a write failed (and was told)
};
