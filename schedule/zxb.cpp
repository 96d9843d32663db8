#include "schedule/zxb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "platform/codepage/codepage.h"
#include "schedule/zxb_text.h"

namespace {

// The smallest item record: nine numbers and four texts of length 0.
constexpr uint64_t kMinItemBytes = 9 * 4 + 4 * 4;

// Reads a regular file front to back through a buffer of its own.
class ZxbFile {
 public:
  ZxbFile() = default;
  ~ZxbFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  ZxbFile(const ZxbFile&) = delete;
  ZxbFile& operator=(const ZxbFile&) = delete;

  enum class Opened { Yes, Failed, NotRegular, TooLarge };
  // Yes for a regular file we may read, of at most kMaxZxbFileBytes.
  Opened Open(const std::u16string& path) {
    if (path.empty() || path.find(u'\0') != std::u16string::npos) return Opened::Failed;
    std::string name = codepage::Utf16ToUtf8(path);
    // Opening a FIFO without a writer (or a device) would wait: open without
    // waiting, then refuse whatever is not a regular file.
    m_fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (m_fd < 0) return Opened::Failed;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return Opened::Failed;
    if (!S_ISREG(st.st_mode)) return Opened::NotRegular;
    if (static_cast<uint64_t>(st.st_size) > kMaxZxbFileBytes) return Opened::TooLarge;
    int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Opened::Failed;
    m_size = static_cast<uint64_t>(st.st_size);
    return Opened::Yes;
  }

  // Copies up to `n` bytes; returns how many the file still had. A read
  // error ends the file there and sets Error().
  size_t Read(void* dst, size_t n) {
    auto* out = static_cast<char*>(dst);
    size_t got = 0;
    while (got < n) {
      if (m_begin == m_end && !Fill()) break;
      size_t take = std::min(n - got, m_end - m_begin);
      std::memcpy(out + got, m_buffer.data() + m_begin, take);
      m_begin += take;
      got += take;
    }
    m_position += got;
    return got;
  }

  bool ReadInt(int32_t& value) {
    uint8_t b[4];
    if (Read(b, 4) != 4) return false;
    value =
        static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                             static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    return true;
  }

  // Passes over `n` bytes; false when the file ends first.
  bool Skip(uint64_t n) {
    while (n > 0) {
      if (m_begin == m_end && !Fill()) return false;
      size_t take = static_cast<size_t>(std::min<uint64_t>(n, m_end - m_begin));
      m_begin += take;
      m_position += take;
      n -= take;
    }
    return true;
  }

  // Bytes left by the size the file had when opened (a bound for reserving).
  uint64_t Remaining() const { return m_size > m_position ? m_size - m_position : 0; }
  bool Error() const { return m_error; }

