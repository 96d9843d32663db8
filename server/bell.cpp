/*
 * Decides what the single sound output plays: songs from the list, single items such as bells and
 * uploads, and announcements. Requests come from the remotes through Command, ReadText and
 * BeginUpload, from the timetable through OnItemDue, and from the output itself through OnEnd and
 * OnError. PlaySong and PlayItem start the sound, but while m_speaking is set they put the request
 * aside. OnSpeech saves what was playing in m_resume, and NextSpeech goes back to it when no
 * speech is left. m_song is an index into the current song list, so the list is changed through
 * RefreshSongs, which moves the index along. Start has to succeed before anything can play.
 */
#include "server/bell.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "link/wire.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/unicode.h"
#include "schedule/atomic_file.h"
#include "server/protocol_log.h"

namespace cuebell {

namespace {

constexpr char kTimetablePrefix[] = "timetable ";

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts the last extension only: "a.b.mp3" gives "a.b". A name whose only dot is its first
// character stays whole, so it does not become empty.
std::string Stem(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// 29100 seconds give "08:05:00".
std::string Clock(int seconds) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return buffer;
}

// stat follows links, so a link to a file counts as one; a folder or a missing path does not.
bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The 音量=N of an item's parameters, or -1. The parameters are one or more
// key=value pairs, separated by spaces, commas or semicolons.
int VolumeParameter(const std::string& params) {
  const std::string key = "音量=";
  const size_t at = params.find(key);
  if (at == std::string::npos) return -1;
  size_t i = at + key.size();
  int value = 0, digits = 0;
  // Four digits at most keep the value far from overflow: "99999" is read as 9999 and then limited
  // to 100. No digit at all gives -1, which leaves the volume alone.
  while (i < params.size() && params[i] >= '0' && params[i] <= '9' && digits < 4) {
    value = value * 10 + (params[i++] - '0');
    ++digits;
  }
  return digits ? std::min(value, 100) : -1;
}

// A file of a few bytes; empty when missing or larger than that.
std::string ReadSmallFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  char buffer[256];
  const size_t n = std::fread(buffer, 1, sizeof buffer, f);
  std::fclose(f);
  // A full buffer is taken as too large, so 255 bytes is the longest content returned.
  return n == sizeof buffer ? std::string() : std::string(buffer, n);
}

void RemoveLeftovers(const std::string& folder, std::string_view prefix) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    if (std::string_view(e->d_name).starts_with(prefix)) unlink((folder + "/" + e->d_name).c_str());
  }
  closedir(dir);
}

}  // namespace

// The callbacks capture `this`, so the object has to stay at its address while they can run. The
// announcer writes into the upload folder, which is why Start looks for old speech files there.
CBell::CBell(BellOptions options)
    : m_options(std::move(options)),
      m_songs(m_options.musicFolder.empty() ? m_options.dataFolder + "/music"
                                            : m_options.musicFolder),
      m_output(m_options.device),
      m_uploads(m_options.uploadFolder.empty() ? m_options.dataFolder + "/uploads"
                                               : m_options.uploadFolder,
                [this](const std::string& path, const std::string& ansi) {
                  return PlayItem({path, ansi});
                }),
      m_announcer(m_uploads.Folder(), [this](const std::string& wav,
                                             const std::string& error) { OnSpeech(wav, error); }),
      m_timetable(m_options.dataFolder, [this](const ZxbItem& item) { OnItemDue(item); }),
      m_volume(std::clamp(m_options.volume, 0, 100)) {}

CBell::~CBell() { DiscardSpeechFiles(); }

// The announcer leaves its WAV files to the receiver, so both the waiting ones and the one being
// spoken are deleted here. The latter may still be open in the output; an unlinked file stays
// readable until it is closed.
void CBell::DiscardSpeechFiles() {
  for (const std::string& wav : m_speechQueue) unlink(wav.c_str());
  m_speechQueue.clear();
  if (!m_speechFile.empty()) unlink(m_speechFile.c_str());
  m_speechFile.clear();
}

