// An encoder library with every entry point but beDeinitStream; none of them
// encodes anything.
#include "platform/lame_enc/blade_enc.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT BE_ERR beInitStream(BE_CONFIG*, uint32_t*, uint32_t*, HBE_STREAM*) {
  return BE_ERR_INVALID_FORMAT;
}
FAKE_EXPORT BE_ERR beEncodeChunk(HBE_STREAM, uint32_t, int16_t*, uint8_t*, uint32_t*) {
  return BE_ERR_INVALID_HANDLE;
}
FAKE_EXPORT BE_ERR beCloseStream(HBE_STREAM) { return BE_ERR_INVALID_HANDLE; }
FAKE_EXPORT void beVersion(BE_VERSION*) {}
FAKE_EXPORT BE_ERR beWriteVBRHeader(const char*) { return BE_ERR_INVALID_HANDLE; }
FAKE_EXPORT BE_ERR beWriteInfoTag(HBE_STREAM, const char*) { return BE_ERR_INVALID_HANDLE; }
