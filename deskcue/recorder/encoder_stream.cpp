#include "deskcue/recorder/encoder_stream.h"

#include <utility>

CEncoderStream& CEncoderStream::operator=(CEncoderStream&& other) noexcept {
  if (this == &other) return *this;
  Close();
  m_lame = std::exchange(other.m_lame, nullptr);
  m_hbeStream = std::exchange(other.m_hbeStream, 0);
  m_bOpen = std::exchange(other.m_bOpen, false);
  return *this;
}

BE_ERR CEncoderStream::Open(const LameEncApi& lame, BE_CONFIG* config, DWORD* frameSamples,
                            DWORD* outputBytes) {
  Close();
  m_lame = &lame;
  m_hbeStream = 0;
  const BE_ERR err = lame.initStream(config, frameSamples, outputBytes, &m_hbeStream);
  m_bOpen = err == BE_ERR_SUCCESSFUL;
  return err;
}

BE_ERR CEncoderStream::Encode(DWORD samples, const uint8_t* pcm, uint8_t* out,
                              DWORD* outBytes) const {
  // The library takes the samples as writable; it only reads them.
  return m_lame->encodeChunk(m_hbeStream, samples,
                             reinterpret_cast<int16_t*>(const_cast<uint8_t*>(pcm)), out, outBytes);
}

BE_ERR CEncoderStream::Deinit(uint8_t* out, DWORD* outBytes) const {
  return m_lame->deinitStream(m_hbeStream, out, outBytes);
}

void CEncoderStream::Close() {
  if (!m_bOpen) return;
  m_bOpen = false;
  m_lame->closeStream(m_hbeStream);
}

void CEncoderStream::WriteTag(const char* path) const {
  if (!m_lame) return;
  if (m_lame->writeInfoTag)
    m_lame->writeInfoTag(m_hbeStream, path);
  else
    m_lame->writeVBRHeader(path);
}
