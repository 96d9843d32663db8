// The stand-in broadcast server: a TCP server speaking the server side of
// the control protocol, for trying the remotes without a broadcast server
// and for tests that need a real peer.
//
// One thread per client; the player state and the record of what was
// received are shared under one mutex. Every message received is recorded
// (see Message) and logged as one readable UTF-8 line.
//
// How the server answers:
//   Greeting "TOLQ"          script.greetingReply (default "OK")
//   'S' 1 0..2               script.switchReplies[arg] (default "OK");
//                            the schedule changes on "OK" only
//   'S' 1 3 / 'S' 1 4        schedule playback stops / starts; no reply
//   'S' 1 other argument     no reply (also 0xFF, a client's index -1)
//   'S' 2..5, unknown codes  no reply
//   'G' lo hi                StatusReply of the player state
//   'Y' lo hi text           no reply; the text is kept
//   "UPF" len name           script.uploadReply, or 'E' when the name has no
//                            usable last component or the file cannot be
//                            created; after 'K' the length and content are
//                            read and stored under the name's last component
//   "QQQ"                    no reply; the server closes the connection
// Any other first byte, a broken "TOLQ"/"UPF"/"QQQ", an upload name length
// of 0 or above kMaxUploadNameLength, or a message that stalls half-way for
// longer than script.stallTimeout closes that client only.
//
// Connections that never speak cannot lock the remotes out: one that sends
// no byte within firstByteTimeout of being accepted is closed, one address
// holds at most maxClientsPerAddress of the maxClients connections, and a
// new connection that finds no room takes the place of the oldest one that
// has not sent a byte yet (of the same address when that address is at its
// share). Only when every connection in the way has spoken is it refused.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/wire.h"
#include "sim/song_list.h"

namespace bellsim {

// An upload name (with its NUL) longer than this closes the client.
inline constexpr uint32_t kMaxUploadNameLength = 4096;
// Message::reply keeps this much of a reply (a status reply can be long).
inline constexpr size_t kMaxRecordedReply = 4096;

// How the server answers. Can be changed while it runs (SetScript); each
// message is answered by the script in force when it began.
struct Script {
  // Sent as is in answer to "TOLQ". Anything but "OK" refuses the client,
  // which is then expected to close; the server keeps serving it.
  std::string greetingReply = "OK";
  // Sent as is in answer to SwitchSchedule 0, 1, 2 ("OK", "E1", "E2" or any
  // other bytes).
  std::array<std::string, 3> switchReplies{"OK", "OK", "OK"};
  // 'K' accepts uploads (when the name is usable); any other byte refuses
  // them, and nothing more of the upload is read.
  char uploadReply = 'K';
  // Read and carry out every message, but never answer (an upload then
  // goes no further than its name: the client waits for the reply).
  bool silent = false;
  // When above 0: the dropAfter-th message of a connection is read and
  // recorded (dropped = true), neither carried out nor answered, and the
  // connection is closed.
  int dropAfter = 0;
  // Longest wait for the rest of a message once its first byte came (and
  // for each piece of upload content, and for room to send a reply). A
  // client idle between messages is never timed out.
  std::chrono::milliseconds stallTimeout{10000};
};

struct Options {
  std::string bindAddress = "127.0.0.1";  // numeric IPv4 or IPv6 address
  int port = 0;                           // 0: any free port (see Port())
  // Folder for uploads; created when missing. Empty: a new temporary folder,
  // removed with its content when the server is destroyed.
  std::string uploadDir;
  // False: upload content is read and counted but not written anywhere.
  bool storeUploads = true;
  // Further connections are closed at once (but see above: a connection
  // that has not spoken yet makes room for a new one).
  int maxClients = 32;
  // Open connections from one address at most; 0: half of maxClients (at
  // least 1), so one machine cannot take every place.
  int maxClientsPerAddress = 0;
  // A connection that sends no byte this long after it was accepted is
  // closed; the remotes greet at once.
  std::chrono::milliseconds firstByteTimeout{10000};
  // Messages, texts, uploads and closed clients kept in the record; older
  // ones are forgotten (the totals still count them).
  size_t historyLimit = 1000;
  Script script;
  std::vector<std::string> songs = BuiltInSongTitles();  // UTF-8
  int current = -1;                                      // -1: none, the ready item shows
  std::string readyText = "上课铃声";                    // UTF-8; empty: textLength 0
  // Receives every log line (UTF-8, no line feed), from any thread, one at
  // a time. None: no logging.
  std::function<void(const std::string&)> log;
};

enum class MessageKind { Greeting, Command, StatusQuery, ReadText, Upload, Leave };

const char* MessageKindName(MessageKind kind);

struct Message {
  int client = 0;  // connection number, from 1
  MessageKind kind = MessageKind::Greeting;
  uint8_t code = 0;          // Command: code
  uint8_t arg = 0;           // Command: argument
  uint16_t count = 0;        // StatusQuery: the client's entry count; ReadText: the length field
  std::string text;          // ReadText: the text in UTF-8; Upload: the name in UTF-8
  std::string bytes;         // ReadText, Upload: the text or name as received (up to its NUL)
  std::string reply;         // the bytes answered (the first kMaxRecordedReply); empty when none
  uint64_t replyLength = 0;  // all bytes answered
  bool dropped = false;
  std::string line;  // the log line
};

enum class UploadResult {
  Stored,      // content complete, file in place
  Discarded,   // content complete, not stored (storeUploads false)
  Refused,     // answered with anything but 'K' (scripted, or a name without usable last component)
  Silent,      // not answered (silent script)
  Incomplete,  // the client closed or stalled inside the content; nothing kept
  WriteFailed,  // content read to its end but the file could not be written; nothing kept
};

const char* UploadResultName(UploadResult result);

struct Upload {
  int client = 0;
  std::string name;        // the name as sent, UTF-8
  std::string storedName;  // its last component, UTF-8; empty when unusable
  std::string path;        // the stored file; empty unless Stored
  char reply = 0;          // 0 when not answered
  uint32_t length = 0;     // announced file length
  uint64_t received = 0;   // content bytes read
  UploadResult result = UploadResult::Refused;
};

enum class CloseReason {
  Open,        // still connected
  Left,        // "QQQ"
  PeerClosed,  // the client closed (or reset) between messages
  Malformed,   // unknown first byte, broken message, absurd length
  Stalled,     // a message stalled, or the client closed half-way through one
  Dropped,     // script.dropAfter
  SendFailed,  // a reply could not be sent
  TooManyClients,
  ServerStopped,
  Idle,       // no byte within firstByteTimeout of connecting
  Displaced,  // had sent no byte yet; closed to make room for a new connection
};

const char* CloseReasonName(CloseReason reason);

struct Client {
  int id = 0;
  std::string peer;  // address:port
  CloseReason closed = CloseReason::Open;
  std::string detail;  // what was wrong, for Malformed and Stalled
};

struct PlayerState {
  std::vector<Song> songs;
  int current = -1;  // index into songs, -1: none
  Song readyText;    // the item held ready, shown when current is -1
  bool paused = false;
  int schedule = 0;  // 0 sunny, 1 rainy, 2 temporary: last switched to with "OK"
  bool schedulePlaying = true;
  int volume = 50;  // 0..100, steps of 10
  bool muted = false;
  int commonTrack = -1;  // last PlayCommonTrack argument
  int listTrack = -1;    // last PlayListTrack argument
};

// Everything the server has received, and its player state.
struct Record {
  PlayerState player;
  std::vector<Message> messages;   // the latest historyLimit
  std::vector<std::string> texts;  // ReadText texts, UTF-8
  std::vector<Upload> uploads;
  std::vector<Client> clients;  // open ones and the latest closed ones
  uint64_t messageTotal = 0;    // all messages ever received
  uint64_t statusQueries = 0;
  uint64_t connections = 0;  // all connections ever accepted
  uint64_t closedConnections = 0;
};

class CBellServer {
 public:
  explicit CBellServer(Options options = {});
  ~CBellServer();  // stops
  CBellServer(const CBellServer&) = delete;
  CBellServer& operator=(const CBellServer&) = delete;

