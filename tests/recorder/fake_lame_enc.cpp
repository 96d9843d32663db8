// A stand-in for the encoder library, built three ways: whole, without
// beEncodeChunk (FAKE_NO_ENCODE) and without beWriteInfoTag (FAKE_NO_INFO_TAG).
// It "encodes" every sample into one byte (its high byte), notes every call,
// and fails beEncodeChunk on request; a test loads it too and reads the notes
// through the FakeLame* functions.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/lame_enc/blade_enc.h"

namespace {
// Everything the fake remembers between calls, kept in one struct so that a reset can replace it
// whole. Nothing here is locked.
struct Notes {
  std::map<std::string, int> calls;
  std::vector<HBE_STREAM> usedAfterFailure;  // streams called after their failure
  std::vector<HBE_STREAM> failed;
  std::string lastTagPath;
  uint64_t samplesEncoded = 0;
  // Compared with encodes, which counts from 1 since the last reset across all streams, so 3 fails
  // the third call whichever stream makes it.
  int failAt = 0;  // the n-th beEncodeChunk fails (0: none)
  int encodes = 0;
  uint32_t frameSamples = 1152;
};
// The static is built on first use, so the notes exist however early the first call comes.
Notes& N() {
  static Notes notes;
  return notes;
}
// Kept outside Notes, so a reset does not restart it: if the last stream was 0x100, the next is
// 0x101 even after FakeLameReset.
HBE_STREAM g_next = 0x100;

// Runs before beEncodeChunk adds a stream to failed, so the failing call itself is not counted as
// a use after failure, but a later beDeinitStream on that stream is.
void Note(const char* name, HBE_STREAM stream) {
  N().calls[name] += 1;
  for (HBE_STREAM f : N().failed)
    if (f == stream) N().usedAfterFailure.push_back(stream);
}
}  // namespace

extern "C" {
// failAt is set after the assignment, which would otherwise put it back to 0.
__attribute__((visibility("default"))) void FakeLameReset(int failAt) {
  N() = Notes{};
  N().failAt = failAt;
}
__attribute__((visibility("default"))) int FakeLameCalls(const char* name) {
  return N().calls[name];
}
__attribute__((visibility("default"))) int FakeLameUsedAfterFailure() {
  return int(N().usedAfterFailure.size());
}
__attribute__((visibility("default"))) unsigned long long FakeLameSamples() {
  return N().samplesEncoded;
}
// The pointer belongs to lastTagPath: copy the text before the next reset or tag call.
__attribute__((visibility("default"))) const char* FakeLameTagPath() {
  return N().lastTagPath.c_str();
}

__attribute__((visibility("default"))) BE_ERR beInitStream(BE_CONFIG* cfg, uint32_t* samples,
                                                           uint32_t* bufferSize,
                                                           HBE_STREAM* stream) {
  N().calls["beInitStream"] += 1;
  // A rejected config is still counted as a call, but the three outputs stay unwritten and no
  // handle is used up.
  if (!cfg || cfg->dwConfig != BE_CONFIG_LAME) return BE_ERR_INVALID_FORMAT;
  *samples = cfg->format.LHV1.nMode == BE_MP3_MODE_MONO ? N().frameSamples : 2 * N().frameSamples;
  *bufferSize = 8640;
  *stream = g_next++;
  return BE_ERR_SUCCESSFUL;
}

#ifndef FAKE_NO_ENCODE
__attribute__((visibility("default"))) BE_ERR beEncodeChunk(HBE_STREAM stream, uint32_t n,
                                                            int16_t* pcm, uint8_t* out,
                                                            uint32_t* outBytes) {
  Note("beEncodeChunk", stream);
  // The count goes up before the comparison, so the first call is 1 and a failAt of 0 matches
  // none. A failing call leaves out and outBytes untouched and adds nothing to samplesEncoded.
  if (++N().encodes == N().failAt) {
    N().failed.push_back(stream);
    return 0x2A;
  }
  // out needs room for n bytes. The sample is made unsigned before the shift: 0x1234 gives 0x12,
  // and -2, which is 0xFFFE, gives 0xFF.
  for (uint32_t i = 0; i < n; ++i) out[i] = uint8_t(uint16_t(pcm[i]) >> 8);
  *outBytes = n;
  N().samplesEncoded += n;
  return BE_ERR_SUCCESSFUL;
}
#endif

__attribute__((visibility("default"))) BE_ERR beDeinitStream(HBE_STREAM stream, uint8_t* out,
                                                             uint32_t* outBytes) {
  Note("beDeinitStream", stream);
  // Three bytes without a NUL, a recognisable tail after the encoded samples.
  std::memcpy(out, "END", 3);
  *outBytes = 3;
  return BE_ERR_SUCCESSFUL;
}

// Skips Note, so closing a stream that failed does not count as using it.
__attribute__((visibility("default"))) BE_ERR beCloseStream(HBE_STREAM) {
  N().calls["beCloseStream"] += 1;
  return BE_ERR_SUCCESSFUL;
}

__attribute__((visibility("default"))) void beVersion(BE_VERSION* version) {
  N().calls["beVersion"] += 1;
  // The other fields keep whatever the caller had in them.
  version->byDLLMajorVersion = 1;
}

// Takes no stream, so it cannot show up as a use after failure. It shares lastTagPath with
// beWriteInfoTag; the call counts tell which one wrote it.
__attribute__((visibility("default"))) BE_ERR beWriteVBRHeader(const char* path) {
  N().calls["beWriteVBRHeader"] += 1;
  N().lastTagPath = path;
  return BE_ERR_SUCCESSFUL;
}

#ifndef FAKE_NO_INFO_TAG
__attribute__((visibility("default"))) BE_ERR beWriteInfoTag(HBE_STREAM stream, const char* path) {
  Note("beWriteInfoTag", stream);
  N().lastTagPath = path;
  return BE_ERR_SUCCESSFUL;
}
#endif
}
