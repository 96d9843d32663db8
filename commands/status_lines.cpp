/*
 * Maps outcomes of link operations to fixed status texts, without state or allocation; the
 * pointers refer to constant strings and must not be freed. Faults common to several operations
 * pass through FaultOf to FaultLine, so they read the same everywhere. A nullptr result means only
 * that nothing is shown, not that the operation succeeded, so callers have to judge success by the
 * outcome. The switches have no default, and a value matching no case reaches the final return.
 */
#include "commands/status_lines.h"

using namespace status_lines;

// A const array is private to its file by default; the extern declaration in the included header
// is what lets other files link to it.
const char* const kScheduleNames[5] = {"晴天作息表", "雨天作息表", "临时作息表", "停止作息表",
                                       "播放作息表"};

const char* FaultLine(LinkFault fault) {
  switch (fault) {
    case LinkFault::None:
      return nullptr;
    case LinkFault::NotConnected:
      return kNotConnected;
    case LinkFault::ConnectionLost:
      return kConnectionLost;
    case LinkFault::TimedOut:
      return kNoAnswer;
    case LinkFault::BadReply:
      return kBadReply;
  }
  return nullptr;
}

const char* ConnectLine(ConnectOutcome outcome) {
  switch (outcome) {
    case ConnectOutcome::Connected:
      return kConnected;
    case ConnectOutcome::SocketFailed:
      return kSocketFailed;
    case ConnectOutcome::ConnectionFailed:
      return kConnectFailed;
    // commands::ConnectAttemptLine replaces Refused with ConnectionFailed before calling, so this
    // case is met only by direct callers.
    case ConnectOutcome::Refused:
      return nullptr;
  }
  return nullptr;
}

const char* SwitchLine(int index, SwitchOutcome outcome) {
  static const char* const kDone[5] = {"作息表切换成功[晴天]!", "作息表切换成功[雨天]!",
                                       "作息表切换成功[临时]!", "停止作息表的播放!",
                                       "开始作息表的播放!"};
  switch (outcome) {
    case SwitchOutcome::Done:
      // The index matters only for Done and is checked because it selects from a table of five: 1
      // gives the rainy timetable's line, 5 gives none.
      return index >= 0 && index < 5 ? kDone[index] : nullptr;
    case SwitchOutcome::ScheduleEmpty:
      return kScheduleEmpty;
    case SwitchOutcome::Failed:
      return kScheduleFailed;
    case SwitchOutcome::Other:
      return nullptr;
    case SwitchOutcome::BadArgument:
      return kIndexTooLarge;
    case SwitchOutcome::NotConnected:
    case SwitchOutcome::ConnectionLost:
    case SwitchOutcome::TimedOut:
      return FaultLine(FaultOf(outcome));
  }
  return nullptr;
}

const char* PlayerControlLine(int argument) {
  static const char* const kLines[8] = {
      "播放/暂停命令已发送!", "前一曲命令已发送!",   "后一曲命令已发送!", "停止播放命令已发送!",
      "增加音量命令已发送!",  "减小音量命令已发送!", "静音命令已发送!",   "最大音量命令已发送!"};
  // Arguments count from 1 and the table from 0, so 3 picks kLines[2], the next-track line, while
  // 0 and 9 give nullptr.
  return argument >= 1 && argument <= 8 ? kLines[argument - 1] : nullptr;
}

const char* SendLine(SendOutcome outcome) {
  switch (outcome) {
    // The success line depends on the command, which is unknown here; commands.cpp supplies it in
    // Send.
    case SendOutcome::Sent:
      return nullptr;
    case SendOutcome::BadArgument:
      return kIndexTooLarge;
    case SendOutcome::NotConnected:
    case SendOutcome::ConnectionLost:
    case SendOutcome::TimedOut:
      return FaultLine(FaultOf(outcome));
  }
  return nullptr;
}

const char* StatusLine(StatusOutcome outcome) {
  switch (outcome) {
    case StatusOutcome::Done:
      return nullptr;
    case StatusOutcome::NotConnected:
      return nullptr;  // a refresh of a closed link asks nothing and shows nothing
    case StatusOutcome::ConnectionLost:
    case StatusOutcome::TimedOut:
    case StatusOutcome::BadReply:
      return FaultLine(FaultOf(outcome));
  }
  return nullptr;
}

const char* ReadTextLine(ReadTextOutcome outcome) {
  switch (outcome) {
    case ReadTextOutcome::Sent:
      return nullptr;
    case ReadTextOutcome::Empty:
      return nullptr;
    case ReadTextOutcome::TooLong:
      return kTextTooLong;
    // A closed link goes through FaultLine here, whereas StatusLine keeps silent about it.
    case ReadTextOutcome::NotConnected:
    case ReadTextOutcome::ConnectionLost:
    case ReadTextOutcome::TimedOut:
      return FaultLine(FaultOf(outcome));
  }
  return nullptr;
}

const char* UploadLine(UploadOutcome outcome) {
  switch (outcome) {
    case UploadOutcome::Done:
      return kUploadDone;
    case UploadOutcome::Refused:
      return kUploadRefused;
    // No line, yet not a success either: only Done counts as one in IsSuccess.
    case UploadOutcome::OtherReply:
      return nullptr;
    case UploadOutcome::TooLarge:
      return kUploadTooLarge;
    case UploadOutcome::ReadFailed:
      return kUploadReadFailed;
    case UploadOutcome::Abandoned:
      return kUploadAbandoned;
    case UploadOutcome::NotConnected:
    case UploadOutcome::ConnectionLost:
    case UploadOutcome::TimedOut:
      return FaultLine(FaultOf(outcome));
  }
  return nullptr;
}
