/*
 * Receives a file piece by piece and shows it under its final name only when it is whole. Begin
 * checks the name and hands back a target that owns a descriptor and a hidden temporary file.
 * Write appends to it; Finish closes, renames and then calls the stored callback, whose text ends
 * the result. Failure, Abandon and destruction share one cleanup, which does nothing once the
 * descriptor is -1 and the partial path empty.
 */
#include "server/upload_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/codepage/codepage.h"

namespace cuebell {

namespace {

constexpr char kPartialPrefix[] = ".upload-";

// Only the part before the first dot counts, in either letter case and without trailing spaces:
// "com1 .tar.gz" gives the stem "com1 ", then "COM1", and is a device name.
bool IsDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper;
  for (char c : stem) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (upper == device) return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '0' && upper[3] <= '9';
}

class CUploadFile : public UploadTarget {
 public:
  CUploadFile(int fd, std::string partial, std::string final, std::string ansi,
              const std::function<std::string(const std::string&, const std::string&)>& stored)
      : m_fd(fd),
        m_partial(std::move(partial)),
        m_final(std::move(final)),
        m_ansi(std::move(ansi)),
        m_stored(stored) {}
  ~CUploadFile() override { Abandon(); }

  bool Write(std::string_view bytes) override {
    // A short write goes on with the rest, and an interrupted one is tried again.
    while (m_ok && !bytes.empty()) {
      const ssize_t n = write(m_fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        m_ok = false;
        m_error = n < 0 ? std::strerror(errno) : "nothing written";
        // Nothing partial stays behind, and the disk gets its room back now.
        Abandon();
        break;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return m_ok;
  }

  std::string Finish() override {
    // close can report a late write error, so it must succeed before the rename. The descriptor is
    // dropped either way, or Abandon would close it twice.
    if (m_ok && close(m_fd) != 0) {
      m_ok = false;
      m_error = std::strerror(errno);
    }
    m_fd = -1;
    // Both paths share a folder, so the rename is atomic; a file already under that name is
    // replaced.
    if (m_ok && rename(m_partial.c_str(), m_final.c_str()) != 0) {
      m_ok = false;
      m_error = std::strerror(errno);
    }
    if (!m_ok) {
      Abandon();
      return "received, could not be stored (" + m_error + "), nothing kept";
    }
    m_partial.clear();
    return "stored, " + m_stored(m_final, m_ansi);
  }

  void Abandon() override {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    if (!m_partial.empty()) unlink(m_partial.c_str());
    m_partial.clear();
  }

 private:
  int m_fd;
  std::string m_partial, m_final, m_ansi;
  std::function<std::string(const std::string&, const std::string&)> m_stored;
  bool m_ok = true;
  std::string m_error;
};

}  // namespace

std::optional<std::string> CheckUploadName(const std::string& ansi, std::string& why) {
  if (ansi.empty()) {
    why = "empty name";
    return std::nullopt;
  }
  if (ansi.size() > kMaxUploadNameBytes) {
    why = "name longer than " + std::to_string(kMaxUploadNameBytes) + " bytes";
    return std::nullopt;
  }
  for (char c : ansi) {
    const auto u = static_cast<unsigned char>(c);
    // This also keeps NUL away from strchr below, which would match it as the end of the set.
    if (u < 0x20 || u == 0x7F) {
      why = "control character in the name";
      return std::nullopt;
    }
    // Byte by byte, as a server scanning code page 936 bytes would: a trail
    // byte 0x5C is a backslash to it.
    if (std::strchr("\\/:*?\"<>|", c) != nullptr) {
      why = "folder part or reserved character in the name";
      return std::nullopt;
    }
  }
  if (ansi == "." || ansi == ".." || ansi.front() == '.') {
    why = "name begins with a dot";
    return std::nullopt;
  }
  if (ansi.back() == '.' || ansi.back() == ' ') {
    why = "name ends in a dot or a space";
    return std::nullopt;
  }
  if (IsDeviceName(ansi)) {
    why = "device name";
    return std::nullopt;
  }
  std::string utf8 = codepage::AnsiToUtf8(ansi);
  // The round trip must give back the same bytes, so a name the conversion altered or could not
  // map is refused.
  if (codepage::Utf8ToAnsi(utf8) != ansi) {
    why = "not code page 936 text";
    return std::nullopt;
  }
  return utf8;
}

std::unique_ptr<UploadTarget> CUploadStore::Begin(const std::string& ansiName, std::string& why) {
  auto name = CheckUploadName(ansiName, why);
  if (!name) return nullptr;
  std::string partial = m_folder + "/" + kPartialPrefix + "XXXXXX";
  // mkostemp replaces the six X in place, so partial holds the real path afterwards.
  const int fd = mkostemp(partial.data(), O_CLOEXEC);
  if (fd < 0) {
    why = std::string("cannot create the file: ") + std::strerror(errno);
    return nullptr;
  }
  fchmod(fd, 0644);  // an ordinary file once in place, not a private temporary one
  return std::make_unique<CUploadFile>(fd, std::move(partial), m_folder + "/" + *name, ansiName,
                                       m_stored);
}

}  // namespace cuebell
