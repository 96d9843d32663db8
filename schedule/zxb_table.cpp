/*
 * Writes a schedule as lines of tab-separated UTF-8 fields and reads such lines back. The form is
 * a title line, then for each of the seven days a day line with its item count, followed by that
 * many item lines. The parsing helpers throw Failure with a message only, and ParseZxbTable
 * catches it and adds the line number. Title and days are collected in locals and reach the
 * caller's schedule after the whole text has passed, so a refused text changes nothing in it.
 */
#include "schedule/zxb_table.h"

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/codepage/unicode.h"
#include "schedule/zxb_limits.h"

namespace {

// The count includes the leading word "item", so an index here is also the index in the fields
// Split returns. The order is that of the line, not of ZxbItem's members.
constexpr size_t kItemFields = 14;
constexpr const char* kItemFieldNames[kItemFields] = {
    "item",        "START",       "TITLE",    "TRACKNAME", "FILENAME", "PARAMS", "USEDEFAULT",
    "EXTENDEDRUN", "TRACKSOURCE", "PLAYMODE", "EXTRA1",    "EXTRA2",   "EXTRA3", "EXTRA4"};

// Tabs and line ends separate fields and lines, so inside a text they must be written as escapes,
// and the backslash too. Going byte by byte is sound because UTF-8 uses no ASCII byte inside a
// longer character.
void Escape(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

void PutText(std::string& out, std::u16string_view text) {
  out += '\t';
  Escape(out, codepage::Utf16ToUtf8(text));
}

void PutNumber(std::string& out, int32_t value) {
  out += '\t';
  out += std::to_string(value);
}

struct Failure {
  std::string message;
};

// Empty fields are kept: "a", two tabs and "b" give three fields. Even an empty line yields one
// field, which is why the parser may read fields[0] unchecked. The views point into the line and
// copy nothing.
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::string Unescape(std::string_view field, const char* name) {
  std::string text;
  text.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      text += field[i];
      continue;
    }
    // A backslash at the very end of the field reads as NUL here and so falls into the refusal
    // below.
    char next = i + 1 < field.size() ? field[i + 1] : '\0';
    switch (next) {
      case '\\':
        text += '\\';
        break;
      case 't':
        text += '\t';
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      default:
        throw Failure{std::string(name) + ": a backslash must be followed by \\, t, n or r"};
    }
    ++i;
  }
  return text;
}

// The whole field must be used up: "12a" stops early and is refused, as are "+5", " 5" and a value
// beyond 32 bits. "-5" passes.
int32_t Number(std::string_view field, const char* name) {
  int32_t value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || ec != std::errc() || end != field.data() + field.size())
    throw Failure{std::string(name) + ": \"" + std::string(field) +
                  "\" is not a 32-bit decimal number"};
  return value;
}

// Converting back must give the same bytes; input that does not survive the round trip is refused
// instead of being stored altered.
std::u16string Utf16(const std::string& utf8, const char* name) {
  std::u16string text = codepage::Utf8ToUtf16(utf8);
  if (codepage::Utf16ToUtf8(text) != utf8) throw Failure{std::string(name) + ": not UTF-8"};
  return text;
}

// The limit is in stored bytes, not characters: 130 Chinese characters of two bytes each make 260,
// one over an item text's 259. Whether the text can be carried is tested first, since otherwise
// the byte count covers only the part before the refused character.
void CheckFits(const std::u16string& text, size_t limit, const char* name) {
  ZxbTextCheck check = CheckZxbText(text);
  if (!check.Carried())
    throw Failure{std::string(name) + ": character " +
                  ZxbCharacterName(check.refused, check.refusedNul) +
                  " cannot be stored in code page 936"};
  if (check.bytes > limit)
    throw Failure{std::string(name) + ": " + std::to_string(check.bytes) +
                  " bytes in code page 936, at most " + std::to_string(limit)};
}

// Escapes are undone before measuring, so a written \t counts as the single byte it is stored as.
std::u16string ItemText(std::string_view field, size_t index) {
  const char* name = kItemFieldNames[index];
  std::u16string text = Utf16(Unescape(field, name), name);
  CheckFits(text, kZxbItemTextBytes, name);
  return text;
}

void ExpectFields(const std::vector<std::string_view>& fields, size_t count, const char* what) {
  if (fields.size() != count)
    throw Failure{std::string("a ") + what + " line has " + std::to_string(count) +
                  " tab-separated fields, this one " + std::to_string(fields.size())};
}

}  // namespace

std::string ZxbTableText(const CZxb& zxb) {
  std::string out = "title\t";
  // strnlen keeps the read inside the array even if a caller filled the title without a NUL.
  Escape(out,
         codepage::AnsiToUtf8(std::string_view(zxb.title, strnlen(zxb.title, sizeof zxb.title))));
  out += '\n';
  for (unsigned d = 0; d < CZxb::kDays; ++d) {
    out += "day\t" + std::to_string(d) + "\t" + std::to_string(zxb.days[d].size()) + "\n";
    for (const ZxbItem& item : zxb.days[d]) {
      out += "item";
      PutNumber(out, item.startSeconds);
      PutText(out, item.title);
      PutText(out, item.trackName);
      PutText(out, item.fileName);
      PutText(out, item.params);
      // This order must match kItemFieldNames from index 6 on and the field numbers in
      // ParseZxbTable; a change to one needs the others.
      for (int32_t n : {item.useDefaultParams, item.extendedRun, item.trackSource, item.playMode,
                        item.extra1, item.extra2, item.extra3, item.extra4})
        PutNumber(out, n);
      out += '\n';
    }
  }
  return out;
}

