// Status lines of the desktop remote's own, beside the shared ones of
// link/status_lines.h (UTF-8).
#pragma once

namespace desk_lines {
// A text the code page of the wire (936) cannot carry: nothing is sent.
inline constexpr const char* kAddressNotEncodable = "错误:服务器地址含有无法转换为GBK编码的字符,未连接!";
inline constexpr const char* kTextNotEncodable = "错误:朗读文本含有无法转换为GBK编码的字符,未发送!";
inline constexpr const char* kFileNameNotEncodable = "错误:文件名含有无法转换为GBK编码的字符,上传失败!";
// A command argument is one byte: an entry past index 255 cannot be named.
inline constexpr const char* kIndexTooLarge = "错误:序号超过255,命令未发送!";
}  // namespace desk_lines