bool CBell::Start(std::string& error) {
  std::error_code ec;
  for (const std::string& folder : {m_options.dataFolder, m_songs.Folder(), m_uploads.Folder()}) {
    // The error code is not looked at: the check on the next line decides, and a folder that
    // already exists passes it.
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) {
      error = "cannot create the folder " + folder;
      return false;
    }
  }
  // Uploads and speech cut off by an earlier end of the server.
  RemoveLeftovers(m_uploads.Folder(), ".upload-");
  RemoveLeftovers(m_uploads.Folder(), ".speech-");
  // Init creates the pipeline that SetVolume and Play work on, so it comes before them and before
  // the timetable starts.
  if (!m_output.Init(error)) return false;
  m_output.onEnd = [this] { OnEnd(); };
  m_output.onError = [this](const std::string& message) { OnError(message); };
  m_output.SetVolume(m_volume);
  RefreshSongs();
  LogLine("data folder " + m_options.dataFolder + ", music " + m_songs.Folder() + " (" +
          std::to_string(m_songs.Songs().size()) + " files), uploads " + m_uploads.Folder() + ", " +
          std::to_string(m_options.settings.commonTracks.size()) + " common and " +
          std::to_string(m_options.settings.listTracks.size()) + " list tracks");
  // The timetable the remotes chose last, and whether it was stopped, stay
  // so across a restart (a power cut on a rainy day); else 晴天, playing.
  int chosen = 0;
  bool playing = true;
  const std::string state = ReadSmallFile(StatePath());
  // Reads the text SwitchSchedule writes, such as "timetable=1", a line break and "playing=0". The
  // key has 10 characters, so the digit is at + 10; a missing or different one leaves the choice
  // at 0.
  if (const size_t at = state.find("timetable="); at != std::string::npos) {
    const char c = at + 10 < state.size() ? state[at + 10] : '0';
    if (c >= '0' && c <= '2') chosen = c - '0';
  }
  if (state.find("playing=0") != std::string::npos) playing = false;
  std::string detail;
  SwitchResult first = m_timetable.Switch(chosen, detail);
  // Timetable 0 is not tried twice. The state file is not rewritten here, so the remotes' choice
  // is tried again at the next start.
  if (first != SwitchResult::Done && chosen != 0) {
    LogLine("timetable: " + detail + ", 晴天 instead");
    first = m_timetable.Switch(0, detail);
  }
  LogLine("timetable: " + detail + (first == SwitchResult::Done ? ", in force" : "") +
          (playing ? "" : ", stopped"));
  m_timetable.SetPlaying(playing);
  m_timetable.Start();
  return true;
}

void CBell::RefreshSongs() {
  // The path is copied before Refresh, since afterwards the index may point at another song. If a
  // file is added ahead of song 2, the search below finds the song again at 3.
  const std::string current = m_song >= 0 ? m_songs.Songs()[static_cast<size_t>(m_song)].path : "";
  if (!m_songs.Refresh() || m_song < 0) return;
  // The playing song keeps its place in the new list, wherever that is now.
  const auto& songs = m_songs.Songs();
  auto it =
      std::find_if(songs.begin(), songs.end(), [&](const Song& s) { return s.path == current; });
  // A song that is no longer listed gives -1.
  m_song = it == songs.end() ? -1 : static_cast<int>(it - songs.begin());
}

// Fills `effect` for each code, while `reply` is set only by a timetable switch; the other
// commands leave it at its default.
Outcome CBell::Command(uint8_t code, uint8_t arg) {
  Outcome o;
  switch (code) {
    case SwitchScheduleCode:
      o.effect = SwitchSchedule(arg, o);
      break;
    case PlayCommonTrack:
      o.effect = PlayPreset(m_options.settings.commonTracks, arg, "common track");
      break;
    case PlayListTrack:
      o.effect = PlayPreset(m_options.settings.listTracks, arg, "list track");
      break;
    case PlayerControl:
      o.effect = Player(arg);
      break;
    case PlaySongListEntry:
      // Refreshed before the range check, so the index is tested against the same list PlaySong
      // then uses.
      RefreshSongs();
      o.effect = arg < m_songs.Songs().size() ? PlaySong(arg) : "no such entry, ignored";
      break;
    default:
      o.effect = "unknown command, ignored";
      break;
  }
  return o;
}

