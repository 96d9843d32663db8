// The page's own texts (UTF-8) for what only a gateway has: logging in and
// waiting for a turn at the server. The dialogs' status lines are in
// commands/status_lines.h and are shown as they are.
#pragma once

namespace cueweb::texts {
inline constexpr const char* kLoginNeeded = "请先登录!";
inline constexpr const char* kWrongPassword = "密码错误!";
// %d: seconds.
inline constexpr const char* kTooManyFailures = "登录失败次数过多,请%d秒后再试!";
inline constexpr const char* kNoPasswordSet =
    "网关尚未设置密码,请在服务器上运行 cueweb --set-password!";
inline constexpr const char* kBadCsrf = "页面已过期,请刷新页面后重试!";
inline constexpr const char* kBusy = "服务端忙,请稍后再试!";
inline constexpr const char* kBadRequest = "请求无效!";
inline constexpr const char* kTooLarge = "请求过大!";
inline constexpr const char* kNoSchedule = "找不到作息表文件!";
inline constexpr const char* kLoginsBusy = "登录请求过多,请稍后再试!";
inline constexpr const char* kLoginInProgress = "上一次登录尚未检查完,请稍后再试!";
inline constexpr const char* kForeignHost = "请求的地址不是本网关的地址!";
inline constexpr const char* kForeignOrigin = "请求来自其他网页,已拒绝!";
// Why an upload's name is refused (the server stores it on a Windows PC).
inline constexpr const char* kNameTooLong = "文件名太长(最多259字节),未上传!";
inline constexpr const char* kNameControl = "文件名含控制字符,未上传!";
inline constexpr const char* kNameReservedChar = "文件名不能含 \\ / : * ? \" < > | 字符,未上传!";
inline constexpr const char* kNameDots = "文件名不能是 . 或 ..,未上传!";
inline constexpr const char* kNameTrailing = "文件名不能以点或空格结尾,未上传!";
inline constexpr const char* kNameDevice =
    "文件名是设备名(CON、PRN、AUX、NUL、COM0-9、LPT0-9、CONIN$、CONOUT$),未上传!";
inline constexpr const char* kUploadIncomplete = "文件未完整收到,未上传!";
inline constexpr const char* kUploadNoRoom = "网关无法暂存文件,未上传!";
inline constexpr const char* kUploadsBusy = "同时上传的文件过多,请稍后再试!";
inline constexpr const char* kWeekdays[7] = {"星期日", "星期一", "星期二", "星期三",
                                             "星期四", "星期五", "星期六"};
}  // namespace cueweb::texts