 private:
  bool Fill() {
    // A file that grows while it is read ends at the size limit all the same.
    if (m_error || m_filled >= kMaxZxbFileBytes) return false;
    ssize_t n;
    do {
      n = ::read(m_fd, m_buffer.data(), m_buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) m_error = true;
    if (n <= 0) return false;
    m_filled += static_cast<uint64_t>(n);
    m_begin = 0;
    m_end = static_cast<size_t>(n);
    return true;
  }

  int m_fd = -1;
  uint64_t m_size = 0;
  uint64_t m_position = 0;
  uint64_t m_filled = 0;  // bytes read from the file so far
  std::array<char, 16 * 1024> m_buffer;
  size_t m_begin = 0;
  size_t m_end = 0;
  bool m_error = false;
};

// The text of a field's bytes: those before the first NUL (all of them when
// there is none), at most `maxBytes` of them without splitting a character.
std::string_view TextOf(const char* bytes, size_t count, size_t maxBytes) {
  const void* nul = std::memchr(bytes, 0, count);
  size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : count;
  std::string_view text(bytes, length);
  if (text.size() > maxBytes) text = text.substr(0, codepage::AnsiPrefixLength(text, maxBytes));
  return text;
}

// One item text: its length and bytes, converted. False when the length is
// negative or the file ends inside the field.
bool ReadItemText(ZxbFile& in, ZxbString& text) {
  int32_t n;
  if (!in.ReadInt(n) || n < 0) return false;
  char bytes[CZxb::kItemTextSize];
  size_t keep = std::min<size_t>(static_cast<size_t>(n), sizeof bytes);
  if (in.Read(bytes, keep) != keep || !in.Skip(static_cast<uint64_t>(n) - keep)) return false;
  const std::string_view ansi = TextOf(bytes, keep, sizeof bytes - 1);
  // Many fields are empty (a common track has no file name): no conversion.
  if (ansi.empty())
    text.clear();
  else
    text = codepage::AnsiToUtf16(ansi);
  return true;
}

bool ReadItem(ZxbFile& in, ZxbItem& item) {
  return in.ReadInt(item.extra1) && in.ReadInt(item.extra2) && in.ReadInt(item.extra3) &&
         ReadItemText(in, item.title) && ReadItemText(in, item.trackName) &&
         ReadItemText(in, item.fileName) && ReadItemText(in, item.params) &&
         in.ReadInt(item.useDefaultParams) && in.ReadInt(item.extendedRun) &&
         in.ReadInt(item.startSeconds) && in.ReadInt(item.trackSource) &&
         in.ReadInt(item.playMode) && in.ReadInt(item.extra4);
}

}  // namespace

const char* ZxbMessageText(ZxbMessage message) {
  switch (message) {
    case ZxbMessage::NotSchedule:
      return "该文件不是作息表文件!";
    case ZxbMessage::ReadFailure:
      return "程序在读取作息表文件时出现未知错误!";
    case ZxbMessage::NotRegularFile:
      return "该文件不是普通文件!";
    case ZxbMessage::TooLarge:
      return "作息表文件过大(超过16MB),未读取!";
  }
  return "";
}

CZxb::CZxb() = default;
CZxb::~CZxb() = default;

void CZxb::Report(ZxbMessage message) const {
  if (m_reporter) m_reporter(message);
}

bool CZxb::Load(const std::u16string& path) {
  ZxbFile in;
  switch (in.Open(path)) {
    case ZxbFile::Opened::Yes:
      break;
    case ZxbFile::Opened::Failed:
      return false;
    case ZxbFile::Opened::NotRegular:
      Report(ZxbMessage::NotRegularFile);
      return false;
    case ZxbFile::Opened::TooLarge:
      Report(ZxbMessage::TooLarge);
      return false;
  }

  uint8_t signature[4];
  size_t got = in.Read(signature, sizeof signature);
  if (in.Error()) {
    Report(ZxbMessage::ReadFailure);  // nothing read yet: the schedule stays as it was
    return true;
  }
  if (got != sizeof signature || std::memcmp(signature, kZxbSignature, sizeof signature) != 0) {
    Report(ZxbMessage::NotSchedule);
    return false;
  }

  bool complete = false;
  try {
    Clear();
    complete = [&] {
      int32_t n;
      if (!in.ReadInt(n) || n < 0) return false;
      char bytes[kTitleSize];
      size_t keep = std::min<size_t>(static_cast<size_t>(n), sizeof bytes);
      size_t read = in.Read(bytes, keep);
      // The title bytes that were in the file, whether or not all were.
      std::string_view text = TextOf(bytes, read, sizeof title - 1);
      std::memset(title, 0, sizeof title);
      std::memcpy(title, text.data(), text.size());
      if (read != keep || !in.Skip(static_cast<uint64_t>(n) - keep)) return false;

      for (auto& day : days) {
        int32_t count;
        if (!in.ReadInt(count)) return false;
        if (count <= 0) continue;
        // Reserve no more than the rest of the file can hold.
        day.reserve(static_cast<size_t>(
            std::min<uint64_t>(static_cast<uint64_t>(count), in.Remaining() / kMinItemBytes)));
        for (int32_t i = 0; i < count; ++i) {
          ZxbItem item;
          if (!ReadItem(in, item)) return false;
          day.push_back(std::move(item));
        }
      }
      SortDays();
      return true;
    }();
  } catch (const std::bad_alloc&) {
    complete = false;
  }
  if (!complete) Report(ZxbMessage::ReadFailure);
  return true;
}

void CZxb::Clear() {
  for (auto& day : days) day.clear();
}

void CZxb::SortDays() {
  auto earlier = [](const ZxbItem& a, const ZxbItem& b) { return a.startSeconds < b.startSeconds; };
  for (auto& day : days) {
    if (std::is_sorted(day.begin(), day.end(), earlier)) continue;  // the usual case
    // Sort the start times with the items' positions, the position breaking
    // ties, so items with equal start times keep their file order (a short
    // day always did; now a long one does too). order[k] then names the item
    // that belongs at k.
    std::vector<std::pair<int32_t, uint32_t>> order(day.size());
    for (size_t i = 0; i < day.size(); ++i)
      order[i] = {day[i].startSeconds, static_cast<uint32_t>(i)};
    std::sort(order.begin(), order.end());
    // Move the items into place along the permutation's cycles, through one
    // spare item: each moves once and the day is never held twice (a day of
    // 200,000 items is tens of megabytes).
    for (size_t first = 0; first < day.size(); ++first) {
      if (order[first].second == first) continue;  // in place, or its cycle is done
      ZxbItem spare = std::move(day[first]);
      size_t k = first;
      for (;;) {
        const size_t from = order[k].second;
        order[k].second = static_cast<uint32_t>(k);
        if (from == first) {
          day[k] = std::move(spare);
          break;
        }
        day[k] = std::move(day[from]);
        k = from;
      }
    }
  }
}

const std::vector<ZxbItem>* CZxb::GetDay(unsigned day) const {
  if (day >= kDays) return nullptr;
  return &days[day];
}
