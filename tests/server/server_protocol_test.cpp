// The broadcast server's protocol side against raw sockets and the remotes'
// own link: every message byte-exact, several remotes carried out in the
// order their messages arrived, and the bounds (stalled messages, too many
// clients, absurd lengths, silent connections) closing one client only.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/control_link.h"
#include "loop_thread.h"
#include "server/message_parser.h"
#include "server/protocol_log.h"
#include "server/protocol_server.h"
#include "tests/support/raw_client.h"

namespace {

using namespace std::chrono_literals;
using cue_test::Command;
using cue_test::Le32;
using cue_test::RawClient;
using cue_test::ReadText;
using cue_test::StatusQuery;
using cue_test::UploadHead;

// A service that answers as a server would and records what it was asked.
class FakeService : public cuebell::BellService {
 public:
  // Keeps only a reference to the service, so the bytes of every upload end up in the same
  // `content` and its fate in the same `calls`.
  struct Target : cuebell::UploadTarget {
    FakeService& s;
    explicit Target(FakeService& service) : s(service) {}
    bool Write(std::string_view bytes) override {
      // Takes the lock itself and records no call, so tests do not depend on how many pieces an
      // upload arrives in.
      std::lock_guard lock(s.m);
      s.content += bytes;
      return true;
    }
    std::string Finish() override {
      s.Note("finished");
      return "stored";
    }
    void Abandon() override { s.Note("abandoned"); }
  };

  cuebell::Outcome Command(uint8_t code, uint8_t arg) override {
    Note("command " + std::to_string(code) + " " + std::to_string(arg));
    cuebell::Outcome o;
    // Only code 1 with an argument from 0 to 2 gets a reply; for anything else `reply` stays as
    // constructed, and the tests expect no bytes back.
    if (code == 1 && arg <= 2) o.reply = arg == 0 ? "OK" : arg == 1 ? "E1" : "E2";
    return o;
  }
  cuebell::Outcome StatusQuery(uint16_t count) override {
    Note("status " + std::to_string(count));
    // Current entry 1, then two entries, each with a length that counts its closing NUL: 2 for
    // "a", 3 for "bc". The NULs are added as single chars because a literal would end at them. The
    // whole reply is 21 bytes.
    return {Le32(1) + Le32(2) + Le32(2) + "a" + '\0' + Le32(3) + "bc" + '\0', "two entries"};
  }
  std::string ReadText(const std::string& ansi) override {
    Note("text " + ansi);
    return {};
  }
  std::unique_ptr<cuebell::UploadTarget> BeginUpload(const std::string& name,
                                                     std::string& why) override {
    Note("upload " + name);
    if (name == "refuse") {
      why = "refused";
      return nullptr;
    }
    return std::make_unique<Target>(*this);
  }

  // Must be called without holding `m`: it locks it, and a std::mutex cannot be locked twice by
  // one thread.
  void Note(const std::string& what) {
    std::lock_guard lock(m);
    calls.push_back(what);
  }
  // Returns a copy made under the lock, so the test thread can compare it while the loop thread
  // goes on recording.
  std::vector<std::string> Calls() {
    std::lock_guard lock(m);
    return calls;
  }
  std::string Content() {
    std::lock_guard lock(m);
    return content;
  }

