// A data folder for a remote's session against a real cuebell: three songs
// in the music folder and a rainy-day timetable, the server started on it
// with no sound device.
#pragma once

#include <string>

#include "schedule/zxb_writer.h"
#include "tests/server/cuebell_process.h"

namespace cuebell_test {

inline constexpr const char* kSessionSongs[] = {"国歌.wav", "广播操.wav", "眼保健操.wav"};

// Writes the songs and 雨天.zxb (one item an hour from midnight each day)
// into `data`; starts `server` on it. False when the server did not start.
inline bool StartSessionServer(CuebellProcess& server, const fs::path& folder) {
  const fs::path data = folder / "data";
  fs::create_directories(data / "music");
  for (const char* name : kSessionSongs) WriteWhole(data / "music" / name, SineWav(440, 1));
  CZxb zxb;
  for (auto& day : zxb.days) {
    ZxbItem item;
    item.startSeconds = 3600;
    item.title = u"早读";
    item.fileName = u"国歌.wav";
    item.playMode = 1;
    item.useDefaultParams = 1;
    day.push_back(item);
  }
  std::string bytes;
  if (!ZxbFileBytes(zxb, bytes)) return false;
  WriteWhole(data / "雨天.zxb", bytes);
  return server.Start(folder, {"--data", data.string(), "--device", "null"});
}

}  // namespace cuebell_test
