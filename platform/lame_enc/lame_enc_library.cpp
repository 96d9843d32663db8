/*
 * Loads the encoder library and returns its function pointers together with the handle that keeps
 * them valid, and fills the record a recording's stream is opened with.
 */
#include "platform/lame_enc/lame_enc_library.h"

#include <cstring>
#include <utility>

std::optional<LameEncLibrary> LameEncLibrary::Load(const std::string& path, Error* error) {
  Error ignored;
  Error& e = error ? *error : ignored;
  std::optional<RuntimeLibrary> library = RuntimeLibrary::Open(path);
  if (!library) {
    e = Error::NotFound;
    return std::nullopt;
  }
  LameEncApi api;
  // writeInfoTag is looked for but not required: older libraries lack it.
  library->Bind(TEXT_BEWRITEINFOTAG, api.writeInfoTag);
  if (!library->Bind(TEXT_BEINITSTREAM, api.initStream) ||
      !library->Bind(TEXT_BEENCODECHUNK, api.encodeChunk) ||
      !library->Bind(TEXT_BEDEINITSTREAM, api.deinitStream) ||
      !library->Bind(TEXT_BECLOSESTREAM, api.closeStream) ||
      !library->Bind(TEXT_BEVERSION, api.version) ||
      !library->Bind(TEXT_BEWRITEVBRHEADER, api.writeVBRHeader)) {
    e = Error::MissingEntryPoint;
    return std::nullopt;  // closed with `library`
  }
  e = Error::None;
  // The move empties the local handle, so its destructor does not unload the code `api` points
  // into.
  return LameEncLibrary(std::move(*library), api);
}

BE_CONFIG RecordingConfig(uint32_t samplesPerSec, bool oneChannel) {
  BE_CONFIG cfg;
  // Zero also leaves bEnableVBR off, which keeps the bit rate constant.
  std::memset(&cfg, 0, sizeof cfg);
  cfg.dwConfig = BE_CONFIG_LAME;
  auto& lhv1 = cfg.format.LHV1;
  lhv1.dwStructVersion = 1;
  lhv1.dwStructSize = sizeof cfg;
  lhv1.dwSampleRate = samplesPerSec;
  lhv1.dwReSampleRate = 0;
  lhv1.nMode = oneChannel ? BE_MP3_MODE_MONO : BE_MP3_MODE_JSTEREO;
  lhv1.dwBitrate = 64;
  lhv1.dwMaxBitrate = 64;
  lhv1.nPreset = LQP_R3MIX;
  lhv1.dwMpegVersion = MPEG1;
  lhv1.bOriginal = 1;
  lhv1.bWriteVBRHeader = 1;
  lhv1.bNoRes = 1;
  // The high byte 0x00 is not the complement of the low byte 0x00 (that is 0xFF), so the encoder
  // stays at quality 5.
  lhv1.nQuality = 0;
  return cfg;
}
