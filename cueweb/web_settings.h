// cueweb.ini and cueweb's command line.
//
// The file has the line form of Remote.ini (settings/remote_ini.h): the four
// keys both remotes share (server addresses, port, common and list tracks)
// and cueweb's own, all code page 936 (or UTF-8, known as such by any of
// these keys too):
//   监听地址=ADDR:PORT     where the page is served (default 127.0.0.1:8580)
//   密码散列=$argon2id$...  the password's salted hash (cueweb --set-password)
//   证书文件=PATH           PEM certificate chain: HTTPS when given with
//   私钥文件=PATH           its PEM private key
//   作息表目录=PATH         the folder of 晴天.zxb and 雨天.zxb (default:
//                           where the handheld finds them)
//   主机名=NAME[,NAME...]   the names the page may be asked for under (IP
//                           addresses and localhost always)
//   上传上限=MIB            the largest upload taken (default 256 MiB)
//   遥控设置文件=PATH       the Remote.ini to read (default: the one the
//                           handheld and cuectl find)
// What the file leaves out of the four shared keys comes from Remote.ini
// (ReadRemoteIni): the track lists when it names no track, the server (and
// its port) when it names none. Flags on the command line win over both.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/command_line.h"
#include "settings/remote_ini.h"

namespace cueweb {

inline constexpr int kDefaultListenPort = 8580;
inline constexpr const char* kDefaultListenHost = "127.0.0.1";
inline constexpr const char* kSettingsFileName = "cueweb.ini";
inline constexpr const char* kRemoteIniName = "Remote.ini";

// cueweb's own keys (code page 936).
inline constexpr std::string_view kListenKey = "\xBC\xE0\xCC\xFD\xB5\xD8\xD6\xB7";  // 监听地址
inline constexpr std::string_view kPasswordKey = "\xC3\xDC\xC2\xEB\xC9\xA2\xC1\xD0";  // 密码散列
inline constexpr std::string_view kCertKey = "\xD6\xA4\xCA\xE9\xCE\xC4\xBC\xFE";  // 证书文件
inline constexpr std::string_view kKeyKey = "\xCB\xBD\xD4\xBF\xCE\xC4\xBC\xFE";   // 私钥文件
inline constexpr std::string_view kScheduleFolderKey =
    "\xD7\xF7\xCF\xA2\xB1\xED\xC4\xBF\xC2\xBC";                                // 作息表目录
inline constexpr std::string_view kHostNamesKey = "\xD6\xF7\xBB\xFA\xC3\xFB";  // 主机名
inline constexpr std::string_view kUploadLimitKey = "\xC9\xCF\xB4\xAB\xC9\xCF\xCF\xDE";  // 上传上限
inline constexpr std::string_view kRemoteIniKey =
    "\xD2\xA3\xBF\xD8\xC9\xE8\xD6\xC3\xCE\xC4\xBC\xFE";  // 遥控设置文件

inline constexpr uint64_t kDefaultUploadLimit = uint64_t(256) << 20;
// What the server's protocol can carry at all (a 32-bit length).
inline constexpr uint64_t kMaxUploadLimit = 0xFFFFFFFFull;

struct Endpoint {
  std::string host;
  int port = 0;
  bool portGiven = false;  // the text named the port
};

// "HOST", "HOST:PORT" or "[IPV6]:PORT"; PORT 1..65535. A bare HOST takes
// `defaultPort`; with defaultPort 0 the port must be given.
std::optional<Endpoint> ParseEndpoint(std::string_view text, int defaultPort);

struct Settings {
  remote_ini::CommonSettings common = remote_ini::BuiltInCommonSettings();
  Endpoint listen{kDefaultListenHost, kDefaultListenPort};
  std::string passwordHash;  // empty: no password set, nobody can log in
  std::string certFile;      // UTF-8 paths
  std::string keyFile;
  std::string scheduleFolder;          // empty: the handheld's lookup
  std::vector<std::string> hostNames;  // lower case
  uint64_t uploadLimit = kDefaultUploadLimit;
  std::string remoteIniFile;  // the file's 遥控设置文件, UTF-8
  // cueweb.ini named tracks (common or list) / a server.
  bool tracksGiven = false;
  // The Remote.ini of ReadRemoteIni was saved in UTF-8 and read as such
  // (cueweb.ini's own: common.readAsUtf8).
  bool remoteIniReadAsUtf8 = false;
  bool serverGiven = false;
  // Lines of the file that were not understood (a bad listen address), in
  // words, for the log at start-up.
  std::vector<std::string> problems;
};

// Reads `path` into `settings`. False when there is no such file (settings
// unchanged); the file's own problems go to settings.problems.
bool ReadSettings(const std::string& path, Settings& settings);

// Fills what cueweb.ini left out of the shared keys from Remote.ini: the one
// its 遥控设置文件 names, else the one the other programs find
// (file_locations::FindRemoteIni, looking beside `programFolder` first).
// The path read, or nullopt when there was none (built-in tracks stay);
// remoteIniReadAsUtf8 tells how it was read.
std::optional<std::string> ReadRemoteIni(Settings& settings, const std::string& programFolder);

// True when `host` (a Host header: NAME[:PORT], IPV4[:PORT] or
// [IPV6][:PORT]) names this gateway: an IP address, localhost, or one of
// `names`.
bool IsAcceptedHost(std::string_view host, const std::vector<std::string>& names);

// Puts `hash` into the file at `path` as its 密码散列 line: every other
// line stays byte for byte, an earlier 密码散列 line is replaced, a missing
// file is made. The file is replaced as a whole (written beside it, then
// renamed) and readable by its owner only. False with `problem` in words.
bool WritePasswordHash(const std::string& path, const std::string& hash, std::string& problem);

struct CommandLine {
  std::string settingsPath;  // empty: the default place
  std::optional<std::string> server;
  std::optional<std::string> listen;
  bool setPassword = false;
};

// Reads cueweb's arguments (without the program name) into `line`.
// ProgramCommandLine::kGoOn to go on; otherwise the status to end with,
// after the usage or `version` went to `out`, or what is wrong to `err`.
int ParseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::ostream& out,
                     std::ostream& err, std::string_view version = "");
// The usage, as --help prints it.
std::string CommandLineUsage();

// Where the settings are when no --settings is given: cueweb.ini beside the
// program when it exists, else the per-user config folder
// ($XDG_CONFIG_HOME/cueweb/cueweb.ini, or ~/.config/...).
std::string DefaultSettingsPath(const std::string& programFolder);

// Applies the command line's --server and --listen over `settings`; false
// with `problem` when one of them is no address.
bool ApplyCommandLine(const CommandLine& line, Settings& settings, std::string& problem);

}  // namespace cueweb