std::string ZxbTableError::Text() const { return "line " + std::to_string(line) + ": " + message; }

bool ParseZxbTable(std::string_view text, CZxb& zxb, ZxbTableError& error) {
  std::string title;
  std::array<std::vector<ZxbItem>, CZxb::kDays> days;
  size_t lineNumber = 0;
  int day = -1;          // the day whose items come now; -1 before the first day line
  int32_t expected = 0;  // items its day line announced
  bool haveTitle = false;

  // Runs when the next day line arrives and again at the end of the text, so the last day is
  // checked too. Before the first day line, day is -1 and there is nothing to compare.
  auto dayComplete = [&] {
    if (day >= 0 && static_cast<int32_t>(days[day].size()) != expected)
      throw Failure{"day " + std::to_string(day) + " announces " + std::to_string(expected) +
                    " items, " + std::to_string(days[day].size()) + " follow it"};
  };

  try {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      std::string_view line =
          text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      // A last line without a line feed is still read, and a closing line feed adds no empty line.
      // A blank line elsewhere has an empty first field and is refused.
      start = end == std::string_view::npos ? text.size() : end + 1;
      ++lineNumber;
      // Accepts lines ending in CR LF. A carriage return belonging to a text is unaffected, since
      // Escape wrote it as \r.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      std::vector<std::string_view> fields = Split(line);
      const std::string_view kind = fields[0];

      if (!haveTitle) {
        if (kind != "title") throw Failure{"the first line must be: title<TAB>TITLE"};
        ExpectFields(fields, 2, "title");
        std::string utf8 = Unescape(fields[1], "TITLE");
        std::u16string text16 = Utf16(utf8, "TITLE");
        CheckFits(text16, kZxbTitleBytes, "TITLE");
        // The conversion is dereferenced unchecked, so CheckFits has to come first.
        title = *codepage::Utf16ToAnsi(text16);
        haveTitle = true;
      } else if (kind == "day") {
        ExpectFields(fields, 3, "day");
        dayComplete();
        if (day + 1 >= static_cast<int>(CZxb::kDays))
          throw Failure{"all seven days (0 to 6) are complete; nothing may follow"};
        int32_t d = Number(fields[1], "D");
        // Days must come as 0, 1, up to 6 with none left out; since day starts at -1, the first
        // must be 0. An empty day still needs its line, with count 0.
        if (d != day + 1)
          throw Failure{"day " + std::to_string(day + 1) + " comes next, not " +
                        std::string(fields[1])};
        expected = Number(fields[2], "COUNT");
        if (expected < 0) throw Failure{"COUNT: a day cannot have fewer than 0 items"};
        day = d;
      } else if (kind == "item") {
        ExpectFields(fields, kItemFields, "item");
        if (day < 0) throw Failure{"an item line before the first day line"};
        // A surplus item is refused on its own line, which leaves dayComplete to catch days that
        // are too short.
        if (static_cast<int32_t>(days[day].size()) >= expected)
          throw Failure{"day " + std::to_string(day) + " announces " + std::to_string(expected) +
                        " items; this is one more"};
        ZxbItem item;
        item.startSeconds = Number(fields[1], "START");
        item.title = ItemText(fields[2], 2);
        item.trackName = ItemText(fields[3], 3);
        item.fileName = ItemText(fields[4], 4);
        item.params = ItemText(fields[5], 5);
        item.useDefaultParams = Number(fields[6], "USEDEFAULT");
        item.extendedRun = Number(fields[7], "EXTENDEDRUN");
        item.trackSource = Number(fields[8], "TRACKSOURCE");
        item.playMode = Number(fields[9], "PLAYMODE");
        item.extra1 = Number(fields[10], "EXTRA1");
        item.extra2 = Number(fields[11], "EXTRA2");
        item.extra3 = Number(fields[12], "EXTRA3");
        item.extra4 = Number(fields[13], "EXTRA4");
        days[day].push_back(std::move(item));
      } else if (kind == "title") {
        throw Failure{"a second title line"};
      } else {
        throw Failure{"a line begins with title, day or item, this one with \"" +
                      std::string(kind.substr(0, 20)) + "\""};
      }
    }
    ++lineNumber;  // problems found at the end belong after the last line
    if (!haveTitle) throw Failure{"the text is empty; it begins with: title<TAB>TITLE"};
    dayComplete();
    if (day + 1 < static_cast<int>(CZxb::kDays))
      throw Failure{"the text ends before day " + std::to_string(day + 1)};
  } catch (const Failure& failure) {
    error.line = lineNumber;
    error.message = failure.message;
    return false;
  }

  // CheckFits allowed at most 255 bytes, so after the clearing at least one NUL remains in the
  // 256-byte array. The items stay in the order of their lines; nothing here sorts them.
  std::memset(zxb.title, 0, sizeof zxb.title);
  std::memcpy(zxb.title, title.data(), title.size());
  zxb.days = std::move(days);
  return true;
}