// 0 to 2 choose a timetable, 3 stops it and 4 lets it play. Only the first three set a reply.
std::string CBell::SwitchSchedule(uint8_t arg, Outcome& o) {
  std::string effect;
  if (arg <= 2) {
    const SwitchResult result = m_timetable.Switch(arg, effect);
    o.reply = result == SwitchResult::Done ? "OK" : result == SwitchResult::Empty ? "E1" : "E2";
    // Leaves before the state is saved, so a failed switch does not replace the choice kept for a
    // restart.
    if (result != SwitchResult::Done) return effect;
  } else if (arg == 3 || arg == 4) {
    m_timetable.SetPlaying(arg == 4);
    effect = arg == 4 ? "timetable playing" : "timetable stopped";
  } else {
    return "unknown schedule, no reply";
  }
  // Both values are written each time because the file is replaced as a whole. They are asked back
  // from the timetable, so the file holds what is in force.
  const std::string state = "timetable=" + std::to_string(m_timetable.Active()) +
                            "\nplaying=" + (m_timetable.Playing() ? "1" : "0") + "\n";
  // A failed save does not undo the switch: the reply stays as it is and the failure is added to
  // `effect`.
  if (const auto saved = atomic_file::Replace(StatePath(), state); !saved)
    effect += ", not kept for a restart (" + std::string(saved.step) + ": " +
              std::strerror(saved.error) + ")";
  return effect;
}

std::string CBell::StatePath() const { return m_options.dataFolder + "/cuebell.state"; }

// A value starting with a slash is used as it stands; "bell.mp3" is looked for in the music
// folder.
std::string CBell::PresetPath(const std::string& value) const {
  if (value.starts_with('/')) return value;
  return m_songs.Folder() + "/" + value;
}

std::string CBell::PlayPreset(const std::vector<std::string>& presets, uint8_t index,
                              const char* what) {
  if (index >= presets.size()) return std::string("no such ") + what + ", ignored";
  const std::string path = PresetPath(presets[index]);
  // Checked before PlayItem, so a missing track leaves whatever is playing undisturbed.
  if (!IsRegularFile(path)) return Quote(path) + " is missing, ignored";
  return PlayItem({path, NameForRemotes(Stem(BaseName(path)))});
}

// The index must lie within the current list; callers check that. During an announcement the
// request overwrites m_resume, so the song starts from its beginning afterwards and the
// interrupted sound is forgotten.
std::string CBell::PlaySong(int index) {
  if (m_speaking) {
    // Played when the announcement is over, in place of what it interrupted.
    m_resume = Resume{Playing::Song, index, {}, 0, false};
    return "after the announcement: song " + std::to_string(index);
  }
  // State is set before Play, because Play can call OnError before it returns. Set afterwards, it
  // would mark a file that failed as playing.
  m_playing = Playing::Song;
  m_song = index;
  m_paused = false;
  m_resumeAt = 0;
  m_output.Play(m_songs.Songs()[static_cast<size_t>(index)].path);
  return Describe();
}

std::string CBell::PlayItem(Item item) {
  if (m_speaking) {
    // There is room for one item: a later one due during the same announcement replaces the
    // earlier.
    m_dueDuringSpeech = std::make_unique<Item>(std::move(item));
    return "waits for the announcement to end";
  }
  m_playing = Playing::Item;
  m_song = -1;
  m_paused = false;
  m_resumeAt = 0;
  m_item = std::move(item);
  m_output.Play(m_item.path);
  return "playing " + QuoteAnsi(m_item.label);
}

// m_item is kept, so the next PlayPause can start it again.
void CBell::StopPlaying() {
  m_output.Stop();
  m_playing = Playing::Nothing;
  m_paused = false;
  m_resumeAt = 0;
  m_song = -1;
}

std::string CBell::Describe() const {
  if (m_song < 0) return "current -1 (ready " + QuoteAnsi(m_item.label) + ")";
  return "current " + std::to_string(m_song) + " " +
         QuoteAnsi(m_songs.Songs()[static_cast<size_t>(m_song)].ansi) +
         (m_paused ? ", paused" : "");
}

std::string CBell::VolumeText() const {
  return "volume " + std::to_string(m_volume) + (m_muted ? ", muted" : "");
}

