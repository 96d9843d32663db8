// The command layer: each command of the control protocol as one function
// on an open CControlLink, giving its outcome and the status line a person
// is shown for it. Every front end calls these: the two dialogs (through
// CRemoteCommands and their own handlers), cuectl and cueweb, so a command's
// bytes, its outcome and its line are decided here once.
//
// Each function runs one exchange on the calling thread and blocks within
// the link's limits (link/link_limits.h); nothing here keeps state between
// calls, and a link is used by one caller at a time. Texts and names cross
// as bytes of code page 936: converting and refusing what that code page
// cannot carry is the caller's, since each front end says so its own way.
//
// A result's `line` is the status line (UTF-8) or nullptr for none. A
// command that the link refuses before anything goes out (an index past
// 255, a text too long) has its line and went nowhere. After a fault the
// link is closed (LinkFault, link/control_link.h); what the front end does
// then (a caption, reconnecting, an exit status) is its own.
//
//   CommandResult<SwitchOutcome> r = commands::SwitchSchedule(link, 1);
//   show(r.line);                      // "作息表切换成功[雨天]!"
//   if (!r.Succeeded()) ...            // E1, E2, another reply, a fault
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/status_lines.h"
#include "link/control_link.h"

namespace commands {

// Whether an operation's outcome is the one asked for.
inline bool IsSuccess(SwitchOutcome o) { return o == SwitchOutcome::Done; }
inline bool IsSuccess(SendOutcome o) { return o == SendOutcome::Sent; }
inline bool IsSuccess(StatusOutcome o) { return o == StatusOutcome::Done; }
inline bool IsSuccess(ReadTextOutcome o) { return o == ReadTextOutcome::Sent; }
inline bool IsSuccess(UploadOutcome o) { return o == UploadOutcome::Done; }
inline bool IsSuccess(ConnectOutcome o) { return o == ConnectOutcome::Connected; }

template <class Outcome>
struct CommandResult {
  Outcome outcome;
  const char* line = nullptr;
  // The command did what was asked: sent, and where a reply is read,
  // answered as hoped.
  bool Succeeded() const { return IsSuccess(outcome); }
  LinkFault Fault() const { return FaultOf(outcome); }
};

// ---- Connecting ------------------------------------------------------------

// Connects to `address` (code page 936) on `port` and greets, leaving an
// open link first. The line is the dialogs': a greeting refused or never
// answered gets the connect-failure line, since the link is then closed
// like a port nobody listens on (cuectl says more from the link's
// LastErrorText()).
using ConnectResult = CommandResult<ConnectOutcome>;
ConnectResult Connect(CControlLink& link, const std::string& address, int port);
// The line of a connect that ended in `outcome`, by the rule above.
const char* ConnectAttemptLine(ConnectOutcome outcome);

// ---- Commands without a reply ---------------------------------------------

// SwitchSchedule(index): 0..2 the sunny, rainy or temporary timetable (the
// server's "OK", "E1" or "E2" read), 3 stops and 4 starts its playback.
CommandResult<SwitchOutcome> SwitchSchedule(CControlLink& link, int index);
// "常用曲目播放命令已发送!" / "列表曲目播放命令已发送!" when sent.
CommandResult<SendOutcome> PlayCommonTrack(CControlLink& link, int index);
CommandResult<SendOutcome> PlayListTrack(CControlLink& link, int index);
// An entry of the song list; no line when sent (-1, no entry, goes as 0xFF).
CommandResult<SendOutcome> PlaySongListEntry(CControlLink& link, int index);
// A player step, 1..8 (wire.h's PlayerArgument); the step's line when sent.
CommandResult<SendOutcome> PlayerControl(CControlLink& link, int argument);
// Any of the four above: a command of one index or argument, without reply.
using IndexCommand = CommandResult<SendOutcome> (*)(CControlLink& link, int index);
// Has the server speak `text`; no line when sent, nor for an empty text
// (nothing goes out).
CommandResult<ReadTextOutcome> ReadText(CControlLink& link, std::string_view text);

// ---- Uploads -----------------------------------------------------------------

// Sends a file OpenUploadFile opened (the link closes it in every case)
// under `name`, the file's last component; "文件上传成功!" when the server
// took it whole.
CommandResult<UploadOutcome> Upload(CControlLink& link, UploadFilePtr file, std::string_view name,
                                    const UploadHandlers& handlers = {});
// The same for `size` bytes from any source, asked for one piece at a time
// (a body taken from the network, a copy in memory).
CommandResult<UploadOutcome> UploadFrom(CControlLink& link, uint64_t size, std::string_view name,
                                        const UploadSource& source,
                                        const UploadHandlers& handlers = {});

// ---- The server's status -------------------------------------------------------

// The status reply read whole: what the server plays from, pulled by the
// caller once the exchange is over.
struct StatusSnapshot {
  // The entry playing, or -1: the server plays from no list and holds
  // `ready` (when it sent a text) ready.
  int32_t current = -1;
  std::optional<std::string> ready;
  // A song list came (current != -1 and at least one entry announced);
  // `entries` are its names as read, each cut to the 260-byte buffer.
  bool listed = false;
  std::vector<std::string> entries;
  // More entries than the caller's bound came: the first ones are kept.
  bool cut = false;
};
// Reads the status into `snapshot` (emptied first), keeping at most
// `maxEntries` entries. The line: the double-click hint when a song list
// came ("双击歌曲列表可切换播放曲目!"), the fault's line when the reply did not
// come whole; then `snapshot` holds what came before the fault and is not
// to be shown.
CommandResult<StatusOutcome> ReadStatus(CControlLink& link, StatusSnapshot& snapshot,
                                        size_t maxEntries = SIZE_MAX);
// The status reply streamed to `handlers` as it is read, for a caller that
// compares a long list with the one it shows instead of copying it;
// `entryCount` is the count the caller shows (the query's argument). The
// line is only the fault's: the caller, who saw the entries, decides about
// the hint.
CommandResult<StatusOutcome> QueryStatus(CControlLink& link, int entryCount,
                                         const StatusHandlers& handlers);

}  // namespace commands
