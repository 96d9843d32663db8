/*
 * Builds the byte image of a .zxb file from a CZxb model and saves it. ZxbFileBytes composes the
 * complete image in memory, and SaveZxbFile checks its size before handing it to
 * atomic_file::Replace, so a text or size problem is found before the disk is touched. A
 * ZxbWriteProblem travels the same path: PutItemText fills in the field and kind, ZxbFileBytes
 * adds day and row, and DescribeZxbSave turns the result into a sentence. SetZxbTitle stands apart
 * and changes the model.
 */
#include "schedule/zxb_writer.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/codepage/codepage.h"
#include "schedule/zxb_limits.h"

namespace {

// Low byte first on any host: 258 becomes 02 01 00 00, and -1 becomes four FF bytes. The shifts
// work on the unsigned copy.
void PutInt(std::string& out, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  const char b[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  out.append(b, 4);
}

// The length counts the NUL: "abc" is written as 4, three bytes and 0, an empty text as 1 and 0.
void PutBytes(std::string& out, std::string_view bytes) {
  PutInt(out, static_cast<int32_t>(bytes.size() + 1));
  out.append(bytes);
  out += '\0';
}

// NUL does not count as ASCII here, so a text with one inside cannot take the short way in
// PutItemText.
bool IsAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c > 0 && c < 0x80; });
}

// Length, bytes, NUL; false with `problem` filled when the text does not fit.
bool PutItemText(std::string& out, std::u16string_view text, ZxbTextField field,
                 ZxbWriteProblem* problem) {
  // One ASCII unit is one byte in code page 936, so size() is already the byte count. A longer
  // ASCII text falls through to the conversion, which supplies the size to report.
  if (IsAscii(text) && text.size() <= kZxbItemTextBytes) {  // the usual case, no conversion
    PutInt(out, static_cast<int32_t>(text.size() + 1));
    for (char16_t c : text) out += static_cast<char>(c);
    out += '\0';
    return true;
  }
  std::optional<std::string> ansi;
  if (text.find(u'\0') == std::u16string_view::npos) ansi = codepage::Utf16ToAnsi(text);
  if (ansi && ansi->size() <= kZxbItemTextBytes) {
    PutBytes(out, *ansi);
    return true;
  }
  if (problem) {
    problem->field = field;
    // A converted text can only have failed on its length; without one, CheckZxbText looks for the
    // character to name.
    if (ansi) {
      problem->kind = ZxbWriteProblem::TooLong;
      problem->bytes = ansi->size();
    } else {
      ZxbTextCheck check = CheckZxbText(text);
      problem->kind = ZxbWriteProblem::Unencodable;
      problem->character = check.refused;
      problem->nul = check.refusedNul;
    }
  }
  return false;
}

const char* FieldName(ZxbTextField field) {
  switch (field) {
    case ZxbTextField::ItemTitle:
      return "作息项标题";
    case ZxbTextField::TrackName:
      return "曲目名";
    case ZxbTextField::FileName:
      return "文件名";
    case ZxbTextField::Params:
      return "参数";
  }
  return "";
}

constexpr const char* kDayNames[CZxb::kDays] = {"周日", "周一", "周二", "周三",
                                                "周四", "周五", "周六"};

}  // namespace