std::string CBell::Player(uint8_t arg) {
  // Brings m_song and the list into step before either is used below.
  RefreshSongs();
  const int n = static_cast<int>(m_songs.Songs().size());
  switch (arg) {
    case PlayPause:
      if (m_speaking) return "an announcement is playing, ignored";
      // There are two ways out of a pause. A positive m_resumeAt means an announcement has used
      // the output since, so the file is loaded again at that position; otherwise the output still
      // holds the paused file and just goes on.
      if (m_playing != Playing::Nothing && m_paused) {
        m_paused = false;
        if (m_resumeAt > 0) {
          m_output.Play(m_playing == Playing::Song
                            ? m_songs.Songs()[static_cast<size_t>(m_song)].path
                            : m_item.path,
                        m_resumeAt);
          m_resumeAt = 0;
        } else {
          m_output.Resume();
        }
      } else if (m_playing != Playing::Nothing) {
        m_paused = true;
        // With nothing playing, the last item, or one held ready by the timetable, comes before
        // the first song of the list.
        m_output.Pause();
      } else if (!m_item.path.empty()) {
        PlayItem(m_item);
      } else if (n > 0) {
        PlaySong(0);
      }
      return Describe();
    case PreviousTrack:
    case NextTrack:
      if (n == 0) return "the song list is empty";
      // Wraps at both ends: with 5 songs, next after 4 is 0 and previous before 0 is (0 + 4) % 5 =
      // 4. With no current song, next takes the first and previous the last.
      if (arg == NextTrack) return PlaySong(m_song < 0 ? 0 : (m_song + 1) % n);
      return PlaySong(m_song < 0 ? n - 1 : (m_song + n - 1) % n);
    case StopPlayback:
      if (m_speaking) return StopAnnouncements();
      StopPlaying();
      return Describe();
    case VolumeUp:
    case VolumeDown:
    case MaxVolume:
      // Steps of 10 are held within 0..100, so 95 goes up to 100 and 5 down to 0.
      m_volume =
          arg == MaxVolume ? 100 : std::clamp(m_volume + (arg == VolumeUp ? 10 : -10), 0, 100);
      // Only the maximum lifts the mute; up and down change the level beneath it.
      if (arg == MaxVolume) m_muted = false;
      m_output.SetVolume(m_volume);
      m_output.SetMute(m_muted);
      return VolumeText();
    case Mute:
      m_muted = !m_muted;
      m_output.SetMute(m_muted);
      return VolumeText();
    default:
      return "unknown player control, ignored";
  }
}

// The reply begins with the current index, -1 going out as four FF bytes. After -1 comes the ready
// item's label with its length; otherwise the number of songs and each name follow. Lengths
// include the NUL, but an empty label is a bare 0 with no bytes after it.
Outcome CBell::StatusQuery(uint16_t) {
  RefreshSongs();
  Outcome o;
  const auto& songs = m_songs.Songs();
  o.reply = wire::Le32(static_cast<uint32_t>(m_song));
  if (m_song < 0) {
    const std::string& text = m_item.label;
    o.reply += text.empty() ? wire::Le32(0)
                            : wire::Le32(static_cast<uint32_t>(text.size() + 1)) + text + '\0';
    o.effect = Describe();
    return o;
  }
  o.reply.reserve(8 + songs.size() * 32);
  o.reply += wire::Le32(static_cast<uint32_t>(songs.size()));
  for (const Song& song : songs) {
    o.reply += wire::Le32(static_cast<uint32_t>(song.ansi.size() + 1));
    o.reply += song.ansi;
    o.reply += '\0';
  }
  o.effect = Describe() + ", " + std::to_string(songs.size()) + " entries";
  return o;
}

// Placeholders are filled when the text arrives, so an announcement that has to wait speaks the
// time it was sent. The speech files already made are passed to Say and count towards its limit.
std::string CBell::ReadText(const std::string& ansi) {
  if (ansi.empty()) return "empty, nothing to say";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string why;
  if (!m_announcer.Say(ExpandPlaceholders(codepage::AnsiToUtf8(ansi), local), m_speechQueue.size(),
                       why))
    return why;
  return "to be spoken";
}

std::unique_ptr<UploadTarget> CBell::BeginUpload(const std::string& ansiName, std::string& why) {
  return m_uploads.Begin(ansiName, why);
}

