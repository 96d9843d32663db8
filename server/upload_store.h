// Uploaded files: received into a temporary file in the uploads folder and
// renamed into place under the name the remote gave, once complete. The
// name is checked first, as the remotes' own gateway checks it: a bare
// file name only, so nothing a client sends can place a file anywhere else.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/bell_service.h"

namespace cuebell {

// An upload name is at most this many bytes of code page 936 (the remotes'
// buffers hold 260 with the NUL).
inline constexpr size_t kMaxUploadNameBytes = 259;

// The name (code page 936) as a file name of the uploads folder, in UTF-8;
// nullopt with `why` set when it is none: empty, over kMaxUploadNameBytes,
// not code page 936, a folder part, a control character or one of
// \ / : * ? " < > |, "." or "..", a leading dot (hidden, and the temporary
// files' form), a trailing dot or space, a device name (CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM0-9, LPT0-9 with any extension).
std::optional<std::string> CheckUploadName(const std::string& ansi, std::string& why);

class CUploadStore {
 public:
  // `stored` is called with the file's path and its name (code page 936)
  // when an upload is complete and in place.
  CUploadStore(std::string folder,
               std::function<std::string(const std::string& path, const std::string& ansi)> stored)
      : m_folder(std::move(folder)), m_stored(std::move(stored)) {}
  const std::string& Folder() const { return m_folder; }

  // A temporary file for the upload, or nullptr with `why` when the name
  // is refused or the file cannot be created.
  std::unique_ptr<UploadTarget> Begin(const std::string& ansiName, std::string& why);

 private:
  std::string m_folder;
  std::function<std::string(const std::string& path, const std::string& ansi)> m_stored;
};

}  // namespace cuebell
