#include "server/timetable.h"

#include <algorithm>
#include <ctime>

#include "platform/codepage/unicode.h"
#include "server/protocol_log.h"
#include "server/server_limits.h"

namespace cuebell {

namespace {

constexpr gint64 kSecond = 1000000;

bool HasItems(const CZxb& zxb) {
  return std::any_of(zxb.days.begin(), zxb.days.end(), [](const auto& d) { return !d.empty(); });
}

}  // namespace

CTimetable::CTimetable(std::string folder, std::function<void(const ZxbItem&)> due, Clock now)
    : m_folder(std::move(folder)), m_due(std::move(due)), m_now(now) {}

CTimetable::~CTimetable() {
  if (m_timer) g_source_remove(m_timer);
}

SwitchResult CTimetable::Switch(int index, std::string& detail) {
  const std::string path = m_folder + "/" + kTimetableFiles[index];
  CZxb zxb;
  bool damaged = false;
  zxb.SetReporter([&](ZxbMessage) { damaged = true; });
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    detail = std::string(kTimetableFiles[index]) + " is missing";
    return SwitchResult::Empty;
  }
  if (!zxb.Load(codepage::Utf8ToUtf16(path)) || damaged) {
    detail = std::string(kTimetableFiles[index]) + " cannot be read";
    return damaged || S_ISREG(info.st_mode) ? SwitchResult::Failed : SwitchResult::Empty;
  }
  if (!HasItems(zxb)) {
    detail = std::string(kTimetableFiles[index]) + " has no items";
    return SwitchResult::Empty;
  }
  size_t items = 0;
  for (const auto& day : zxb.days) items += day.size();
  m_zxb = std::move(zxb);
  m_zxb.SetReporter({});
  m_active = index;
  m_mtime = info.st_mtim;
  detail = std::string(kTimetableFiles[index]) + ", " + std::to_string(items) + " items";
  if (m_timer) Check();
  return SwitchResult::Done;
}

void CTimetable::SetPlaying(bool playing) {
  if (playing && !m_playing) m_doneUntil = m_now();
  m_playing = playing;
}

void CTimetable::Start() {
  m_doneUntil = m_now();  // nothing due before the server started is played
  Check();
}

gint64 CTimetable::DueTime(std::tm day, int seconds) {
  day.tm_hour = 0;
  day.tm_min = 0;
  day.tm_sec = seconds;
  day.tm_isdst = -1;
  return static_cast<gint64>(std::mktime(&day)) * kSecond;
}

gboolean CTimetable::OnTimer(gpointer self) {
  auto* t = static_cast<CTimetable*>(self);
  t->m_timer = 0;
  t->Check();
  return G_SOURCE_REMOVE;
}

void CTimetable::ReloadIfChanged() {
  if (m_active < 0) return;
  const std::string path = m_folder + "/" + kTimetableFiles[m_active];
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return;  // gone: the items in memory stay
  if (info.st_mtim.tv_sec == m_mtime.tv_sec && info.st_mtim.tv_nsec == m_mtime.tv_nsec) return;
  std::string detail;
  const int active = m_active;
  const SwitchResult result = Switch(active, detail);
  if (result != SwitchResult::Done) m_mtime = info.st_mtim;  // said once, not at every wake-up
  LogLine("timetable changed on disk: " + detail +
          (result == SwitchResult::Done ? ", read again" : ", the items read before stay"));
}

