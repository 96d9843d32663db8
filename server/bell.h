// The broadcast server's work: the player (song list, items, volume), the
// presets, uploads, announcements and the day's timetable, behind the
// protocol's messages (BellService). Everything runs on the main loop.
//
// What plays: a song of the list (StatusReply gives its index), or an item
// (a common or list track, an upload, a timetable item; StatusReply gives
// -1 and its name, which stays as the item held ready when it ends). An
// announcement pauses whatever plays and it resumes where it was after the
// last queued announcement; an item due meanwhile waits for the
// announcement and then plays instead. A new item or song replaces what
// plays: music yields to a bell. Stop during an announcement ends it and
// those waiting behind it, and what it interrupted; an item that waited
// for its end plays then.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "server/announcement.h"
#include "server/audio_output.h"
#include "server/bell_service.h"
#include "server/server_settings.h"
#include "server/song_folder.h"
#include "server/timetable.h"
#include "server/upload_store.h"

namespace cuebell {

struct BellOptions {
  std::string dataFolder;  // timetables; music/ and uploads/ in it unless set
  std::string musicFolder;
  std::string uploadFolder;
  std::string device;  // see CAudioOutput
  ServerSettings settings;
  int volume = 80;
};

class CBell : public BellService {
 public:
  explicit CBell(BellOptions options);
  ~CBell() override;

  // Makes the folders, the sound output and the day's timetable (晴天
  // when it can be read). False with `error` when the server cannot run.
  bool Start(std::string& error);

  Outcome Command(uint8_t code, uint8_t arg) override;
  Outcome StatusQuery(uint16_t count) override;
  std::string ReadText(const std::string& ansi) override;
  std::unique_ptr<UploadTarget> BeginUpload(const std::string& ansiName, std::string& why) override;

 private:
  enum class Playing { Nothing, Song, Item };
  struct Item {
    std::string path;
    std::string label;  // code page 936, as StatusReply shows it
  };
  // What an announcement interrupted, to go on with after it.
  struct Resume {
    Playing what = Playing::Nothing;
    int song = -1;
    Item item;
    gint64 position = 0;
    bool paused = false;
  };

  std::string SwitchSchedule(uint8_t arg, Outcome& o);
  std::string Player(uint8_t arg);
  std::string PlayPreset(const std::vector<std::string>& presets, uint8_t index, const char* what);
  std::string PlaySong(int index);
  std::string PlayItem(Item item);
  void StopPlaying();
  std::string Describe() const;
  std::string VolumeText() const;
  void OnEnd();
  void OnError(const std::string& message);
  void OnSpeech(const std::string& wav, const std::string& error);
  void NextSpeech();
  // Deletes the speech waiting to be spoken and the one playing.
  void DiscardSpeechFiles();
  // Stop while an announcement is spoken; what is said in the log.
  std::string StopAnnouncements();
  void OnItemDue(const ZxbItem& item);
  // The file a timetable item names, empty when none is found.
  std::string ResolveItem(const ZxbItem& item, std::string& label) const;
  std::string PresetPath(const std::string& value) const;
  void RefreshSongs();
  // The remotes' choice of timetable and whether it plays, kept for a restart.
  std::string StatePath() const;

  BellOptions m_options;
  CSongFolder m_songs;
  CAudioOutput m_output;
  CUploadStore m_uploads;
  CAnnouncer m_announcer;
  CTimetable m_timetable;

  Playing m_playing = Playing::Nothing;
  bool m_paused = false;
  gint64 m_resumeAt = 0;  // a paused song or item resumes here (after an announcement)
  int m_song = -1;
  Item m_item;  // the item playing or held ready
  int m_volume;
  bool m_muted = false;

  bool m_speaking = false;
  std::string m_speechFile;
  std::deque<std::string> m_speechQueue;  // WAV files ready to be spoken
  Resume m_resume;
  std::unique_ptr<Item> m_dueDuringSpeech;
};

}  // namespace cuebell