  // Binds, listens and starts serving. False with `error` set when the
  // address, the port, the upload folder or the song list is unusable.
  bool Start(std::string* error = nullptr);
  // Closes every connection and stops listening; waits for the threads.
  void Stop();

  int Port() const;  // the port listened on (after Start)
  const std::string& UploadDir() const;

  void SetScript(const Script& script);
  Script GetScript() const;
  // False (state unchanged) when a title cannot be carried by code page 936.
  // The current entry is reset to -1 when it falls outside the new list.
  bool SetSongs(const std::vector<std::string>& utf8, std::string* error = nullptr);
  bool SetCurrent(int current);  // -1 or an index of the list
  bool SetReadyText(const std::string& utf8);

  // Copies of the record or parts of it.
  Record GetRecord() const;
  PlayerState Player() const;
  std::vector<Message> Messages() const;
  std::vector<std::string> Texts() const;
  std::vector<Upload> Uploads() const;
  std::vector<Client> Clients() const;
  uint64_t StatusQueries() const;

  // Wait until the condition holds or the timeout passes; true when it holds.
  bool WaitFor(const std::function<bool(const Record&)>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool WaitForMessages(uint64_t total,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool WaitForClosed(uint64_t closedTotal,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  struct Slot;
  struct Session;

  // Under m_slotsMutex: whether a new connection from `address` may be
  // served, after making room when a connection that never spoke is in the
  // way (it is shut down and closes as Displaced).
  bool Admit(const std::string& address);
  void AcceptLoop();
  void Serve(Slot& slot);
  void ReapFinished(bool all);
  void Log(const std::string& line) const;
  void RecordMessage(Message message);
  void RecordUpload(Upload upload);
  void CloseClient(Slot& slot, CloseReason reason, const std::string& detail);
  void Trim();

  // Counts a message of the connection; true when it is the one the script
  // drops (then it is recorded and the connection is to close).
  bool DropHere(Session& s, Message& m);
  // Message handlers; each returns false when the connection must close
  // (the reason is left in the session).
  bool OnGreeting(Session& s);
  bool OnCommand(Session& s);
  bool OnStatusQuery(Session& s);
  bool OnReadText(Session& s);
  bool OnUpload(Session& s);
  bool OnLeave(Session& s);

  Options m_options;
  std::string m_uploadDir;
  bool m_ownsUploadDir = false;
  int m_port = 0;
  int m_listenFd = -1;
  int m_wakeFds[2] = {-1, -1};
  std::atomic<bool> m_stopping{false};
  bool m_running = false;
  std::thread m_acceptThread;

  mutable std::mutex m_mutex;  // m_record, m_script
  mutable std::condition_variable m_changed;
  Record m_record;
  Script m_script;

  std::mutex m_slotsMutex;
  std::list<std::unique_ptr<Slot>> m_slots;
  int m_nextClientId = 1;

  mutable std::mutex m_logMutex;
};

}  // namespace bellsim