  std::mutex m;
  std::vector<std::string> calls;
  std::string content;
};

class ServerProtocol : public ::testing::Test {
 protected:
  // Builds and starts the server on the loop's thread. Port 0 lets the system pick a free port,
  // which is then read back into `port` for the clients.
  void StartServer(int maxClients = 32, int perAddress = 16, int firstByteMs = 10000,
                   int stallMs = 10000) {
    loop.Run([&] {
      cuebell::SetLogSink([this](const std::string& line) {
        std::lock_guard lock(logMutex);
        log.push_back(line);
      });
      cuebell::CProtocolServer::Options o;
      o.port = 0;
      o.maxClients = maxClients;
      o.maxClientsPerAddress = perAddress;
      o.firstByteMs = firstByteMs;
      o.stallMs = stallMs;
      server = std::make_unique<cuebell::CProtocolServer>(service, o);
      std::string error;
      ASSERT_TRUE(server->Start(error)) << error;
      port = server->Port();
    });
  }
  // The sink captures the fixture, so it has to be cleared before `log` and `logMutex` are
  // destroyed. The server goes first, so that lines it logs while closing still have somewhere to
  // go.
  void TearDown() override {
    loop.Run([&] {
      server.reset();
      cuebell::SetLogSink({});
    });
  }
  // Polls the log until a line contains `text` or `wait` runs out. The search starts at the test's
  // first line, so a line logged before the call counts too.
  bool LogHas(const std::string& text, std::chrono::milliseconds wait = 3s) {
    const auto until = std::chrono::steady_clock::now() + wait;
    size_t seen = 0;  // lines already looked at
    do {
      {
        std::lock_guard lock(logMutex);
        for (; seen < log.size(); ++seen)
          if (log[seen].find(text) != std::string::npos) return true;
      }
      // Sleeps with the lock released; otherwise the server could not add the line being waited
      // for.
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  // Members are destroyed in reverse order, so the loop outlives everything that runs on it and
  // the service outlives the server that uses it.
  cuebell_test::LoopThread loop;
  FakeService service;
  std::unique_ptr<cuebell::CProtocolServer> server;
  int port = 0;
  std::mutex logMutex;
  std::vector<std::string> log;
};

TEST_F(ServerProtocol, EveryMessageIsAnsweredByteExact) {
  StartServer();
  RawClient c(port);
  ASSERT_TRUE(c.ok());
  struct Case {
    std::string send;
    std::string reply;  // exactly these bytes, then nothing more
  };
  // All cases share one connection, so a stray byte after one reply would also spoil the next.
  // 0x0102 has two different bytes to pin the byte order: it must be recorded as 258, while
  // swapped bytes would give 513.
  const Case cases[] = {
      {"TOLQ", "OK"},
      {Command(1, 0), "OK"},
      {Command(1, 1), "E1"},
      {Command(1, 2), "E2"},
      {Command(1, 3), ""},
      {Command(1, 4), ""},
      {Command(1, 0xFF), ""},
      {Command(2, 0), ""},
      {Command(4, 7), ""},
      {Command(9, 9), ""},
      {StatusQuery(0x0102), Le32(1) + Le32(2) + Le32(2) + "a" + '\0' + Le32(3) + "bc" + '\0'},
      {ReadText("abc"), ""},
      {UploadHead("refuse"), "E"},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(c.send(k.send));
    EXPECT_EQ(c.read(k.reply.size()), k.reply) << cue_test::Le32(0).size() << k.send;
    // For messages without a reply the read above asks for zero bytes, so this short wait is what
    // shows that the server stayed silent.
    EXPECT_EQ(c.read(1, 50ms), "") << "nothing more after " << k.send;
  }
  ASSERT_TRUE(c.send(UploadHead("ok.wav")));
  EXPECT_EQ(c.read(1), "K");
  ASSERT_TRUE(c.send(Le32(2500) + std::string(2500, 'x')));
  ASSERT_TRUE(c.send("QQQ"));
  // The close also shows that the upload's content got no second reply: "stored" from Finish()
  // appears in the log line only.
  EXPECT_TRUE(c.closedWithoutData());
  EXPECT_EQ(service.Content(), std::string(2500, 'x'));
  // The greeting and the farewell are missing here because the server handles them without asking
  // the service.
  const std::vector<std::string> expected = {
      "command 1 0",   "command 1 1",   "command 1 2",   "command 1 3", "command 1 4",
      "command 1 255", "command 2 0",   "command 4 7",   "command 9 9", "status 258",
      "text abc",      "upload refuse", "upload ok.wav", "finished"};
  EXPECT_EQ(service.Calls(), expected);
  EXPECT_TRUE(LogHas("SwitchSchedule 1 (雨天) -> E1"));
  EXPECT_TRUE(LogHas("PlayerControl 7 Mute"));
  EXPECT_TRUE(LogHas("Upload \"ok.wav\" -> K, 2500 bytes stored"));
  EXPECT_TRUE(LogHas("closed: left"));
}

TEST_F(ServerProtocol, TheRemotesOwnLinkTalksToIt) {
  StartServer();
  CControlLink link;
  ASSERT_EQ(link.Connect("127.0.0.1", port), ConnectOutcome::Connected);
  EXPECT_EQ(link.SwitchSchedule(0), SwitchOutcome::Done);
  EXPECT_EQ(link.SwitchSchedule(1), SwitchOutcome::ScheduleEmpty);
  EXPECT_EQ(link.SwitchSchedule(2), SwitchOutcome::Failed);
  EXPECT_EQ(link.SwitchSchedule(4), SwitchOutcome::Done);
  EXPECT_EQ(link.SendCommand(PlayerControl, Mute), SendOutcome::Sent);
  std::vector<std::string> entries;
  // A value the fake never sends, so reading 1 afterwards proves that the handler ran.
  int32_t current = -5;
  StatusHandlers h;
  h.current = [&](int32_t c) { current = c; };
  h.entries = [&](std::span<const std::string_view> run) {
    // Copies each entry, as the views are only borrowed for the length of the callback.
    for (auto e : run) entries.emplace_back(e);
  };
  EXPECT_EQ(link.QueryStatus(3, h), StatusOutcome::Done);
  EXPECT_EQ(current, 1);
  EXPECT_EQ(entries, (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(link.ReadText("hello"), ReadTextOutcome::Sent);
  const std::string content(1234, 'q');
  size_t at = 0;
  EXPECT_EQ(link.UploadFrom(content.size(), "song.mp3",
                            [&](char* buffer, size_t size) {
                              // The link asks for the content piece by piece; `at` remembers how
                              // much of the 1234 bytes has been handed over.
                              std::copy_n(content.data() + at, size, buffer);
                              at += size;
                              return true;
                            }),
            UploadOutcome::Done);
  EXPECT_TRUE(link.Leave());
  // Waiting for this line also makes the next check sound: the upload came before the farewell on
  // the same connection, so its content has been stored by then.
  EXPECT_TRUE(LogHas("closed: left"));
  EXPECT_EQ(service.Content(), content);
}

TEST_F(ServerProtocol, CommandsOfSeveralRemotesRunInTheOrderTheyArrived) {
  StartServer();
  RawClient a(port), b(port);
  ASSERT_TRUE(a.send("TOLQ") && b.send("TOLQ"));
  EXPECT_EQ(a.read(2), "OK");
  EXPECT_EQ(b.read(2), "OK");
  // a's text is half-way when b's command arrives whole: b's runs first.
  const std::string text = ReadText("first");
  // Four bytes are the type byte, the two length bytes and the "f", so the server knows the length
  // but must wait for the rest.
  ASSERT_TRUE(a.send(text.substr(0, 4)));
  ASSERT_TRUE(b.send(Command(3, 1)));
  // Command 3 has no reply to wait for, so a pause gives the server time to run it before a's
  // remaining bytes arrive.
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(a.send(text.substr(4) + Command(3, 2)));
  ASSERT_TRUE(b.send(StatusQuery(0)));
  EXPECT_EQ(b.read(4), Le32(1));
  std::this_thread::sleep_for(100ms);
  const auto calls = service.Calls();
  // Guards the indexing below. The fourth call is b's status query, whose place is not compared.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "command 3 1");
  EXPECT_EQ(calls[1], "text first");
  EXPECT_EQ(calls[2], "command 3 2");
}

TEST_F(ServerProtocol, MessagesSplitIntoSingleBytesAreGathered) {
  StartServer();
  RawClient c(port);
  const std::string all = std::string("TOLQ") + Command(1, 1) + StatusQuery(2);
  for (char byte : all) {
    ASSERT_TRUE(c.send(std::string(1, byte)));
    // The pause makes it likely that the server reads the bytes one at a time instead of in one
    // piece.
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(c.read(4), "OKE1");
}

TEST_F(ServerProtocol, BadInputClosesThatClientOnly) {
  StartServer();
  RawClient good(port);
  ASSERT_TRUE(good.send("TOLQ"));
  EXPECT_EQ(good.read(2), "OK");
  struct Case {
    std::string bytes;
    std::string logged;
  };
  // Each case uses a connection of its own. The last length must be logged as 4294967295, which
  // shows it is read as unsigned and not as -1.
  const Case cases[] = {
      {"X", "unknown first byte 0x58"},
      {"TOLX", "\"TOLQ\" expected"},
      {"QQX", "\"QQQ\" expected"},
      {"UPX", "\"UPF\" expected"},
      {"UPF" + Le32(0), "upload name length 0"},
      {"UPF" + Le32(4097), "upload name length 4097"},
      {"UPF" + Le32(0xFFFFFFFF), "upload name length 4294967295"},
  };
  for (const Case& k : cases) {
    RawClient bad(port);
    ASSERT_TRUE(bad.send(k.bytes));
    EXPECT_TRUE(bad.closedWithoutData()) << k.logged;
    EXPECT_TRUE(LogHas("malformed input (" + k.logged + ")")) << k.logged;
  }
  ASSERT_TRUE(good.send(Command(1, 0)));
  EXPECT_EQ(good.read(2), "OK");
}

TEST_F(ServerProtocol, StalledMessagesAndSilentConnectionsAreClosed) {
  StartServer(32, 16, /*firstByteMs=*/300, /*stallMs=*/300);
  // Four ways to be quiet: never speaking, stopping inside a text, stopping inside an upload's
  // content (9 of 100 bytes), and pausing between whole messages. Only the last may stay.
  RawClient idle(port), half(port), upload(port), talker(port);
  ASSERT_TRUE(talker.send("TOLQ"));
  EXPECT_EQ(talker.read(2), "OK");
  ASSERT_TRUE(half.send("TOLQ" + ReadText("cut").substr(0, 4)));
  ASSERT_TRUE(upload.send(UploadHead("a.wav")));
  EXPECT_EQ(upload.read(1), "K");
  ASSERT_TRUE(upload.send(Le32(100) + "only some"));
  EXPECT_TRUE(idle.closedWithoutData(2s));
  // Asks for one byte more than the reply, so the read goes on past "OK" until the close.
  EXPECT_EQ(half.read(3, 2s), "OK");  // the greeting's reply, then the close
  EXPECT_TRUE(upload.closedWithoutData(2s));
  EXPECT_TRUE(LogHas("no byte for 300 ms after connecting"));
  EXPECT_TRUE(LogHas("message cut off"));
  EXPECT_TRUE(LogHas("9 of 100 bytes, incomplete, nothing kept"));
  EXPECT_EQ(service.Calls().back(), "abandoned");
  // A client idle between whole messages stays.
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(talker.send(Command(1, 0)));
  EXPECT_EQ(talker.read(2), "OK");
}

TEST_F(ServerProtocol, ClientsBeyondTheLimitAreRefusedButSilentOnesMakeRoom) {
  StartServer(/*maxClients=*/2, /*perAddress=*/2);
  RawClient first(port), second(port);
  ASSERT_TRUE(first.send("TOLQ") && second.send("TOLQ"));
  EXPECT_EQ(first.read(2), "OK");
  EXPECT_EQ(second.read(2), "OK");
  // Both places are held by clients that have greeted, so neither can be given up for this one.
  RawClient third(port);
  EXPECT_TRUE(third.closedWithoutData());
  EXPECT_TRUE(LogHas("closed: too many clients"));
  ASSERT_TRUE(first.send("QQQ"));
  EXPECT_TRUE(first.closedWithoutData());
  RawClient silent(port);
  // Lets the server accept the silent client first, so that it holds the free place when the
  // fourth arrives.
  std::this_thread::sleep_for(100ms);
  RawClient fourth(port);  // takes the place of the one that never spoke
  EXPECT_TRUE(silent.closedWithoutData());
  ASSERT_TRUE(fourth.send("TOLQ"));
  EXPECT_EQ(fourth.read(2), "OK");
  EXPECT_TRUE(LogHas("made room for a new connection"));
}

TEST_F(ServerProtocol, AClientThatReadsNoRepliesIsClosedAfterTheStallLimit) {
  StartServer(32, 16, 10000, /*stallMs=*/300);
  RawClient c(port);
  int small = 4096;
  setsockopt(c.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_TRUE(c.send("TOLQ"));
  // Status replies pile up; the server stops reading and then gives up.
  std::string many;
  // At 21 bytes a reply, these queries ask for 5,250,000 bytes, far more than the small receive
  // buffer holds.
  for (int i = 0; i < 250000; ++i) many += StatusQuery(0);
  // Sends from a thread of its own because the call blocks once the server stops reading. Its
  // result is ignored, as the server is expected to close the connection midway.
  std::thread sender([&] { c.send(many); });
  // The server logs a line for each of the 250,000 queries before the
  // replies pile up: on a loaded machine that alone takes seconds.
  EXPECT_TRUE(LogHas("reply not taken", 60s));
  // Makes a send that is still blocked return, so the join cannot hang even when the expected line
  // never came.
  shutdown(c.fd(), SHUT_RDWR);
  sender.join();
}

TEST(MessageParser, WaitsForWholeMessagesAndNeverPastTheirEnd) {
  using cuebell::ParseMessage;
  using cuebell::ParseStatus;
  const std::string messages[] = {"TOLQ",          Command(1, 2),       StatusQuery(5),
                                  ReadText("abc"), UploadHead("x.mp3"), "QQQ"};
  for (const std::string& m : messages) {
    // Each proper prefix must ask for more: "T", "TO" and "TOL" for the greeting.
    for (size_t n = 1; n < m.size(); ++n)
      EXPECT_EQ(ParseMessage(m.substr(0, n)).status, ParseStatus::NeedMore) << m << n;
    // A second message follows directly, so `consumed` must stop at the first one's end: 4 of 8
    // bytes for the greeting.
    auto r = ParseMessage(m + "TOLQ");
    EXPECT_EQ(r.status, ParseStatus::Complete) << m;
    EXPECT_EQ(r.consumed, m.size()) << m;
  }
  // The explicit size 3 keeps the zero byte, the high half of the length. The text's three bytes
  // do not end in NUL, so all of them are kept and `nulMissing` is set.
  auto text = ParseMessage(std::string("Y\x03\x00", 3) + "ab!");
  EXPECT_EQ(text.message.text, "ab!");
  EXPECT_TRUE(text.message.nulMissing);
  EXPECT_EQ(ParseMessage(UploadHead("x.mp3")).message.text, "x.mp3");
}

}  // namespace
