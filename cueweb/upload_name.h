// The name an upload is stored under on the server, which keeps it in a
// folder of a Windows PC and scans names byte by byte in code page 936: only
// what can be a file name there passes, with a line saying why not.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cueweb {

// A file name is at most this many bytes of code page 936 (the server's
// name buffers hold 260 with the terminating NUL).
inline constexpr size_t kMaxUploadNameBytes = 259;

struct UploadName {
  std::optional<std::string> ansi;  // the name in code page 936 when it passes
  const char* problem = nullptr;    // else why not (UTF-8, shown as a status line)
};

// Checks the last component (after the last '/' or '\') of the UTF-8 name a
// browser sent: not empty, encodable, at most kMaxUploadNameBytes, none of
// \ / : * ? " < > | or a control character among its bytes (a trail byte
// 0x5C is a backslash to the server), not "." or "..", not ending in a dot
// or a space, not a device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM0-9, LPT0-9, with any extension).
UploadName CheckUploadName(std::string_view utf8);

}  // namespace cueweb