void CBell::OnSpeech(const std::string& wav, const std::string& error) {
  // An empty path means the speech failed; whatever plays is left alone.
  if (wav.empty()) {
    LogLine("announcement not spoken: " + error);
    return;
  }
  m_speechQueue.push_back(wav);
  // The file waits in the queue until NextSpeech reaches it. m_resume must not be saved again
  // here, or the sound interrupted first would be lost.
  if (m_speaking) return;
  // Whatever plays pauses here and goes on after the last announcement.
  m_resume = Resume{};
  if (m_playing != Playing::Nothing) {
    m_resume.what = m_playing;
    m_resume.song = m_song;
    m_resume.item = m_item;
    m_resume.paused = m_paused;
    // Music paused since an earlier announcement is no longer loaded, so its stored position is
    // kept instead of asking the output. An unknown position, -1, becomes 0.
    m_resume.position =
        m_paused && m_resumeAt > 0 ? m_resumeAt : std::max<gint64>(0, m_output.Position());
  }
  m_speaking = true;
  NextSpeech();
}

std::string CBell::StopAnnouncements() {
  // Staff press Stop to cut an announcement off: the ones waiting behind it
  // would only start in its place, and the music it paused (or a song
  // chosen to follow it) stays stopped.
  const size_t dropped = m_speechQueue.size() + m_announcer.Drop();
  // Empties the queue, so the waiting ones are counted before it. The one being spoken is not part
  // of that count.
  DiscardSpeechFiles();
  // Cleared before PlayItem below, which would otherwise put the waiting bell aside once more.
  m_speaking = false;
  m_resume = Resume{};
  StopPlaying();
  std::string effect = "announcement stopped";
  if (dropped) effect += ", " + std::to_string(dropped) + " waiting dropped";
  // A bell that waited for the announcement's end rings now.
  if (m_dueDuringSpeech) {
    Item item = std::move(*m_dueDuringSpeech);
    m_dueDuringSpeech.reset();
    return effect + "; " + PlayItem(std::move(item));
  }
  return effect + "; " + Describe();
}

// Called to begin the first speech and again when one ends or fails. The finished file is deleted,
// then the next sound is chosen in order: another speech, an item that came due meanwhile, and
// last the interrupted sound.
void CBell::NextSpeech() {
  if (!m_speechFile.empty()) unlink(m_speechFile.c_str());
  m_speechFile.clear();
  if (!m_speechQueue.empty()) {
    m_speechFile = m_speechQueue.front();
    m_speechQueue.pop_front();
    LogLine("announcement speaking");
    m_output.Play(m_speechFile);
    return;
  }
  m_speaking = false;
  // The item takes the place of the interrupted music, which does not come back. OnSpeech resets
  // m_resume before the next use.
  if (m_dueDuringSpeech) {
    Item item = std::move(*m_dueDuringSpeech);
    m_dueDuringSpeech.reset();
    LogLine("after the announcement: " + PlayItem(std::move(item)));
    return;
  }
  const Resume r = m_resume;
  m_resume = Resume{};
  if (r.what == Playing::Nothing) {
    StopPlaying();
    return;
  }
  m_playing = r.what;
  m_song = r.what == Playing::Song ? r.song : -1;
  if (r.what == Playing::Item) m_item = r.item;
  // The list may have become shorter during the announcement. An item has m_song at -1 and passes
  // this test.
  if (m_song >= static_cast<int>(m_songs.Songs().size())) {
    StopPlaying();
    return;
  }
  const std::string path =
      m_song >= 0 ? m_songs.Songs()[static_cast<size_t>(m_song)].path : m_item.path;
  m_paused = r.paused;
  // Music that was paused before stays silent: the output is stopped and only the position is
  // kept, 90 seconds being 90,000,000,000 ns.
  if (r.paused) {
    m_output.Stop();
    m_resumeAt = r.position;  // PlayPause goes on from here
  } else {
    m_resumeAt = 0;
    m_output.Play(path, r.position);
  }
  LogLine("after the announcement: " + Describe());
}

void CBell::OnEnd() {
  // While speaking, the end belongs to the speech file, although m_playing may still name the
  // interrupted music.
  if (m_speaking) {
    NextSpeech();
    return;
  }
  if (m_playing == Playing::Song) {
    RefreshSongs();
    // Unlike the NextTrack button, the list does not wrap after its last song. The test for m_song
    // >= 0 matters because the refresh may have lost the song; -1 + 1 would otherwise start the
    // list from the top.
    const int next = m_song + 1;
    if (m_song >= 0 && next < static_cast<int>(m_songs.Songs().size())) {
      LogLine("song ended, next: " + PlaySong(next));
      return;
    }
  }
  m_playing = Playing::Nothing;
  m_paused = false;
  m_song = -1;
}

