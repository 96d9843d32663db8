// The day's timetable: one of 晴天.zxb, 雨天.zxb, 临时.zxb in the data
// folder, and the timer that plays its items at their start times on
// today's weekday.
//
// The timer is computed from the wall clock and the clock is read again at
// every wake-up, so a clock step neither replays nor skips more than the
// step: items are played once, when the clock first reaches them, and only
// within a few seconds of their time (an item whose time passed while the
// server was down, stopped or stepped over is not played late). After a
// step back the timer watches the clock from the new time on: an item of a
// span of the clock it has watched already is not played again, any other
// plays at its time. The file is read again when it changes on disk.
#pragma once

#include <glib.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "schedule/zxb.h"

namespace cuebell {

enum class SwitchResult { Done, Empty, Failed };

// The timetable files, in the order of the remotes' schedule list.
inline constexpr const char* kTimetableFiles[3] = {"晴天.zxb", "雨天.zxb", "临时.zxb"};

class CTimetable {
 public:
  // The wall clock in microseconds since the epoch.
  using Clock = gint64 (*)();
  // `due` is called from the main loop with each item whose time has come;
  // `now` reads the wall clock (tests step it).
  CTimetable(std::string folder, std::function<void(const ZxbItem& item)> due,
             Clock now = g_get_real_time);
  ~CTimetable();
  CTimetable(const CTimetable&) = delete;
  CTimetable& operator=(const CTimetable&) = delete;

  // Makes timetable `index` (0..2) the day's: Empty when its file is
  // missing or has no item on any day, Failed when it cannot be read (the
  // timetable in force stays then). `detail` says what happened.
  SwitchResult Switch(int index, std::string& detail);
  // Stops or starts playing the items; starting plays nothing already due.
  void SetPlaying(bool playing);
  bool Playing() const { return m_playing; }
  int Active() const { return m_active; }  // -1: none
  // Begins the timer; nothing due before now is played.
  void Start();

 private:
  static gboolean OnTimer(gpointer self);
  void Check();
  void Arm(gint64 nowUs);
  void ReloadIfChanged();
  // Whether the timer has watched the clock pass `due` already.
  bool Watched(gint64 due) const;
  void AddWatched(gint64 from, gint64 to);
  // The wall-clock time (microseconds) of `seconds` after midnight of the
  // local date `day` (struct tm with the date set).
  static gint64 DueTime(std::tm day, int seconds);

  std::string m_folder;
  std::function<void(const ZxbItem&)> m_due;
  Clock m_now;
  CZxb m_zxb;
  int m_active = -1;
  struct timespec m_mtime {};
  bool m_playing = true;
  gint64 m_doneUntil = 0;  // wall clock, microseconds: the last time looked at
  // The spans (from, to] of the wall clock the timer has looked at while
  // playing, few and merged: after a step back, their items are past.
  std::vector<std::pair<gint64, gint64>> m_watched;
  guint m_timer = 0;
};

}  // namespace cuebell
