#include "cueweb/upload_name.h"

#include <array>
#include <cctype>
#include <cstring>

#include "commands/status_lines.h"
#include "cueweb/form.h"
#include "cueweb/web_texts.h"
#include "platform/codepage/codepage.h"

namespace cueweb {

namespace {

bool IsDeviceName(std::string_view name) {
  // Windows takes the part before the first dot, without trailing spaces,
  // as the device whatever follows.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper;
  for (char c : stem) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The console's two ends and the ports numbered 0 count too (Windows'
  // list of names not to use).
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kPlain) {
    if (upper == device) return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '0' && upper[3] <= '9';
}

}  // namespace

UploadName CheckUploadName(std::string_view utf8) {
  UploadName result;
  size_t slash = utf8.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? utf8 : utf8.substr(slash + 1);
  if (name.empty()) {
    result.problem = status_lines::kFileNameEmpty;
    return result;
  }
  // A NUL is said to be a control byte, not a character GBK lacks.
  if (name.find('\0') != std::string_view::npos) {
    result.problem = texts::kNameControl;
    return result;
  }
  auto ansi = IsCleanUtf8(name) ? codepage::Utf8ToAnsi(name) : std::nullopt;
  if (!ansi) {
    result.problem = status_lines::kFileNameNotEncodable;
    return result;
  }
  if (ansi->size() > kMaxUploadNameBytes) {
    result.problem = texts::kNameTooLong;
    return result;
  }
  for (char c : *ansi) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      result.problem = texts::kNameControl;
      return result;
    }
    if (std::strchr("\\/:*?\"<>|", c) != nullptr) {
      result.problem = texts::kNameReservedChar;
      return result;
    }
  }
  if (*ansi == "." || *ansi == "..") {
    result.problem = texts::kNameDots;
    return result;
  }
  if (ansi->back() == '.' || ansi->back() == ' ') {
    result.problem = texts::kNameTrailing;
    return result;
  }
  if (IsDeviceName(*ansi)) {
    result.problem = texts::kNameDevice;
    return result;
  }
  result.ansi = std::move(ansi);
  return result;
}

}  // namespace cueweb
