// The encoder library loaded at run time, owned: loading binds every entry
// point a program calls, or fails and unloads at once, so a library that
// lacks one is never half there. The library is unloaded when its owner goes.
//
//   LameEncLibrary::Error error;
//   std::optional<LameEncLibrary> lib = LameEncLibrary::Load(path, &error);
//   if (!lib) ... error says whether the file or an entry point is missing
//   lib->api().initStream(&cfg, ...);
#pragma once

#include <optional>
#include <string>

#include "platform/lame_enc/blade_enc.h"
#include "platform/runtime_library/runtime_library.h"

// The bound entry points. All are set on a loaded library except
// writeInfoTag, which older libraries lack (writeVBRHeader tags instead).
struct LameEncApi {
  BEINITSTREAM initStream = nullptr;
  BEENCODECHUNK encodeChunk = nullptr;
  BEDEINITSTREAM deinitStream = nullptr;
  BECLOSESTREAM closeStream = nullptr;
  BEVERSION version = nullptr;
  BEWRITEVBRHEADER writeVBRHeader = nullptr;
  BEWRITEINFOTAG writeInfoTag = nullptr;
};

class LameEncLibrary {
 public:
  enum class Error { None, NotFound, MissingEntryPoint };

  // Loads the file at `path` (a bare name: from the system's library path).
  static std::optional<LameEncLibrary> Load(const std::string& path, Error* error = nullptr);

  const LameEncApi& api() const { return m_api; }

 private:
  LameEncLibrary(RuntimeLibrary library, const LameEncApi& api)
      : m_library(std::move(library)), m_api(api) {}
  RuntimeLibrary m_library;  // unloaded when the owner goes
  LameEncApi m_api;
};

// The record a recording's stream is opened with: MPEG-1 Layer III at a
// constant 64 kbit/s, an Info tag, no bit reservoir; one channel (mode 3)
// or joint stereo.
BE_CONFIG RecordingConfig(uint32_t samplesPerSec, bool oneChannel);
