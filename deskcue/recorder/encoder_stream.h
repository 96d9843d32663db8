// One stream of the encoder library, owned: it is closed (beCloseStream)
// exactly once, by Close() where the close belongs in the order of calls,
// or by the destructor on any other way out, so no early return can leave
// a stream open.
//
// A stream closed after its flush (beDeinitStream) keeps its handle: the
// library keeps the stream's state past beCloseStream, and WriteTag() then
// has it write the tag into the finished file and let that state go.
//
//   CEncoderStream stream;
//   if (stream.Open(lame, &cfg, &frameSamples, &outBytes) != BE_ERR_SUCCESSFUL) return;
//   stream.Encode(...);  ...  stream.Deinit(out, &outBytes);
//   stream.Close();          // the file is closed after this
//   stream.WriteTag(path);
//
// The library must stay loaded while a stream is open.
#pragma once

#include "platform/app/win_types.h"
#include "platform/lame_enc/lame_enc_library.h"

class CEncoderStream {
 public:
  CEncoderStream() = default;
  ~CEncoderStream() { Close(); }
  CEncoderStream(CEncoderStream&& other) noexcept { *this = std::move(other); }
  // Closes this stream if it is open and takes the other one over.
  CEncoderStream& operator=(CEncoderStream&& other) noexcept;
  CEncoderStream(const CEncoderStream&) = delete;
  CEncoderStream& operator=(const CEncoderStream&) = delete;

  // beInitStream with the record; the stream is open when it succeeds.
  BE_ERR Open(const LameEncApi& lame, BE_CONFIG* config, DWORD* frameSamples, DWORD* outputBytes);
  bool IsOpen() const { return m_bOpen; }

  // beEncodeChunk of `samples` 16-bit samples; the encoded bytes in `out`.
  BE_ERR Encode(DWORD samples, const uint8_t* pcm, uint8_t* out, DWORD* outBytes) const;
  // beDeinitStream: the last encoded bytes in `out`.
  BE_ERR Deinit(uint8_t* out, DWORD* outBytes) const;
  // beCloseStream, once; nothing when the stream is not open.
  void Close();
  // After Close: the library's tag into the file at `path` (beWriteInfoTag,
  // or beWriteVBRHeader from a library without it).
  void WriteTag(const char* path) const;

 private:
  const LameEncApi* m_lame = nullptr;
  HBE_STREAM m_hbeStream = 0;
  bool m_bOpen = false;
};
