// Fuzzes the Remote.ini reader with arbitrary file contents.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/desk_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept for the whole run; each input replaces the contents rather than making a new file.
  static int fd = memfd_create("Remote.ini", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

  DeskSettings settings;
  // No contents may make the load fail. Values out of range must come out usable instead: the
  // interval, for one, stays within 1000 to 10000, both ends allowed.
  if (!ReadDeskSettings(path, settings)) std::abort();
  if (settings.port <= 0 || settings.refreshInterval < 1000 || settings.refreshInterval > 10000) {
    std::abort();
  }
  for (const auto* list :
       {&settings.serverAddresses, &settings.commonTracks, &settings.listTracks}) {
    for (const auto& value : *list) {
      if (value.size() > 490 || value.find('\n') != std::string::npos) std::abort();
    }
  }
  return 0;
}
