// An upload's body, kept in a private temporary file until the server's turn
// comes: the file has no name (O_TMPFILE, else unlinked at once), is
// readable by this process only, and is gone when closed.
#pragma once

#include <cstddef>
#include <string>

namespace cueweb {

class BodySpool {
 public:
  BodySpool() = default;
  ~BodySpool();
  BodySpool(const BodySpool&) = delete;
  BodySpool& operator=(const BodySpool&) = delete;

  // Opens a new spool in `folder`; false with `problem` in words.
  bool Open(const std::string& folder, std::string& problem);
  // Appends `size` bytes; false when the disk refuses them (full, quota).
  bool Write(const char* data, size_t size);
  // Reads the next `size` bytes from the start on; false at the end or on error.
  bool Read(char* data, size_t size);

 private:
  int m_fd = -1;
  size_t m_readAt = 0;
};

// Where spools go: $TMPDIR when it is an absolute path, else /tmp.
std::string SpoolFolder();

}  // namespace cueweb
