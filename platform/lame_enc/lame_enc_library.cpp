/*
 * Opens an encoder library at run time, gathers its entry points into a table and hands both to a
 * single move-only owner, whose destructor unloads the library. Pointers copied out of that table
 * therefore must not be called once the owner is gone. A separate function fills the record a
 * stream is opened with; it needs no loaded library.
 */
#include "platform/lame_enc/lame_enc_library.h"

#include <dlfcn.h>

#include <cstring>
#include <utility>

namespace {
// A name the library lacks leaves null in `out`; Load tests for that after binding everything.
template <typename Fn>
void Bind(void* handle, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(dlsym(handle, name));
}
}  // namespace

std::optional<LameEncLibrary> LameEncLibrary::Load(const std::string& path, Error* error) {
  Error ignored;
  Error& e = error ? *error : ignored;
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; such a failure is also
  // reported as NotFound.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    e = Error::NotFound;
    return std::nullopt;
  }
  LameEncApi api;
  Bind(handle, TEXT_BEINITSTREAM, &api.initStream);
  Bind(handle, TEXT_BEENCODECHUNK, &api.encodeChunk);
  Bind(handle, TEXT_BEDEINITSTREAM, &api.deinitStream);
  Bind(handle, TEXT_BECLOSESTREAM, &api.closeStream);
  Bind(handle, TEXT_BEVERSION, &api.version);
  Bind(handle, TEXT_BEWRITEVBRHEADER, &api.writeVBRHeader);
  Bind(handle, TEXT_BEWRITEINFOTAG, &api.writeInfoTag);
  if (!api.initStream || !api.encodeChunk || !api.deinitStream || !api.closeStream ||
      !api.version || !api.writeVBRHeader) {
    // Nothing of a library that lacks an entry point is ever called.
    dlclose(handle);
    e = Error::MissingEntryPoint;
    return std::nullopt;
  }
  e = Error::None;
  // The temporary is moved into the optional, which leaves its handle null, so destroying it does
  // not unload the library.
  return LameEncLibrary(handle, api);
}

LameEncLibrary::LameEncLibrary(LameEncLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_api(std::exchange(other.m_api, {})) {}

LameEncLibrary& LameEncLibrary::operator=(LameEncLibrary&& other) noexcept {
  // Self-assignment would otherwise close the handle and then keep it.
  if (this != &other) {
    if (m_handle) dlclose(m_handle);
    m_handle = std::exchange(other.m_handle, nullptr);
    m_api = std::exchange(other.m_api, {});
  }
  return *this;
}

LameEncLibrary::~LameEncLibrary() {
  if (m_handle) dlclose(m_handle);
}

BE_CONFIG RecordingConfig(uint32_t samplesPerSec, bool oneChannel) {
  BE_CONFIG cfg;
  // Fields not assigned below stay zero.
  std::memset(&cfg, 0, sizeof cfg);
  cfg.dwConfig = BE_CONFIG_LAME;
  auto& lhv1 = cfg.format.LHV1;
  lhv1.dwStructVersion = 1;
  // The size of the whole record, not just of the LHV1 part.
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
  lhv1.nQuality = 0;
  return cfg;
}
