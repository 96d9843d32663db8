#include "deskcue/recorder/mp3_output.h"

#include <QFile>
#include <algorithm>
#include <cstring>

BOOL CMp3Output::Open(const LameEncApi& lame, const QString& path, BE_CONFIG config,
                      WORD bytesPerSample, DWORD stageBytes, const OutputFileMaker& makeFile) {
  if (m_fpMp3) return TRUE;
  m_strMp3Path = path;
  m_wBytesPerSample = bytesPerSample;
  m_bMp3WriteFailed = false;
  // A stream that never gets a file closes as this returns.
  CEncoderStream stream;
  DWORD outBytes = 0;
  const BE_ERR err = stream.Open(lame, &config, &m_dwFrameSamples, &outBytes);
  m_dwStageBytes = stageBytes;
  if (err != BE_ERR_SUCCESSFUL) {
    m_message(QString::asprintf("Error opening encoding stream (%lu)", (unsigned long)err));
    return FALSE;
  }
  m_fpMp3 = makeFile(path);
  if (!m_fpMp3) {
    m_message(QStringLiteral("Error creating file %1").arg(path));
    return FALSE;
  }
  m_hbeStream = std::move(stream);
  // Running out of memory here throws std::bad_alloc, as for the ring.
  m_pMp3Out.assign(std::max<DWORD>(outBytes, 1), 0);
  m_pStage.assign(std::max<DWORD>(m_dwStageBytes, 1), 0);
  m_dwStageFill = 0;
  return TRUE;
}

void CMp3Output::StageAndEncode(const uint8_t* data, DWORD bytes) {
  // A closed stream or a file that takes no more gets nothing further.
  if (Stopped()) return;
  const DWORD chunk = DWORD(m_wBytesPerSample) * m_dwFrameSamples;
  uint8_t* stage = m_pStage.data();
  // As much as fits behind what waits.
  DWORD taken = std::min(bytes, m_dwStageBytes - m_dwStageFill);
  std::memcpy(stage + m_dwStageFill, data, taken);
  m_dwStageFill += taken;
  // Whole chunks while more than one waits (one exactly waits for the next
  // block); the rest moves to the front.
  while (chunk > 0 && m_dwStageFill > chunk) {
    const BOOL encoded = EncodeChunk(stage, chunk);
    std::memmove(stage, stage + chunk, m_dwStageFill - chunk);
    m_dwStageFill -= chunk;
    if (!encoded && Stopped()) return;
  }
  // What did not fit before, as far as there is room now.
  if (taken < bytes) {
    const DWORD more = std::min(bytes - taken, m_dwStageBytes - m_dwStageFill);
    std::memcpy(stage + m_dwStageFill, data + taken, more);
    m_dwStageFill += more;
  }
}

BOOL CMp3Output::EncodeChunk(const uint8_t* pcm, DWORD bytes) {
  if (Stopped()) return FALSE;
  DWORD outBytes = 0;
  const BE_ERR err = m_hbeStream.Encode(bytes / 2, pcm, m_pMp3Out.data(), &outBytes);
  // A failed stream is closed at once and never used again.
  if (err != BE_ERR_SUCCESSFUL) {
    m_hbeStream.Close();
    m_message(QString::asprintf("m_ForMp3_Proc_hEncodeChunk() failed (%lu)", (unsigned long)err));
    return FALSE;
  }
  if (outBytes > 0 && !m_fpMp3->Append(m_pMp3Out.data(), outBytes)) {
    // The file keeps its whole frames and takes no more; told once.
    m_bMp3WriteFailed = true;
    m_message(QStringLiteral("Output file write error"));
    return FALSE;
  }
  return TRUE;
}

void CMp3Output::Finish() {
  if (!m_fpMp3) return;
  // The PCM still staged (at most one chunk) is recorded sound too: encoded.
  if (m_dwStageFill > 0) EncodeChunk(m_pStage.data(), m_dwStageFill);
  m_dwStageFill = 0;
  // The tag counts the frames the encoder made: it goes only on a file that
  // holds all of them. A file that takes no more lets its stream go
  // unflushed.
  bool complete = !Stopped();
  if (complete) {
    DWORD outBytes = 0;
    const BE_ERR err = m_hbeStream.Deinit(m_pMp3Out.data(), &outBytes);
    if (err != BE_ERR_SUCCESSFUL) {
      complete = false;
      m_message(QString::asprintf("beExitStream failed (%lu)", (unsigned long)err));
    } else if (outBytes != 0 && !m_fpMp3->Append(m_pMp3Out.data(), outBytes)) {
      complete = false;
      m_bMp3WriteFailed = true;
      m_message(QStringLiteral("Output file write error"));
    }
  }
  // Before the file closes; a flushed stream keeps its state for the tag.
  m_hbeStream.Close();
  m_pMp3Out = {};
  m_pStage = {};
  // What was written is kept, also after a failure.
  const bool closed = m_fpMp3->Close();
  m_fpMp3.reset();
  if (!closed) {
    if (!m_bMp3WriteFailed) m_message(QStringLiteral("Output file write error"));
    m_bMp3WriteFailed = true;
    complete = false;
  }
  if (complete) m_hbeStream.WriteTag(QFile::encodeName(m_strMp3Path).constData());
}

void CMp3Output::Reset() {
  m_pMp3Out = {};
  m_pStage = {};
  m_fpMp3.reset();
  m_strMp3Path.clear();
  m_dwStageFill = 0;
  m_dwStageBytes = 0;
  m_dwFrameSamples = 0;
  m_hbeStream = CEncoderStream();
  m_bMp3WriteFailed = false;
}
