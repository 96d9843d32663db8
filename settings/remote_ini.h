// Remote.ini, the settings file both programs read: one setting a line,
// key (code page 936 bytes) from the line's first byte, one separator byte
// of any kind, then the value up to the line end without trailing spaces.
// Lines hold at most 499 bytes; a longer line is read as several.
//
// ReadCommonSettings is the one reader of the file: it applies the keys both
// programs share (the four of old and 自动重连) and hands every other line to
// the caller, who applies keys of its own (the desktop's two,
// desk_settings.h) or passes them over.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "link/wire.h"

namespace remote_ini {

inline constexpr size_t kLineBuffer = 500;  // 499 bytes and the terminating zero
// A settings file is a few hundred bytes: only its first 1 MiB is read.
inline constexpr size_t kMaxFileBytes = 1 << 20;

// The keys, as code page 936 bytes.
inline constexpr std::string_view kPort = "\xB6\xCB\xBF\xDA";  // 端口
inline constexpr std::string_view kServerAddress =
    "\xB7\xFE\xCE\xF1\xC6\xF7\xB5\xD8\xD6\xB7";  // 服务器地址
inline constexpr std::string_view kCommonTrack = "\xB3\xA3\xD3\xC3\xC7\xFA\xC4\xBF";  // 常用曲目
inline constexpr std::string_view kListTrack = "\xC1\xD0\xB1\xED\xC7\xFA\xC4\xBF";  // 列表曲目
inline constexpr std::string_view kAutoRefresh = "\xD7\xD4\xB6\xAF\xCB\xA2\xD0\xC2";  // 自动刷新
inline constexpr std::string_view kRefreshTime = "\xCB\xA2\xD0\xC2\xCA\xB1\xBC\xE4";  // 刷新时间
inline constexpr std::string_view kAutoReconnect = "\xD7\xD4\xB6\xAF\xD6\xD8\xC1\xAC";  // 自动重连
inline constexpr std::string_view kOn = "\xBF\xAA";                                     // 开

// Reads the next line in text mode (CR LF counts as LF), at most 499 bytes,
// keeping its line feed when it fits. False at the end of the file or on a
// read error.
bool ReadLine(std::FILE* file, std::string& line);

// When `line` begins with `key`, trims it in place (one line feed, then
// trailing spaces) and returns the position of the value: one byte after the
// key, whatever that byte is. Otherwise nullopt and `line` is unchanged.
std::optional<size_t> MatchKey(std::string_view key, std::string& line);

// The C library's atoi, without its undefined overflow: leading white space,
// an optional sign, digits up to the first other byte; 0 without digits;
// saturates at the int range.
int AtoI(std::string_view text);

// What both programs take from the file: the first four keys, and whether a
// lost connection is followed by reconnect attempts ("自动重连", read like
// the desktop's "自动刷新": on only when its value is "开"; off without it).
struct CommonSettings {
  std::vector<std::string> serverAddresses;  // every "服务器地址" value, file order
  std::string serverAddress;                 // the first that is not empty
  int port = kDefaultPort;
  std::vector<std::string> commonTracks;
  std::vector<std::string> listTracks;
  bool autoReconnect = false;
  // The file was saved in UTF-8 (by an editor on Linux) and read as such:
  // it starts with a UTF-8 byte order mark, or it is valid UTF-8 and a line
  // starts with one of the keys in UTF-8 (the shared ones or the caller's
  // own, ReadCommonSettings). Its texts are held as code page
  // 936 like any other's; a character that code page lacks becomes '?'.
  // Callers say so once (the programs write GBK).
  bool readAsUtf8 = false;
};

// Tests `line` against the shared keys in order and applies the first that
// matches; true when one matched.
bool ApplyCommonKey(std::string& line, CommonSettings& settings);

// The entries a dialog holds when there is no settings file: "127.0.0.1";
// "常用曲目1".."常用曲目5"; "列表曲目1".."列表曲目5"; port 1580.
CommonSettings BuiltInCommonSettings();

// Called with each line that none of the shared keys matched.
using OtherLine = std::function<void(std::string& line)>;

// Reads the file at `path` into `settings`. Only a regular file is read, and
// only its first kMaxFileBytes; opening never waits. A missing file, a
// folder, a FIFO or a device counts as no file: false, `settings` unchanged.
// Otherwise the address and the three lists start empty, the port and auto
// reconnect keep their values unless a line sets them, each other line goes
// to `otherLine` (when given), readAsUtf8 tells how the file was read, and
// it returns true. `ownKeys` are the caller's keys (code page 936): a file
// that names only those is recognised as UTF-8 as well.
bool ReadCommonSettings(const std::string& path, CommonSettings& settings,
                        const OtherLine& otherLine = {},
                        std::span<const std::string_view> ownKeys = {});

}  // namespace remote_ini