bool ZxbFileBytes(const CZxb& zxb, std::string& out, ZxbWriteProblem* problem, ZxbOrder order) {
  out.clear();
  size_t items = 0;
  for (const auto& day : zxb.days) items += day.size();
  out.reserve(64 + items * 96);
  out.append(reinterpret_cast<const char*>(kZxbSignature), sizeof kZxbSignature);
  // The bounded strnlen keeps the read inside the array even when the title has no NUL.
  PutBytes(out, std::string_view(zxb.title, strnlen(zxb.title, sizeof zxb.title - 1)));

  auto earlier = [](const ZxbItem& a, const ZxbItem& b) { return a.startSeconds < b.startSeconds; };
  std::vector<uint32_t> rows;
  for (unsigned d = 0; d < CZxb::kDays; ++d) {
    const std::vector<ZxbItem>& day = zxb.days[d];
    PutInt(out, static_cast<int32_t>(day.size()));
    rows.resize(day.size());
    std::iota(rows.begin(), rows.end(), 0u);
    // Row numbers are sorted, not items, since the model is const. Starts of 30, 10, 30 give rows
    // 1, 0, 2: the stable sort keeps the two equal items in order.
    if (order == ZxbOrder::kTime && !std::is_sorted(day.begin(), day.end(), earlier))
      std::stable_sort(rows.begin(), rows.end(),
                       [&](uint32_t a, uint32_t b) { return earlier(day[a], day[b]); });
    for (size_t row = 0; row < rows.size(); ++row) {
      const ZxbItem& item = day[rows[row]];
      PutInt(out, item.extra1);
      PutInt(out, item.extra2);
      PutInt(out, item.extra3);
      // The first text that fails ends the chain, so `problem` describes that one.
      if (!PutItemText(out, item.title, ZxbTextField::ItemTitle, problem) ||
          !PutItemText(out, item.trackName, ZxbTextField::TrackName, problem) ||
          !PutItemText(out, item.fileName, ZxbTextField::FileName, problem) ||
          !PutItemText(out, item.params, ZxbTextField::Params, problem)) {
        if (problem) {
          problem->day = d;
          problem->row = row;
        }
        // A caller that ignores the result finds no half-built file in `out`.
        out.clear();
        return false;
      }
      PutInt(out, item.useDefaultParams);
      PutInt(out, item.extendedRun);
      PutInt(out, item.startSeconds);
      PutInt(out, item.trackSource);
      PutInt(out, item.playMode);
      PutInt(out, item.extra4);
    }
  }
  return true;
}

ZxbSaveResult SaveZxbFile(const std::string& path, const CZxb& zxb,
                          const atomic_file::FileCalls& calls) {
  ZxbSaveResult result;
  std::string bytes;
  if (!ZxbFileBytes(zxb, bytes, &result.problem)) return result;
  if (bytes.size() > kMaxZxbFileBytes) {
    result.problem.kind = ZxbWriteProblem::FileTooLarge;
    result.problem.bytes = bytes.size();
    return result;
  }
  result.file = atomic_file::Replace(path, bytes, calls);
  return result;
}

std::string DescribeZxbSave(const ZxbSaveResult& result, const std::string& path) {
  // Handled first because day, row and field hold no position for this kind.
  if (result.problem.kind == ZxbWriteProblem::FileTooLarge) {
    return "无法保存“" + path + "”：" + kZxbTooLargeWords + "(" +
           std::to_string(result.problem.bytes) + " 字节，上限 " +
           std::to_string(kMaxZxbFileBytes >> 20) + "MB)，其他程序无法读取。文件没有改动。";
  }
  if (result.problem) {
    const ZxbWriteProblem& p = result.problem;
    std::string where = std::string(kDayNames[p.day % CZxb::kDays]) + "第" +
                        std::to_string(p.row + 1) + "项的“" + FieldName(p.field) + "”";
    std::string why = p.kind == ZxbWriteProblem::TooLong
                          ? "有 " + std::to_string(p.bytes) + " 字节，超过上限 " +
                                std::to_string(kZxbItemTextBytes) + " 字节"
                          : "含有作息表文件不能保存的字符" + ZxbCharacterName(p.character, p.nul);
    return "无法保存“" + path + "”：" + where + why + "。文件没有改动。";
  }
  return atomic_file::Describe(result.file, path);
}

bool SetZxbTitle(CZxb& zxb, std::string_view utf8) {
  auto ansi = codepage::Utf8ToAnsi(utf8);
  // A NUL inside would end the title early in ZxbFileBytes. All checks come before the memset,
  // which keeps the old title on failure.
  if (!ansi || ansi->size() > kZxbTitleBytes || ansi->find('\0') != std::string::npos) return false;
  // Clearing the full array leaves no tail of a longer old title.
  std::memset(zxb.title, 0, sizeof zxb.title);
  std::memcpy(zxb.title, ansi->data(), ansi->size());
  return true;
}
