#include "schedule/zxb_writer.h"

#include <cstdio>
#include <memory>

#include "platform/codepage/codepage.h"

namespace {

void PutInt(std::string& out, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Length (NUL counted), bytes, NUL.
bool PutText(std::string& out, const std::optional<std::string>& ansi, size_t limit) {
  if (!ansi || ansi->size() + 1 > limit) return false;
  PutInt(out, static_cast<int32_t>(ansi->size() + 1));
  out += *ansi;
  out += '\0';
  return true;
}

bool PutItemText(std::string& out, const std::u16string& text) {
  return PutText(out, codepage::Utf16ToAnsi(text), CZxb::kItemTextSize);
}

}  // namespace

std::optional<std::string> ZxbFileBytes(const std::string& title, const ZxbDays& days) {
  std::string out(reinterpret_cast<const char*>(kZxbSignature), sizeof kZxbSignature);
  if (!PutText(out, codepage::Utf8ToAnsi(title), CZxb::kTitleSize)) return std::nullopt;
  for (const auto& day : days) {
    PutInt(out, static_cast<int32_t>(day.size()));
    for (const ZxbItem& item : day) {
      PutInt(out, item.extra1);
      PutInt(out, item.extra2);
      PutInt(out, item.extra3);
      if (!PutItemText(out, item.title) || !PutItemText(out, item.trackName) ||
          !PutItemText(out, item.fileName) || !PutItemText(out, item.params))
        return std::nullopt;
      PutInt(out, item.useDefaultParams);
      PutInt(out, item.extendedRun);
      PutInt(out, item.startSeconds);
      PutInt(out, item.trackSource);
      PutInt(out, item.playMode);
      PutInt(out, item.extra4);
    }
  }
  return out;
}

bool WriteZxbFile(const std::string& path, const std::string& title, const ZxbDays& days) {
  auto bytes = ZxbFileBytes(title, days);
  if (!bytes) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                       &std::fclose);
  if (!file) return false;
  bool written = std::fwrite(bytes->data(), 1, bytes->size(), file.get()) == bytes->size();
  return std::fclose(file.release()) == 0 && written;
}
