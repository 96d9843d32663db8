// The status lines every front end shows for the outcome of an exchange
// (UTF-8): the two dialogs in their status lists, cuectl on its output,
// cueweb on the phone. nullptr means the outcome shows no line. The lines beyond the
// classic ones are kept short enough for the handheld's status list (about
// 140 pixels); a longer line shows whole on hover.
#pragma once

#include "link/control_link.h"

namespace status_lines {
inline constexpr const char* kNotConnected = "错误:还未连接服务端!";
inline constexpr const char* kSocketFailed = "SOCKET 端口创建失败!";
inline constexpr const char* kConnectFailed = "远程连接失败!";
inline constexpr const char* kConnected = "远程连接成功!";
inline constexpr const char* kConnectionLost = "错误:服务端连接已断开!";
inline constexpr const char* kBadReply = "错误:回复无效,已断开!";
// The server is still connected but did not answer (or take what was sent)
// within the link's limits; the link closed it. Not a line of the classic
// programs, which waited without limit.
inline constexpr const char* kNoAnswer = "错误:服务端超时无应答,已断开!";
inline constexpr const char* kCommonTrackSent = "常用曲目播放命令已发送!";
inline constexpr const char* kListTrackSent = "列表曲目播放命令已发送!";
inline constexpr const char* kScheduleEmpty = "作息表切换失败(为空)!";
inline constexpr const char* kScheduleFailed = "作息表切换失败!";
inline constexpr const char* kTextTooLong = "错误:文本过长,未发送!";
inline constexpr const char* kDisconnected = "远程连接已断开!";
inline constexpr const char* kDoubleClickHint = "双击歌曲列表可切换播放曲目!";
// deskcue: the song double-clicked left the song list before it could be played.
inline constexpr const char* kSongGone = "错误:双击的曲目已不在歌曲列表中,未播放!";
inline constexpr const char* kFileNameEmpty = "错误:文件名为空!";
inline constexpr const char* kFileOpenFailed = "文件打开错误,上传失败!";
inline constexpr const char* kUploadDone = "文件上传成功!";
inline constexpr const char* kUploadRefused = "服务端文件创建失败,上传失败!";
inline constexpr const char* kUploadTooLarge = "错误:文件达4GB,未上传!";
inline constexpr const char* kUploadReadFailed = "文件读取错误,上传中断!";
inline constexpr const char* kUploadAbandoned = "文件上传已放弃,连接已断开!";
// deskcue: the file named is the one being recorded; nothing is sent.
inline constexpr const char* kUploadWhileRecording = "错误:该文件正在录音,请先停止录音再上传!";
// A text the code page of the wire (936) cannot carry: nothing is sent.
inline constexpr const char* kAddressNotEncodable = "地址含非GBK字符,未连接!";
inline constexpr const char* kTextNotEncodable = "文本含非GBK字符,未发送!";
inline constexpr const char* kFileNameNotEncodable = "文件名含非GBK字符,未上传!";
// A command argument is one byte: an entry past index 255 cannot be named.
inline constexpr const char* kIndexTooLarge = "错误:序号超过255,未发送!";
// Once at start: Remote.ini was saved in UTF-8 (an editor on Linux) and was
// read as such; the programs themselves write GBK.
inline constexpr const char* kSettingsReadAsUtf8 = "Remote.ini 按 UTF-8 读取!";
}  // namespace status_lines

// The schedule list entries, SwitchSchedule arguments 0 to 4.
extern const char* const kScheduleNames[5];

// The line of a fault every operation shares (LinkFault), or nullptr for None.
const char* FaultLine(LinkFault fault);
const char* ConnectLine(ConnectOutcome outcome);
const char* SwitchLine(int index, SwitchOutcome outcome);
const char* PlayerControlLine(int argument);  // 1..8
// The line of a failed send (lost connection) for any operation, or nullptr.
const char* SendLine(SendOutcome outcome);
const char* StatusLine(StatusOutcome outcome);
const char* ReadTextLine(ReadTextOutcome outcome);
const char* UploadLine(UploadOutcome outcome);
