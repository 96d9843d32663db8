/*
 * Builds an ordered list of candidate paths and returns the first that is a regular file.
 * FindRemoteIni and FindTimetable differ in the folders they list; the environment variables are
 * read anew on each call, so nothing is cached between calls. An empty string stands for a folder
 * that cannot be told, and callers test for it before joining. Nothing is created or opened here,
 * so a file found may be gone by the time it is used.
 */
#include "settings/file_locations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace file_locations {
namespace {

constexpr std::string_view kSettingsName = "Remote.ini";
constexpr std::string_view kTimetableOwner = "handcue";

// stat follows symbolic links, so a link to a regular file counts; a path that cannot be examined
// counts as absent.
bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Leaves one slash at the joint: "/etc/xdg//" and "deskcue" give "/etc/xdg/deskcue", and "/" stays
// the root. An empty folder would turn into the root as well, so callers must rule it out first.
std::string Join(std::string folder, std::string_view name) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder != "/") folder += '/';
  folder += name;
  return folder;
}

// An XDG variable is used only when set to an absolute path; otherwise the
// user's home with `fallback` under it.
std::string UserFolder(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return Join(home, fallback);
}

// A colon-separated list of absolute folders; relative entries are ignored,
// as the base directory rules say.
std::vector<std::string> SystemFolders(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  // An empty variable counts as unset, but one with relative entries alone yields no folders and
  // no fallback. "share::/opt/share" gives just "/opt/share".
  std::string_view list = (value != nullptr && value[0] != '\0') ? value : fallback;
  std::vector<std::string> folders;
  while (!list.empty()) {
    const size_t colon = list.find(':');
    const std::string_view entry = list.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return folders;
}

std::optional<std::string> FirstFile(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates)
    if (IsRegularFile(path)) return path;
  return std::nullopt;
}

}  // namespace

std::string ProgramFolder() {
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink adds no NUL and cuts a long path silently, so a result that fills the buffer is taken
  // as cut.
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return {};
  buffer.resize(static_cast<size_t>(length));
  const size_t slash = buffer.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : buffer.substr(0, slash);
}

std::optional<std::string> FindRemoteIni(const RemoteIniSearch& search) {
  if (!search.explicitFile.empty()) return search.explicitFile;
  std::vector<std::string> candidates;
  if (!search.programFolder.empty())
    candidates.push_back(Join(search.programFolder, kSettingsName));
  // A bare name, so stat resolves it against the working directory at the time of the call, and
  // the caller gets it back still relative.
  if (search.currentFolder) candidates.emplace_back(kSettingsName);
  const std::string user = UserFolder("XDG_CONFIG_HOME", ".config");
  if (!user.empty()) candidates.push_back(Join(Join(user, search.owner), kSettingsName));
  for (const std::string& folder : SystemFolders("XDG_CONFIG_DIRS", "/etc/xdg"))
    candidates.push_back(Join(Join(folder, search.owner), kSettingsName));
  return FirstFile(candidates);
}

std::string UserTimetableFolder() {
  const std::string data = UserFolder("XDG_DATA_HOME", ".local/share");
  return data.empty() ? std::string() : Join(data, kTimetableOwner);
}

std::optional<std::string> FindTimetable(std::string_view fileName,
                                         const std::string& programFolder,
                                         const std::string& packageDataFolder) {
  // A name with a folder in it is not a timetable name: nothing is looked up
  // outside the folders below.
  if (fileName.empty() || fileName.find('/') != std::string_view::npos || fileName == "." ||
      fileName == "..")
    return std::nullopt;
  std::vector<std::string> candidates;
  if (!programFolder.empty()) candidates.push_back(Join(programFolder, fileName));
  const std::string user = UserTimetableFolder();
  if (!user.empty()) candidates.push_back(Join(user, fileName));
  for (const std::string& folder : SystemFolders("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
    candidates.push_back(Join(Join(folder, kTimetableOwner), fileName));
  if (!packageDataFolder.empty()) candidates.push_back(Join(packageDataFolder, fileName));
  return FirstFile(candidates);
}

}  // namespace file_locations