void CBell::OnError(const std::string& message) {
  // GStreamer may report one failure several times; the first stopped it.
  if (!m_speaking && m_playing == Playing::Nothing) return;
  std::string what = m_speaking    ? "the announcement"
                     : m_song >= 0 ? QuoteAnsi(m_songs.Songs()[static_cast<size_t>(m_song)].ansi)
                                   : QuoteAnsi(m_item.label);
  LogLine("cannot play " + what + ": " + message);
  // A speech that cannot be played is passed over like one that ended, so the queue and the
  // interrupted music still get their turn.
  if (m_speaking) {
    NextSpeech();
    return;
  }
  // Not the next song: a sound device that is gone would fail every one.
  m_playing = Playing::Nothing;
  m_paused = false;
  m_song = -1;
}

// Returns the path to play, or an empty string when nothing matches. The label is the item's
// title, or the file's stem when there is none.
std::string CBell::ResolveItem(const ZxbItem& item, std::string& label) const {
  const std::string title = codepage::Utf16ToUtf8(item.title.view());
  const std::string trackName = codepage::Utf16ToUtf8(item.trackName.view());
  if (item.trackSource == 1 || item.trackSource == 2) {
    const auto& presets =
        item.trackSource == 1 ? m_options.settings.commonTracks : m_options.settings.listTracks;
    for (const std::string& preset : presets) {
      const std::string name = BaseName(preset);
      // A preset "bells/morning.mp3" is matched by that text, by "morning.mp3" or by "morning",
      // and the first match wins. Whether its file exists is not checked here; a missing one is
      // reported through OnError.
      if (trackName == preset || trackName == name || trackName == Stem(name)) {
        label = NameForRemotes(title.empty() ? Stem(name) : title);
        return PresetPath(preset);
      }
    }
    return {};
  }
  // A bare file name, of the music folder or the uploads: a timetable names
  // nothing outside them.
  // A timetable made on Windows may name the file with its folder, with
  // either slash: only the name counts.
  std::string name = codepage::Utf16ToUtf8(item.fileName.view());
  // "C:\music\bell.mp3" becomes "bell.mp3"; a name ending in a slash becomes empty and is refused
  // below.
  if (const size_t slash = name.find_last_of("/\\"); slash != std::string::npos)
    name = name.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  label = NameForRemotes(title.empty() ? Stem(name) : title);
  // The music folder is searched first, so its file wins over an upload of the same name.
  for (const std::string& folder : {m_songs.Folder(), m_uploads.Folder()}) {
    if (IsRegularFile(folder + "/" + name)) return folder + "/" + name;
  }
  return {};
}

// Finds the file first, then sets the volume, then looks at the play mode. An item without a file
// returns early and so leaves the volume as it was.
void CBell::OnItemDue(const ZxbItem& item) {
  const std::string head = std::string(kTimetablePrefix) + Clock(item.startSeconds) + " " +
                           Quote(codepage::Utf16ToUtf8(item.title.view())) + ": ";
  std::string label;
  const std::string path = ResolveItem(item, label);
  if (path.empty()) {
    LogLine(head + "no such file or track (" +
            Quote(codepage::Utf16ToUtf8(item.trackSource == 1 || item.trackSource == 2
                                            ? item.trackName.view()
                                            : item.fileName.view())) +
            "), skipped");
    return;
  }
  // The item's volume goes into m_volume itself, so it stays in force after the item ends until
  // something changes it.
  if (!item.useDefaultParams) {
    const int volume = VolumeParameter(codepage::Utf16ToUtf8(item.params.view()));
    if (volume >= 0) {
      m_volume = volume;
      m_output.SetVolume(m_volume);
    }
  }
  // A held item takes the place of m_item, which is what PlayPause starts when nothing plays; a
  // playing item must not have its m_item replaced.
  if (item.playMode == 0) {
    // Manual play: held ready for the next 播放/暂停.
    if (m_playing == Playing::Nothing) {
      m_item = {path, label};
      LogLine(head + "held ready");
    } else {
      LogLine(head + "manual item, something plays: not held");
    }
    return;
  }
  // An automatic item takes over from whatever is playing, or waits when an announcement is being
  // spoken.
  LogLine(head + PlayItem({path, label}));
}

}  // namespace cuebell
