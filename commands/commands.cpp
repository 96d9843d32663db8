/*
 * Runs each command as one call on the link and pairs the outcome with the status line that
 * belongs to it. The link does the exchange, and the line functions of status_lines choose the
 * words from the outcome. Commands without a reply share Send, which adds a success line of their
 * own. ReadStatus differs in gathering the reply through callbacks into the caller's snapshot
 * before it picks a line.
 */
#include "commands/commands.h"

#include <span>
#include <utility>

#include "link/wire.h"

namespace commands {

// ConnectLine has no line for Refused, so it is asked about ConnectionFailed instead. Only the
// line changes: Connect still returns Refused as the outcome.
const char* ConnectAttemptLine(ConnectOutcome outcome) {
  // Without a line the last "远程连接成功!" would stay on top and read as if
  // this attempt worked.
  return ConnectLine(outcome == ConnectOutcome::Refused ? ConnectOutcome::ConnectionFailed
                                                        : outcome);
}

ConnectResult Connect(CControlLink& link, const std::string& address, int port) {
  const ConnectOutcome outcome = link.Connect(address, port);
  return {outcome, ConnectAttemptLine(outcome)};
}

CommandResult<SwitchOutcome> SwitchSchedule(CControlLink& link, int index) {
  const SwitchOutcome outcome = link.SwitchSchedule(index);
  return {outcome, SwitchLine(index, outcome)};
}

namespace {
// A command without reply; `sentLine` (may be none) says it went out.
CommandResult<SendOutcome> Send(CControlLink& link, uint8_t code, int argument,
                                const char* sentLine) {
  // The link owns the one-byte rule: -1 goes out as 0xFF, past 255 is refused.
  const SendOutcome outcome = link.SendCommand(code, argument);
  // The success line is used for Sent alone. An index of 300 comes back as BadArgument, so
  // sentLine is dropped and SendLine supplies the index-too-large line.
  return {outcome, outcome == SendOutcome::Sent ? sentLine : SendLine(outcome)};
}
}  // namespace

CommandResult<SendOutcome> PlayCommonTrack(CControlLink& link, int index) {
  return Send(link, CommandCode::PlayCommonTrack, index, status_lines::kCommonTrackSent);
}

CommandResult<SendOutcome> PlayListTrack(CControlLink& link, int index) {
  return Send(link, CommandCode::PlayListTrack, index, status_lines::kListTrackSent);
}

CommandResult<SendOutcome> PlaySongListEntry(CControlLink& link, int index) {
  return Send(link, CommandCode::PlaySongListEntry, index, nullptr);
}

CommandResult<SendOutcome> PlayerControl(CControlLink& link, int argument) {
  // The line is looked up before sending and is nullptr outside 1 to 8; the argument is not
  // checked here and goes to the link either way.
  return Send(link, CommandCode::PlayerControl, argument, PlayerControlLine(argument));
}

CommandResult<ReadTextOutcome> ReadText(CControlLink& link, std::string_view text) {
  const ReadTextOutcome outcome = link.ReadText(text);
  return {outcome, ReadTextLine(outcome)};
}

CommandResult<UploadOutcome> Upload(CControlLink& link, UploadFilePtr file, std::string_view name,
                                    const UploadHandlers& handlers) {
  const UploadOutcome outcome = link.UploadFile(std::move(file), name, handlers);
  return {outcome, UploadLine(outcome)};
}

CommandResult<UploadOutcome> UploadFrom(CControlLink& link, uint64_t size, std::string_view name,
                                        const UploadSource& source,
                                        const UploadHandlers& handlers) {
  const UploadOutcome outcome = link.UploadFrom(size, name, source, handlers);
  return {outcome, UploadLine(outcome)};
}

CommandResult<StatusOutcome> ReadStatus(CControlLink& link, StatusSnapshot& snapshot,
                                        size_t maxEntries) {
  // A snapshot used before would otherwise keep its old entries and flags, and new entries would
  // be added behind them.
  snapshot = StatusSnapshot();
  StatusHandlers handlers;
  // The handlers capture the snapshot by reference, which holds because they are used only during
  // the QueryStatus call below.
  handlers.current = [&](int32_t value) { snapshot.current = value; };
  handlers.readyText = [&](std::string_view text) { snapshot.ready = std::string(text); };
  handlers.entriesBegin = [&](int32_t) { snapshot.listed = true; };
  handlers.entries = [&](std::span<const std::string_view> run) {
    for (std::string_view entry : run) {
      // Tested before each append, so a bound of 2 with three entries keeps two and sets cut at
      // the third, while exactly two leave cut false. Later runs end here at their first entry.
      if (snapshot.entries.size() >= maxEntries) {
        snapshot.cut = true;
        return;
      }
      snapshot.entries.emplace_back(entry);
    }
  };
  const StatusOutcome outcome = link.QueryStatus(0, handlers);
  if (outcome != StatusOutcome::Done) return {outcome, StatusLine(outcome)};
  // StatusLine gives nothing for Done, so the hint is chosen here, and only when a list was
  // announced.
  return {outcome, snapshot.listed ? status_lines::kDoubleClickHint : nullptr};
}

CommandResult<StatusOutcome> QueryStatus(CControlLink& link, int entryCount,
                                         const StatusHandlers& handlers) {
  const StatusOutcome outcome = link.QueryStatus(entryCount, handlers);
  return {outcome, StatusLine(outcome)};
}

}  // namespace commands