void CTimetable::Check() {
  if (m_timer) g_source_remove(m_timer);
  m_timer = 0;
  ReloadIfChanged();
  const gint64 now = m_now();
  if (now < m_doneUntil) {
    // The clock went back: the span it went back over is looked at again,
    // from the time it stepped to (at most one wait of the timer ago), and
    // what the timer saw of it before stays past.
    if (m_doneUntil - now >= kSecond)
      LogLine("timetable: the clock went back by at least " +
              std::to_string((m_doneUntil - now) / kSecond) + " s");
    m_doneUntil = now - kTimetableRecheckMs * 1000;
  }
  // After a long sleep or a big step forward only the grace window counts.
  const gint64 from = std::max(m_doneUntil, now - kLateGraceSeconds * kSecond);
  if (m_playing && m_active >= 0 && now > from) {
    const ZxbItem* last = nullptr;
    // The window can reach over midnight: the date it begins on, and today.
    std::tm dates[2]{};
    const std::time_t fromSeconds = static_cast<std::time_t>(from / kSecond);
    const std::time_t nowSeconds = static_cast<std::time_t>(now / kSecond);
    localtime_r(&fromSeconds, &dates[0]);
    localtime_r(&nowSeconds, &dates[1]);
    const int count =
        dates[0].tm_yday == dates[1].tm_yday && dates[0].tm_year == dates[1].tm_year ? 1 : 2;
    for (int d = 0; d < count; ++d) {
      const std::tm& day = dates[d];
      const auto* items = m_zxb.GetDay(static_cast<unsigned>(day.tm_wday));
      if (!items) continue;
      for (const ZxbItem& item : *items) {
        if (item.startSeconds < 0 || item.startSeconds >= 86400) continue;
        const gint64 due = DueTime(day, item.startSeconds);
        // Several at once: the latest wins.
        if (due > from && due <= now && !Watched(due)) last = &item;
      }
    }
    AddWatched(from, now);
    if (last) m_due(*last);
  }
  m_doneUntil = now;
  Arm(now);
}

bool CTimetable::Watched(gint64 due) const {
  return std::any_of(m_watched.begin(), m_watched.end(),
                     [due](const auto& span) { return due > span.first && due <= span.second; });
}

void CTimetable::AddWatched(gint64 from, gint64 to) {
  // Mostly the clock just went on from the latest span.
  if (!m_watched.empty() && from >= m_watched.back().first && from <= m_watched.back().second) {
    m_watched.back().second = std::max(m_watched.back().second, to);
    return;
  }
  // Spans that touch or overlap become one: each step back adds at most one.
  m_watched.emplace_back(from, to);
  std::sort(m_watched.begin(), m_watched.end());
  std::vector<std::pair<gint64, gint64>> merged;
  for (const auto& span : m_watched) {
    if (!merged.empty() && span.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, span.second);
    else
      merged.push_back(span);
  }
  // A span a day behind matters only to a step back of more than a day,
  // when the clock was wrong anyway; a few spans are enough.
  std::erase_if(merged, [to](const auto& span) { return span.second < to - 86400 * kSecond; });
  constexpr size_t kMaxSpans = 8;
  while (merged.size() > kMaxSpans) {
    merged.erase(std::min_element(merged.begin(), merged.end(), [](const auto& x, const auto& y) {
      return x.second < y.second;
    }));
  }
  m_watched = std::move(merged);
}

void CTimetable::Arm(gint64 now) {
  gint64 next = now + kTimetableRecheckMs * 1000;
  if (m_playing && m_active >= 0) {
    const std::time_t t = static_cast<std::time_t>(now / kSecond);
    std::tm day{};
    localtime_r(&t, &day);
    for (int offset = 0; offset < 2; ++offset) {
      std::tm date = day;
      date.tm_mday += offset;
      date.tm_hour = 12;  // noon: normalising never lands on another date
      date.tm_isdst = -1;
      std::mktime(&date);
      const auto* items = m_zxb.GetDay(static_cast<unsigned>(date.tm_wday));
      if (!items) continue;
      for (const ZxbItem& item : *items) {
        if (item.startSeconds < 0 || item.startSeconds >= 86400) continue;
        const gint64 due = DueTime(date, item.startSeconds);
        if (due > now && due < next) next = due;
      }
    }
  }
  const gint64 waitMs = std::max<gint64>(1, (next - now + 999) / 1000);
  m_timer = g_timeout_add(static_cast<guint>(waitMs), OnTimer, this);
}

}  // namespace cuebell
