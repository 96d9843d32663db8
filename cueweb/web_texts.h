// The page's own texts (UTF-8) for what only a gateway has: logging in and
// waiting for a turn at the server. The dialogs' status lines are in
// link/status_lines.h and are shown as they are.
#pragma once

namespace cueweb::texts {
inline constexpr const char* kLoginNeeded = "请先登录!";
inline constexpr const char* kWrongPassword = "密码错误!";
// %d: seconds.
inline constexpr const char* kTooManyFailures = "登录失败次数过多,请%d秒后再试!";
inline constexpr const char* kNoPasswordSet = "网关尚未设置密码,请在服务器上运行 cueweb --set-password!";
inline constexpr const char* kBadCsrf = "页面已过期,请刷新页面后重试!";
inline constexpr const char* kBusy = "服务端忙,请稍后再试!";
inline constexpr const char* kBadRequest = "请求无效!";
inline constexpr const char* kTooLarge = "请求过大!";
inline constexpr const char* kNoSchedule = "找不到作息表文件!";
inline constexpr const char* kWeekdays[7] = {"星期日", "星期一", "星期二", "星期三",
                                              "星期四", "星期五", "星期六"};
}  // namespace cueweb::texts
