// One output slot's MP3 writer: an encoder stream and a file, the captured
// PCM staged and cut into the chunks the encoder asks for, and at the end
// the rest encoded, the encoder flushed, the file closed and tagged.
//
// Closed, open (stream and file), or finished (file closed, stream closed
// and its tag written when the file holds every frame). The encoder library
// it is given must stay loaded until Finish() or Reset().
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "deskcue/recorder/encoder_stream.h"
#include "deskcue/recorder/output_file.h"

class CMp3Output {
 public:
  explicit CMp3Output(OutputMessageProc message) : m_message(std::move(message)) {}

  // A slot has an open MP3 writer exactly while its file is open.
  bool IsOpen() const { return m_fpMp3 != nullptr; }

  // Opens the stream with `config` and creates the file at `path`; PCM of
  // `bytesPerSample` bytes a sample is staged in `stageBytes`. TRUE when
  // both are open, or were already.
  BOOL Open(const LameEncApi& lame, const QString& path, BE_CONFIG config, WORD bytesPerSample,
            DWORD stageBytes, const OutputFileMaker& makeFile);
  // One block's PCM: staged, and encoded in whole chunks while more than
  // one waits.
  void StageAndEncode(const uint8_t* data, DWORD bytes);
  // The staged rest encoded, the encoder flushed, the file closed, the tag
  // written (only over a complete stream).
  void Finish();
  // Forgets everything of the last recording (nothing is left open by then).
  void Reset();

 private:
  BOOL EncodeChunk(const uint8_t* pcm, DWORD bytes);
  // The stream was closed after a failed chunk, or the file takes no more.
  bool Stopped() const { return !m_hbeStream.IsOpen() || m_bMp3WriteFailed; }

  OutputMessageProc m_message;
  std::vector<uint8_t> m_pMp3Out;  // the encoder's output, as large as it asked
  std::vector<uint8_t> m_pStage;   // PCM waiting for a whole chunk, m_dwStageBytes
  std::unique_ptr<OutputFile> m_fpMp3;
  QString m_strMp3Path;
  DWORD m_dwStageFill = 0;
  DWORD m_dwStageBytes = 0;
  DWORD m_dwFrameSamples = 0;  // samples a chunk (all channels), as the stream said
  WORD m_wBytesPerSample = 2;
  CEncoderStream m_hbeStream;
  bool m_bMp3WriteFailed = false;  // the file took no more: told once, not written again
};
