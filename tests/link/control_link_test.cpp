// The control link against a real peer on 127.0.0.1: every message byte for
// byte, every outcome, and servers that misbehave.
#include "link/control_link.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/status_lines.h"
#include "tests/support/scripted_peer.h"

namespace {

using Script = ScriptedPeer::Script;
using cue_test::Field;
using cue_test::Le32;
using cue_test::Nul;
using cue_test::UploadHead;
using Millis = std::chrono::milliseconds;

// The LinkTest constructor uses this as both the connect limit and the reply limit, so a case that
// runs into one of them costs about a fifth of a second. Scripts that drip a reply which should
// succeed must fit inside it: "OK" at 40 ms a byte does.
constexpr int kTestTimeoutMs = 200;
// Four bytes, which is why the scripts begin with Read(4). If the greeting changes length,
// Greeted() and the scripts that spell out that read must change with it.
const std::string kHello = "TOLQ";
// Goes out when an open link is left on purpose, either by Leave or by connecting again. Whether
// it is at the end of what the peer received tells an orderly goodbye from a link closed after a
// failure.
const std::string kBye = "QQQ";

// A connection that has been greeted and accepted.
Script Greeted() { return Script().Read(4).Send("OK"); }
// Nothing: the server says nothing more and reads on.
Script Silence() { return Script(); }

// Takes ints so that bytes above 0x7F can be listed without a cast at every call; each value is
// cut to its low eight bits. Zero bytes are kept, which a plain string literal converted to
// std::string would lose: Bytes({0x53, 2, 0}) is three bytes long.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Runs f once and returns the time it took. The steady clock is immune to changes of the system
// time. The cast drops fractions of a millisecond, so 199.9 ms reads as 199; lower bounds on the
// result need some slack.
template <typename F>
Millis Timed(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
}

// The TCP sockets this process holds that are not listening: a link's, a
// peer's ends of its connections, a test's own.
int ConnectionSockets() {
  int count = 0;
  // Each entry in this directory is named after one open descriptor of the process, so the walk
  // sees sockets whoever opened them. It depends on Linux's /proc; if the directory can't be
  // opened the count is 0.
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) {
      const int fd = std::atoi(entry->d_name);
      // "." and ".." must be skipped by name, because atoi turns both into 0 and descriptor 0
      // would be looked at in their place. The descriptor that opendir itself holds is left out
      // too.
      if (entry->d_name[0] == '.' || fd == dirfd(dir)) continue;
      int domain = 0, type = 0, listening = 0;
      // getsockopt writes the length it used back into this variable, so it is set again before
      // each of the following calls.
      socklen_t size = sizeof(int);
      if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0) continue;  // no socket
      size = sizeof(int);
      getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size);
      size = sizeof(int);
      getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size);
      // Listeners are left out so that a peer waiting for connections does not disturb the count.
      // The domain test drops other kinds of stream socket, such as Unix domain ones.
      if ((domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM && !listening) ++count;
    }
    closedir(dir);
  }
  return count;
}

// GoogleTest builds a new fixture for each test, so every test begins with a closed link and its
// own socket baseline. The usual course is to script a peer, connect through ConnectTo, run one or
// more operations, and then either Leave or call ExpectClosed before comparing the bytes the peer
// received.
class LinkTest : public testing::Test {
 protected:
  // The exchange limit is not named here and takes the default its struct gives it. Tests that
  // depend on that limit set all three values themselves.
  LinkTest() { link.SetLimits({.connectMs = kTestTimeoutMs, .replyMs = kTestTimeoutMs}); }

  // The ASSERT in here ends only this helper, not the test that called it. After a failed
  // connection the test goes on with a closed link, so the first failure reported is the one to
  // look at.
  void ConnectTo(ScriptedPeer& peer) {
    ASSERT_EQ(link.Connect("127.0.0.1", peer.Port()), ConnectOutcome::Connected);
  }

  // The link counts as closed and has closed its socket: the peer (when
  // there is one) sees every connection end, and then no connection socket
  // is left in the process but the `ownSockets` the test holds itself.
  void ExpectClosed(ScriptedPeer* peer = nullptr, int ownSockets = 0) {
    EXPECT_FALSE(link.IsConnected());
    // The peer lives in this same process, so its ends of the connections are in the count as
    // well. Waiting for each accepted connection to finish comes first; a count taken earlier
    // could still include an end the peer was about to close.
    for (size_t i = 0; peer && i < peer->Accepted(); ++i) EXPECT_TRUE(peer->WaitDone(i));
    EXPECT_EQ(ConnectionSockets(), m_socketsBefore + ownSockets);
  }

  // Declared before the link, so it is initialised first and counts only what the process held
  // before the test began. Comparing against this baseline means that sockets inherited from
  // whatever started the test program do not matter.
  const int m_socketsBefore = ConnectionSockets();
  CControlLink link;
};

// A port on 127.0.0.1 where nothing listens.
int DeadPort() {
  // The zeroed port makes bind choose a free one and getsockname reads back which. The socket
  // never listens, and it is closed before the number is returned, so a connection to that port is
  // refused at once.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A file of `size` bytes of a varying pattern, removed at the end.
class TempFile {
 public:
  explicit TempFile(size_t size) {
    static int counter = 0;
    // The process id keeps test programs running side by side apart, and the counter does the same
    // for several files within one program.
    m_path = std::filesystem::temp_directory_path() /
             ("link_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter));
    m_content.resize(size);
    // The value rises by 7 per byte and by one more every thousand bytes, cut to eight bits: index
    // 1 gives 7, and index 1000 gives 7001, which is kept as 89. The first two 1000-byte pieces
    // therefore begin differently, and pieces sent twice or in the wrong order show up when the
    // content is compared.
    for (size_t i = 0; i < size; ++i) m_content[i] = static_cast<char>(i * 7 + i / 1000);
    std::FILE* f = std::fopen(m_path.c_str(), "wb");
    std::fwrite(m_content.data(), 1, m_content.size(), f);
    std::fclose(f);
  }
  ~TempFile() { std::filesystem::remove(m_path); }
  // The destructor removes the file, so a copy going out of scope would delete it under the object
  // that is still using it.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& Content() const { return m_content; }
  const std::filesystem::path& Path() const { return m_path; }
  // Opens it for reading; `fd` receives its descriptor, to check it gets closed.
  UploadFilePtr Open(int& fd) const {
    // The returned pointer owns the stream, while fd is only a note of its number, taken before
    // ownership passes on. The caller must not close fd. When the file can't be opened fd is -1,
    // which IsOpenDescriptor reports as not open.
    UploadFilePtr f(std::fopen(m_path.c_str(), "rb"));
    fd = f ? fileno(f.get()) : -1;
    return f;
  }

 private:
  std::filesystem::path m_path;
  std::string m_content;
};

// F_GETFD reads the descriptor's flags and changes nothing; it fails once the number is closed.
// The system hands closed numbers out again, so the check belongs right after the operation that
// should have closed the file.
bool IsOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

// ------------------------------------------------------------------- Connect

TEST_F(LinkTest, GreetingAcceptedOpensTheLinkAndLeaveSaysGoodbye) {
  ScriptedPeer peer({Greeted()});
  EXPECT_EQ(link.Connect("127.0.0.1", peer.Port()), ConnectOutcome::Connected);
  EXPECT_TRUE(link.IsConnected());
  EXPECT_EQ(ConnectionSockets(), m_socketsBefore + 2);  // the link's end and the peer's
  EXPECT_EQ(link.Port(), peer.Port());
  // Leave returns true because there was an open link to close; the second call below finds none
  // and returns false without sending anything.
  EXPECT_TRUE(link.Leave());
  ExpectClosed(&peer);
  EXPECT_EQ(peer.Received(), kHello + kBye);
  EXPECT_FALSE(link.Leave());  // nothing open: nothing happens
}

// The other tests pass a numeric address, which needs no name service. This one passes only if a
// looked-up name leads to the loopback address the peer listens on.
TEST_F(LinkTest, HostNameIsResolved) {
  ScriptedPeer peer({Greeted()});
  EXPECT_EQ(link.Connect("localhost", peer.Port()), ConnectOutcome::Connected);
}

TEST_F(LinkTest, DestroyingAnOpenLinkClosesItWithoutGoodbye) {
  ScriptedPeer peer({Greeted()});
  {
    // A second link in a block of its own, so that its destructor has run before the received
    // bytes are compared. The fixture's link stays unused here.
    CControlLink other;
    ASSERT_EQ(other.Connect("127.0.0.1", peer.Port()), ConnectOutcome::Connected);
  }
  EXPECT_EQ(peer.Received(), kHello);
}

// One row of the greeting table. The reply is only the part after the greeting; the test puts the
// Read(4) in front of it.
struct GreetingCase {
  const char* name;
  Script reply;  // what the server does after reading the greeting
  ConnectOutcome expected;
};

// GoogleTest finds this by argument lookup and uses it when it prints a parameter. Without it, the
// raw bytes of the struct would be printed.
void PrintTo(const GreetingCase& c, std::ostream* os) { *os << c.name; }

class GreetingReply : public LinkTest, public testing::WithParamInterface<GreetingCase> {};

TEST_P(GreetingReply, DecidesWhetherTheLinkOpens) {
  const GreetingCase& c = GetParam();
  ScriptedPeer peer({Script().Read(4).Then(c.reply)});
  EXPECT_EQ(link.Connect("127.0.0.1", peer.Port()), c.expected);
  if (c.expected == ConnectOutcome::Connected) {
    EXPECT_TRUE(link.IsConnected());
    link.Leave();
    EXPECT_EQ(peer.Received(), kHello + kBye);
  } else {
    // A greeting that is not accepted must also give the socket back. Outcome, open state and
    // descriptor are checked separately, since a link could report the refusal and still hold its
    // connection.
    ExpectClosed(&peer);
    EXPECT_EQ(peer.Received(), kHello);  // no goodbye: the link never opened
  }
}

// Once the TCP connection stands, anything but a complete "OK" counts as Refused, including a
// hangup, a reset and silence; ConnectionFailed is kept for a connection that never came about.
// The comparison is exact, so "ok" and "KO" are refused too. The names become part of the test
// names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, GreetingReply,
    testing::Values(
        GreetingCase{"Ok", Script().Send("OK"), ConnectOutcome::Connected},
        GreetingCase{"OkByteByByte", Script().Drip("OK", 30), ConnectOutcome::Connected},
        GreetingCase{"No", Script().Send("NO"), ConnectOutcome::Refused},
        GreetingCase{"LowerCase", Script().Send("ok"), ConnectOutcome::Refused},
        GreetingCase{"Reversed", Script().Send("KO"), ConnectOutcome::Refused},
        GreetingCase{"HalfThenClosed", Script().Send("O").Hangup(), ConnectOutcome::Refused},
        GreetingCase{"HalfThenSilent", Script().Send("O"), ConnectOutcome::Refused},
        GreetingCase{"Closed", Script().Hangup(), ConnectOutcome::Refused},
        GreetingCase{"Reset", Script().Reset(), ConnectOutcome::Refused},
        GreetingCase{"Silent", Silence(), ConnectOutcome::Refused}),
    [](const testing::TestParamInfo<GreetingCase>& info) { return info.param.name; });

TEST_F(LinkTest, NoConnectionToBeMade) {
  struct Case {
    const char* name;
    std::string address;
    int port;
  };
  const Case cases[] = {
      {"nothing listens", "127.0.0.1", DeadPort()},
      {"unknown host", "no-such-host.invalid", 1580},
      {"not an address", "300.1.2.3", 1580},
      {"empty address", "", 1580},
      {"port 0", "127.0.0.1", 0},
      {"port above 65535", "127.0.0.1", 65536 + 1580},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same link is used for all the cases, so each failure must also leave it fit for the next
    // attempt.
    EXPECT_EQ(link.Connect(c.address, c.port), ConnectOutcome::ConnectionFailed);
    ExpectClosed();
  }
}

TEST_F(LinkTest, ConnectingIsBoundedInTime) {
  // A listener whose queue is full drops further connection requests.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port lets the system choose one, which getsockname reads back below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  // With a backlog of 0 the queue holds hardly anything, and four unaccepted connections are
  // enough to fill it. Nothing ever calls accept, so the queue stays full for the rest of the
  // test.
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, so connect returns at once. A blocking connect to the full queue would hang
    // the test itself before the link had been tried.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  // Gives the fillers' handshakes time to occupy the queue before the timed attempt starts.
  usleep(50000);
  ConnectOutcome outcome{};
  Millis took = Timed([&] { outcome = link.Connect("127.0.0.1", ntohs(address.sin_port)); });
  EXPECT_EQ(outcome, ConnectOutcome::ConnectionFailed);
  // Only the four fillers are expected beyond the baseline. The listener is not counted, and
  // connections waiting in its queue have no descriptor until they are accepted.
  ExpectClosed(nullptr, 4);  // the fillers
  // At least 180 ms shows that the attempt ended by running into the limit and was not refused
  // straight away; under 1000 ms shows that the limit, not the system's much longer connect
  // timeout, ended it.
  EXPECT_GE(took.count(), kTestTimeoutMs - 20);
  EXPECT_LT(took.count(), 5 * kTestTimeoutMs);
  for (int fd : fillers) close(fd);
  close(listener);
}

TEST_F(LinkTest, NoSocketToBeMade) {
  // Run where no descriptor can be opened: in a child process.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t soft = limit.rlim_cur;
    // A soft limit of 0 refuses every new descriptor but leaves the open ones alone. This happens
    // in the child, so the limits of the test program are untouched.
    limit.rlim_cur = 0;
    setrlimit(RLIMIT_NOFILE, &limit);
    CControlLink alone;
    ConnectOutcome outcome = alone.Connect("127.0.0.1", 1580);
    limit.rlim_cur = soft;  // descriptors again, to look for a socket left open
    setrlimit(RLIMIT_NOFILE, &limit);
    // The child reports through its exit status, as a failed expectation in it would not reach the
    // parent. _exit skips the destructors and exit handlers it inherited, which belong to the
    // parent's run. The baseline still fits, because fork copies both the value and the
    // descriptors it counted.
    _exit(outcome == ConnectOutcome::SocketFailed && !alone.IsConnected() &&
                  ConnectionSockets() == m_socketsBefore
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Tells a child that returned a verdict from one that was killed by a signal, whose exit status
  // would mean nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(LinkTest, ConnectingWhileOpenLeavesTheOldConnectionFirst) {
  // The peer serves one connection after the other: the second greeting can
  // only be answered once the first connection has ended.
  ScriptedPeer peer({Greeted(), Greeted()});
  ConnectTo(peer);
  // If the link greeted the new connection before ending the old one, the peer would not answer,
  // the reply limit would pass and the outcome would be Refused.
  EXPECT_EQ(link.Connect("127.0.0.1", peer.Port()), ConnectOutcome::Connected);
  EXPECT_EQ(peer.Received(0), kHello + kBye);
  EXPECT_TRUE(link.IsConnected());
  link.Leave();
  EXPECT_EQ(peer.Received(1), kHello + kBye);
}

TEST_F(LinkTest, ConnectingWhileOpenToNowhereLeavesTheLinkClosed) {
  ScriptedPeer peer({Greeted()});
  ConnectTo(peer);
  // The old connection is given up before it is known whether the new one will succeed, and there
  // is no falling back to it: the first peer has had its goodbye although the second address never
  // answered.
  EXPECT_EQ(link.Connect("127.0.0.1", DeadPort()), ConnectOutcome::ConnectionFailed);
  ExpectClosed(&peer);
  EXPECT_EQ(peer.Received(0), kHello + kBye);
}

// ------------------------------------------------------------ Closed link

TEST_F(LinkTest, EveryOperationOnAClosedLinkSendsNothing) {
  StatusHandlers handlers;
  bool called = false;
  handlers.current = [&](int32_t) { called = true; };
  TempFile file(10);
  // The second round runs after the link has been opened and left once, which must look just like
  // a link that was never opened.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "never opened" : "after leaving");
    EXPECT_EQ(link.SendCommand(PlayerControl, PlayPause), SendOutcome::NotConnected);
    EXPECT_EQ(link.SwitchSchedule(0), SwitchOutcome::NotConnected);
    EXPECT_EQ(link.SwitchSchedule(3), SwitchOutcome::NotConnected);
    EXPECT_EQ(link.QueryStatus(0, handlers), StatusOutcome::NotConnected);
    EXPECT_EQ(link.ReadText("abc"), ReadTextOutcome::NotConnected);
    // Being closed is decided before the argument is looked at: on an open link the empty text
    // gives Empty instead.
    EXPECT_EQ(link.ReadText(""), ReadTextOutcome::NotConnected);
    int fd = -1;
    EXPECT_EQ(link.UploadFile(file.Open(fd), "a.mp3"), UploadOutcome::NotConnected);
    // The upload takes ownership of the file whatever happens, so the file must be closed even
    // when there is no connection to send it on.
    EXPECT_FALSE(IsOpenDescriptor(fd));
    EXPECT_FALSE(link.Leave());
    EXPECT_FALSE(called);
    // Done at the end of the first round, to bring the link into the state the second one tests.
    if (round == 0) {
      ScriptedPeer peer({Greeted()});
      ConnectTo(peer);
      link.Leave();
      EXPECT_EQ(peer.Received(), kHello + kBye);
    }
  }
}

// ------------------------------------------------------------------ Commands

TEST_F(LinkTest, CommandsGoOutAsThreeBytesAndReadNothing) {
  // Every command goes out as 0x53, the code and one argument byte. An argument of -1 takes the
  // same byte as 255, so the two can't be told apart on the wire.
  struct Case {
    uint8_t code;
    int argument;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {PlayCommonTrack, 0, Bytes({0x53, 2, 0})},
      {PlayCommonTrack, 7, Bytes({0x53, 2, 7})},
      {PlayListTrack, 255, Bytes({0x53, 3, 0xFF})},
      {PlayListTrack, -1, Bytes({0x53, 3, 0xFF})},  // no selection
      {PlayerControl, PlayPause, Bytes({0x53, 4, 1})},
      {PlayerControl, PreviousTrack, Bytes({0x53, 4, 2})},
      {PlayerControl, NextTrack, Bytes({0x53, 4, 3})},
      {PlayerControl, StopPlayback, Bytes({0x53, 4, 4})},
      {PlayerControl, VolumeUp, Bytes({0x53, 4, 5})},
      {PlayerControl, VolumeDown, Bytes({0x53, 4, 6})},
      {PlayerControl, Mute, Bytes({0x53, 4, 7})},
      {PlayerControl, MaxVolume, Bytes({0x53, 4, 8})},
      {PlaySongListEntry, 4, Bytes({0x53, 5, 4})},
  };
  // The server answers none of them; a reply would be unasked data.
  ScriptedPeer peer({Greeted()});
  ConnectTo(peer);
  std::string expected = kHello;
  for (const Case& c : cases) {
    Millis took =
        Timed([&] { EXPECT_EQ(link.SendCommand(c.code, c.argument), SendOutcome::Sent); });
    // The peer never answers, so a command that waited for a reply would take the full 200 ms;
    // finishing within 100 ms shows that it only sends.
    EXPECT_LT(took.count(), kTestTimeoutMs / 2);
    expected += c.bytes;
  }
  EXPECT_TRUE(link.IsConnected());
  link.Leave();
  EXPECT_EQ(peer.Received(), expected + kBye);
}

// The link decides what an argument is: 0..255 as they are, -1 (no
// selection) as 0xFF; any other value is refused with nothing sent and the
// link left open.
TEST_F(LinkTest, ArgumentsOutsideOneByteAreRefusedAndNothingIsSent) {
  struct Case {
    int argument;
    int byte;  // -1: refused
  };
  // The refused values are chosen so that cutting them to a byte would give a plausible argument:
  // 256 would become 0, 300 would become 44 and 0x10003 would become 3.
  const Case cases[] = {{0, 0},    {1, 1},   {254, 254},    {255, 255},    {-1, 0xFF},   {256, -1},
                        {300, -1}, {-2, -1}, {INT_MAX, -1}, {INT_MIN, -1}, {0x10003, -1}};
  EXPECT_EQ(CommandArgument(-1), std::optional<uint8_t>(0xFF));
  ScriptedPeer peer({Greeted()});
  ConnectTo(peer);
  std::string expected = kHello;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    SendOutcome sent = link.SendCommand(PlaySongListEntry, c.argument);
    // Switching to -1..2 waits for a reply; the other arguments read none.
    const bool switchReads = c.argument >= -1 && c.argument <= 2;
    // For -1 to 2 the switch is not called at all and Done is filled in, because this peer never
    // replies and the call would time out and close the link. The argument 254 thus adds 53 05 FE
    // 53 01 FE to the expected bytes, while 0 adds only 53 05 00.
    SwitchOutcome switched = switchReads ? SwitchOutcome::Done : link.SwitchSchedule(c.argument);
    if (c.byte < 0) {
      EXPECT_EQ(sent, SendOutcome::BadArgument);
      EXPECT_EQ(switched, SwitchOutcome::BadArgument);
      // Both kinds of refusal must lead to the same line for the user.
      EXPECT_EQ(SendLine(sent), std::string(status_lines::kIndexTooLarge));
      EXPECT_EQ(SwitchLine(c.argument, switched), std::string(status_lines::kIndexTooLarge));
    } else {
      EXPECT_EQ(sent, SendOutcome::Sent);
      EXPECT_EQ(switched, SwitchOutcome::Done);
      expected += Bytes({0x53, 5, c.byte});
      if (!switchReads) expected += Bytes({0x53, 1, c.byte});
    }
    // A refused argument is found before anything is sent, so the stream is still in step and the
    // next case can use the same connection.
    EXPECT_TRUE(link.IsConnected());
  }
  link.Leave();
  EXPECT_EQ(peer.Received(), expected + kBye);
}

// The system's reason for a failure stays on the link for a command line to
// show; a success leaves none.
TEST_F(LinkTest, TheSystemsReasonForAFailureIsKept) {
  EXPECT_EQ(link.Connect("127.0.0.1", DeadPort()), ConnectOutcome::ConnectionFailed);
  EXPECT_EQ(link.LastSystemError(), ECONNREFUSED);
  EXPECT_FALSE(link.LastErrorText().empty());

  EXPECT_EQ(link.Connect("no-such-host.invalid", 1580), ConnectOutcome::ConnectionFailed);
  // A failed lookup has its own kind of error rather than a plain errno, so the text is checked
  // for the host that was asked for.
  EXPECT_NE(link.LastErrorText().find("no-such-host.invalid"), std::string::npos);

  // The first connection takes the three query bytes and stays silent; the second hangs up right
  // after its greeting. The timeout on the first closes the link, which lets the peer go on to the
  // second.
  ScriptedPeer peer({Greeted().Read(3), Greeted().Hangup()});
  ConnectTo(peer);
  EXPECT_EQ(link.LastSystemError(), 0);
  EXPECT_EQ(link.LastErrorText(), "");
  EXPECT_EQ(link.QueryStatus(0, {}), StatusOutcome::TimedOut);  // silent: runs out
  EXPECT_EQ(link.LastSystemError(), ETIMEDOUT);
  EXPECT_FALSE(link.LastErrorText().empty());

  ConnectTo(peer);
  // Index 1 is the second connection. Once the peer has closed it, the short sleep lets the close
  // reach the link's socket before the command looks for it.
  ASSERT_TRUE(peer.WaitDone(1));
  usleep(10000);
  EXPECT_EQ(link.SendCommand(PlayerControl, Mute), SendOutcome::ConnectionLost);
  // An orderly close sets no errno, so the link has a sentence of its own for it.
  EXPECT_EQ(link.LastErrorText(), "the server closed the connection");
  EXPECT_EQ(link.SendCommand(PlayerControl, Mute), SendOutcome::NotConnected);
  // Each operation starts with a clean slate: the reason for the earlier loss does not linger when
  // the next call merely finds the link closed.
  EXPECT_EQ(link.LastErrorText(), "");
}

// A message that follows one without a reply goes out at once instead of
// waiting for the acknowledgement of the first (about 40 ms each on Linux
// when the socket holds small writes back).
TEST_F(LinkTest, SmallMessagesAreNotHeldBack) {
  constexpr int kRounds = 20;
  Script script = Greeted();
  // Each round has the server read a command, which it doesn't answer, and a query, which it
  // answers with -1 and a text length of 0. The client therefore makes two small writes with no
  // read between them, the pattern in which a held-back second write would show.
  for (int i = 0; i < kRounds; ++i) script.Read(3).Read(3).Send(Le32(-1) + Le32(0));
  ScriptedPeer peer({script});
  ConnectTo(peer);
  Millis took = Timed([&] {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_EQ(link.SendCommand(PlayerControl, Mute), SendOutcome::Sent);
      ASSERT_EQ(link.QueryStatus(0, {}), StatusOutcome::Done);
    }
  });
  // Twenty rounds held back 40 ms each would take 800 ms; the bound is half of that, 400 ms.
  EXPECT_LT(took.count(), kRounds * 40 / 2);
}

TEST_F(LinkTest, UnaskedDataIsLeftWhereItIs) {
  // The server sends two bytes nobody asked for, right after its "OK".
  ScriptedPeer peer({Script().Read(4).Send("OKZZ").Read(3).Read(3)});
  ConnectTo(peer);
  usleep(20000);
  // The check for a vanished server has to tell waiting data from an end of stream, and it must
  // not consume that data. Had the command swallowed the two bytes, the switch below would find no
  // reply and time out instead of returning Other.
  EXPECT_EQ(link.SendCommand(PlayerControl, Mute), SendOutcome::Sent);
  // They are still there for the next reply to read.
  EXPECT_EQ(link.SwitchSchedule(0), SwitchOutcome::Other);
  EXPECT_TRUE(link.IsConnected());
}

// ----------------------------------------------------------- SwitchSchedule

struct SwitchCase {
  // The index is what the caller passes and the argument is the byte expected on the wire; they
  // differ only for -1, which goes out as 0xFF.
  const char* name;
  int index;
  int argument;  // the byte that goes out
  Script reply;  // after the packet was read
  SwitchOutcome expected;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class SwitchReply : public LinkTest, public testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchReply, GivesItsOutcome) {
  const SwitchCase& c = GetParam();
  ScriptedPeer peer({Greeted().Read(3).Then(c.reply)});
  ConnectTo(peer);
  EXPECT_EQ(link.SwitchSchedule(c.index), c.expected);
  std::string packet = kHello + Bytes({0x53, 1, c.argument});
  // A lost or timed-out reply leaves the position in the stream unknown, so the link closes itself
  // without a goodbye. Any two bytes that did arrive, even unknown ones, form a complete reply and
  // leave the link open.
  if (c.expected == SwitchOutcome::ConnectionLost || c.expected == SwitchOutcome::TimedOut) {
    ExpectClosed(&peer);
    EXPECT_EQ(peer.Received(), packet);
  } else {
    EXPECT_TRUE(link.IsConnected());
    link.Leave();
    EXPECT_EQ(peer.Received(), packet + kBye);
  }
}

// Indexes -1 to 2 wait for a two-byte reply, while 3 and 4 read none, which is why silence means
// Done for those two and TimedOut for the rest. Half a reply is never judged on its own: "E"
// followed by silence is a timeout and "O" followed by a close is a lost connection.
INSTANTIATE_TEST_SUITE_P(
    Table, SwitchReply,
    testing::Values(
        SwitchCase{"SunnyOk", 0, 0, Script().Send("OK"), SwitchOutcome::Done},
        SwitchCase{"RainyOk", 1, 1, Script().Send("OK"), SwitchOutcome::Done},
        SwitchCase{"TemporaryOk", 2, 2, Script().Send("OK"), SwitchOutcome::Done},
        SwitchCase{"SunnyEmpty", 0, 0, Script().Send("E1"), SwitchOutcome::ScheduleEmpty},
        SwitchCase{"RainyFailed", 1, 1, Script().Send("E2"), SwitchOutcome::Failed},
        SwitchCase{"Unknown", 2, 2, Script().Send("XY"), SwitchOutcome::Other},
        SwitchCase{"LowerCaseOk", 0, 0, Script().Send("ok"), SwitchOutcome::Other},
        SwitchCase{"E3", 0, 0, Script().Send("E3"), SwitchOutcome::Other},
        SwitchCase{"OkByteByByte", 1, 1, Script().Drip("OK", 40), SwitchOutcome::Done},
        SwitchCase{"StopReadsNothing", 3, 3, Silence(), SwitchOutcome::Done},
        SwitchCase{"StartReadsNothing", 4, 4, Silence(), SwitchOutcome::Done},
        // No selection goes out as 0xFF, and its reply is read like any other.
        SwitchCase{"NoSelectionOk", -1, 0xFF, Script().Send("OK"), SwitchOutcome::Done},
        SwitchCase{"NoSelectionEmpty", -1, 0xFF, Script().Send("E1"), SwitchOutcome::ScheduleEmpty},
        SwitchCase{"NoSelectionSilent", -1, 0xFF, Silence(), SwitchOutcome::TimedOut},
        SwitchCase{"HalfThenClosed", 0, 0, Script().Send("O").Hangup(),
                   SwitchOutcome::ConnectionLost},
        SwitchCase{"Closed", 0, 0, Script().Hangup(), SwitchOutcome::ConnectionLost},
        SwitchCase{"Reset", 1, 1, Script().Reset(), SwitchOutcome::ConnectionLost},
        SwitchCase{"Silent", 2, 2, Silence(), SwitchOutcome::TimedOut},
        SwitchCase{"HalfThenSilent", 2, 2, Script().Send("E"), SwitchOutcome::TimedOut}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

TEST_F(LinkTest, SwitchesWithoutReplyDoNotWaitAndLeaveTheStreamInStep) {
  // The reply to no selection is read with it, so the next switch gets its own.
  ScriptedPeer peer({Greeted().Read(6).Read(3).Send("OK").Read(3).Send("E1")});
  ConnectTo(peer);
  // The peer reads both three-byte messages in one go and answers neither, so waiting even once
  // would take the time past the bound of 100 ms.
  Millis took = Timed([&] {
    EXPECT_EQ(link.SwitchSchedule(3), SwitchOutcome::Done);
    EXPECT_EQ(link.SwitchSchedule(4), SwitchOutcome::Done);
  });
  EXPECT_LT(took.count(), kTestTimeoutMs / 2);
  EXPECT_EQ(link.SwitchSchedule(-1), SwitchOutcome::Done);
  // Had the switch to -1 left its "OK" unread, this call would pick it up and return Done.
  EXPECT_EQ(link.SwitchSchedule(0), SwitchOutcome::ScheduleEmpty);
  link.Leave();
  EXPECT_EQ(peer.Received(),
            kHello + Bytes({0x53, 1, 3, 0x53, 1, 4, 0x53, 1, 0xFF}) + Bytes({0x53, 1, 0}) + kBye);
}

// ---------------------------------------------------------------- Status

// Records what QueryStatus hands out, in order.
struct StatusLog {
  std::vector<std::string> events;
  // The handlers point back at this object, so the log must stay where it is until the query has
  // returned. Each one copies the text it is given, so the events do not depend on how long the
  // views stay valid.
  StatusHandlers Handlers() {
    StatusHandlers h;
    h.current = [this](int32_t v) { events.push_back("current " + std::to_string(v)); };
    h.readyText = [this](std::string_view t) { events.push_back("text " + std::string(t)); };
    h.entriesBegin = [this](int32_t n) { events.push_back("begin " + std::to_string(n)); };
    // Entries come in runs of one or more. Flattening them keeps the expected events independent
    // of how the link happened to divide the list.
    h.entries = [this](std::span<const std::string_view> run) {
      for (std::string_view e : run) events.push_back("entry " + std::string(e));
    };
    return h;
  }
};

using Events = std::vector<std::string>;

// A switch answered "E2", to show the stream is still in step after a reply.
const Script kInStep = Script().Read(3).Send("E2");

struct StatusCase {
  const char* name;
  int count;          // entries the client holds
  // The byte 0x47 and the low 16 bits of the count, low byte first. A count of 300 is 0x012C and
  // goes out as 2C 01; 65541 wraps to 05 00 and -1 becomes FF FF.
  std::string query;  // the StatusQuery bytes
  Script reply;       // after the query was read
  StatusOutcome expected;
  Events events;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusReply : public LinkTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusReply, IsReadFieldByField) {
  const StatusCase& c = GetParam();
  Script script = Greeted().Read(3).Then(c.reply);
  // Only a completed status can be followed by another exchange. In the other cases the link
  // closes itself, and the script ends with the reply.
  if (c.expected == StatusOutcome::Done) script.Then(kInStep);
  ScriptedPeer peer({script});
  ConnectTo(peer);
  StatusLog log;
  EXPECT_EQ(link.QueryStatus(c.count, log.Handlers()), c.expected);
  // Compared for failures as well: fields handed out before the reply broke off are not taken
  // back.
  EXPECT_EQ(log.events, c.events);
  if (c.expected == StatusOutcome::Done) {
    // The switch is answered "E2", which maps to Failed. A status read that stopped too early
    // would leave bytes for the switch to misread, and one that read too far would have eaten its
    // answer, so this outcome shows that exactly the reply was consumed.
    EXPECT_EQ(link.SwitchSchedule(1), SwitchOutcome::Failed);  // nothing left unread
    link.Leave();
    EXPECT_EQ(peer.Received(), kHello + c.query + Bytes({0x53, 1, 1}) + kBye);
  } else {
    // A refused length is treated like a lost connection: without a believable length there is no
    // telling where the next field starts, so the link can't stay in step.
    ExpectClosed(&peer);
    EXPECT_EQ(peer.Received(), kHello + c.query);
  }
}

const std::string kQuery0 = Bytes({0x47, 0, 0});
// "晴天" and "雨天" in code page 936.
const std::string kSunny = "\xC7\xE7\xCC\xEC";
const std::string kRainy = "\xD3\xEA\xCC\xEC";
// 130 double-byte characters: 260 bytes.
std::string Wide130() {
  std::string s;
  // Entries are cut to at most 259 bytes, and a cut must not split a character. This text would be
  // cut after 129 characters, 258 bytes, since byte 259 is the first half of the next one. With
  // one single-byte letter in front, the same 258 bytes end exactly at 259.
  for (int i = 0; i < 130; ++i) s += "\xC7\xE7";
  return s;
}

// A reply is a 32-bit current value, then either a length-prefixed text when that value is -1, or
// a count and that many length-prefixed entries. A count or text length of zero or less ends the
// reply normally, and so does an entry length of zero, however many entries were announced. A
// negative entry length, or any length or count above its limit, is a BadReply, and entriesBegin
// is not called for such a count.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusReply,
    testing::Values(
        StatusCase{"ReadyText",
                   0,
                   kQuery0,
                   Script().Send(Le32(-1) + Field(Nul("abcde"))),
                   StatusOutcome::Done,
                   {"current -1", "text abcde"}},
        StatusCase{"ReadyTextEmpty",
                   3,
                   Bytes({0x47, 3, 0}),
                   Script().Send(Le32(-1) + Le32(0)),
                   StatusOutcome::Done,
                   {"current -1"}},
        StatusCase{"ReadyTextNegativeLength",
                   0,
                   kQuery0,
                   Script().Send(Le32(-1) + Le32(-5)),
                   StatusOutcome::Done,
                   {"current -1"}},
        StatusCase{"NoEntries",
                   300,
                   Bytes({0x47, 0x2C, 0x01}),
                   Script().Send(Le32(2) + Le32(0)),
                   StatusOutcome::Done,
                   {"current 2"}},
        StatusCase{"NegativeEntryCount",
                   65536 + 5,
                   Bytes({0x47, 5, 0}),
                   Script().Send(Le32(0) + Le32(-3)),
                   StatusOutcome::Done,
                   {"current 0"}},
        StatusCase{"Entries",
                   -1,
                   Bytes({0x47, 0xFF, 0xFF}),
                   Script().Send(Le32(1) + Le32(3) + Field(Nul(kSunny)) + Field(Nul(kRainy)) +
                                 Field(Nul("b"))),
                   StatusOutcome::Done,
                   {"current 1", "begin 3", "entry " + kSunny, "entry " + kRainy, "entry b"}},
        StatusCase{"ZeroLengthEndsTheList",
                   0,
                   kQuery0,
                   Script().Send(Le32(0) + Le32(5) + Field(Nul("a")) + Field(Nul("b")) + Le32(0)),
                   StatusOutcome::Done,
                   {"current 0", "begin 5", "entry a", "entry b"}},
        StatusCase{"OnlyMinusOneIsSpecial",
                   0,
                   kQuery0,
                   Script().Send(Le32(-2) + Le32(1) + Field(Nul("x"))),
                   StatusOutcome::Done,
                   {"current -2", "begin 1", "entry x"}},
        StatusCase{"EntryWithoutNul",
                   0,
                   kQuery0,
                   Script().Send(Le32(0) + Le32(1) + Field("abc")),
                   StatusOutcome::Done,
                   {"current 0", "begin 1", "entry abc"}},
        StatusCase{"EntryEndsAtItsFirstNul",
                   0,
                   kQuery0,
                   Script().Send(Le32(0) + Le32(1) + Field(std::string("ab\0cd\0", 6))),
                   StatusOutcome::Done,
                   {"current 0", "begin 1", "entry ab"}},
        StatusCase{"EntryFillingTheBuffer",
                   0,
                   kQuery0,
                   Script().Send(Le32(0) + Le32(1) + Field(Nul(std::string(259, 'y')))),
                   StatusOutcome::Done,
                   {"current 0", "begin 1", "entry " + std::string(259, 'y')}},
        StatusCase{"EntryOf260WithoutNulIsCut",
                   0,
                   kQuery0,
                   Script().Send(Le32(0) + Le32(1) + Field(std::string(260, 'y'))),
                   StatusOutcome::Done,
                   {"current 0", "begin 1", "entry " + std::string(259, 'y')}},
        StatusCase{"LongEntryIsCutAndTheRestSkipped",
                   0,
                   kQuery0,
                   Script().Send(Le32(0) + Le32(2) + Field(Nul(std::string(300, 'x'))) +
                                 Field(Nul("next"))),
                   StatusOutcome::Done,
                   {"current 0", "begin 2", "entry " + std::string(259, 'x'), "entry next"}},
        StatusCase{"LongEntryBetweenShortOnesKeepsItsPlace",
                   0,
                   kQuery0,
                   Script().Send(Le32(0) + Le32(4) + Field(Nul("a")) + Field(Nul("b")) +
                                 Field(Nul(std::string(300, 'x'))) + Field(Nul("c"))),
                   StatusOutcome::Done,
                   {"current 0", "begin 4", "entry a", "entry b", "entry " + std::string(259, 'x'),
                    "entry c"}},
        StatusCase{
            "CutKeepsWholeCharacters",
            0,
            kQuery0,
            Script().Send(Le32(0) + Le32(2) + Field(Nul(Wide130())) + Field(Nul("a" + Wide130()))),
            StatusOutcome::Done,
            {"current 0", "begin 2", "entry " + Wide130().substr(0, 258),
             "entry a" + Wide130().substr(0, 258)}},
        StatusCase{"LongReadyTextIsCut",
                   0,
                   kQuery0,
                   Script().Send(Le32(-1) + Field(Nul(std::string(1000, 'z')))),
                   StatusOutcome::Done,
                   {"current -1", "text " + std::string(259, 'z')}},
        StatusCase{
            "LargestField",
            0,
            kQuery0,
            Script().Send(Le32(0) + Le32(1) + Field(std::string(kMaxStatusFieldLength, 'q'))),
            StatusOutcome::Done,
            {"current 0", "begin 1", "entry " + std::string(259, 'q')}},
        StatusCase{"LargestEntryCount",
                   0,
                   kQuery0,
                   Script().Send(Le32(0) + Le32(kMaxStatusEntries) + Le32(0)),
                   StatusOutcome::Done,
                   {"current 0", "begin 65535"}},
        // Lengths and counts no server sends: refused, nothing allocated.
        StatusCase{"NegativeEntryLength",
                   0,
                   kQuery0,
                   Script().Send(Le32(0) + Le32(2) + Field(Nul("a")) + Le32(-1)),
                   StatusOutcome::BadReply,
                   {"current 0", "begin 2", "entry a"}},
        StatusCase{"SmallestEntryLength",
                   0,
                   kQuery0,
                   Script().Send(Le32(0) + Le32(1) + Le32(INT32_MIN)),
                   StatusOutcome::BadReply,
                   {"current 0", "begin 1"}},
        StatusCase{"EntryLengthOverLimit",
                   0,
                   kQuery0,
                   Script().Send(Le32(0) + Le32(1) + Le32(kMaxStatusFieldLength + 1)),
                   StatusOutcome::BadReply,
                   {"current 0", "begin 1"}},
        StatusCase{"HugeEntryLength",
                   0,
                   kQuery0,
                   Script().Send(Le32(0) + Le32(1) + Le32(INT32_MAX)),
                   StatusOutcome::BadReply,
                   {"current 0", "begin 1"}},
        StatusCase{"HugeReadyTextLength",
                   0,
                   kQuery0,
                   Script().Send(Le32(-1) + Le32(INT32_MAX)),
                   StatusOutcome::BadReply,
                   {"current -1"}},
        StatusCase{"EntryCountOverLimit",
                   0,
                   kQuery0,
                   Script().Send(Le32(0) + Le32(kMaxStatusEntries + 1)),
                   StatusOutcome::BadReply,
                   {"current 0"}},
        StatusCase{"HugeEntryCount",
                   0,
                   kQuery0,
                   Script().Send(Le32(0) + Le32(INT32_MAX)),
                   StatusOutcome::BadReply,
                   {"current 0"}},
        // The server goes away in the middle: what was handed out stays.
        StatusCase{"ClosedBeforeCurrent",
                   0,
                   kQuery0,
                   Script().Hangup(),
                   StatusOutcome::ConnectionLost,
                   {}},
        StatusCase{"ClosedInsideCurrent",
                   0,
                   kQuery0,
                   Script().Send("\x01\x00").Hangup(),
                   StatusOutcome::ConnectionLost,
                   {}},
        StatusCase{"ClosedAfterTwoOfFive",
                   0,
                   kQuery0,
                   Script().Send(Le32(0) + Le32(5) + Field(Nul("a")) + Field(Nul("b"))).Hangup(),
                   StatusOutcome::ConnectionLost,
                   {"current 0", "begin 5", "entry a", "entry b"}},
        StatusCase{"ClosedInsideEntry",
                   0,
                   kQuery0,
                   Script().Send(Le32(0) + Le32(1) + Le32(10) + "abc").Hangup(),
                   StatusOutcome::ConnectionLost,
                   {"current 0", "begin 1"}},
        StatusCase{"ClosedInsideLength",
                   0,
                   kQuery0,
                   Script().Send(Le32(-1) + "\x05").Hangup(),
                   StatusOutcome::ConnectionLost,
                   {"current -1"}},
        StatusCase{"ResetInsideReply",
                   0,
                   kQuery0,
                   Script().Send(Le32(3)).Pause(20).Reset(),
                   StatusOutcome::ConnectionLost,
                   {"current 3"}},
        StatusCase{"SilentAfterCurrent",
                   0,
                   kQuery0,
                   Script().Send(Le32(3)),
                   StatusOutcome::TimedOut,
                   {"current 3"}},
        StatusCase{"SilentInsideText",
                   0,
                   kQuery0,
                   Script().Send(Le32(-1) + Le32(10) + "abc"),
                   StatusOutcome::TimedOut,
                   {"current -1"}}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

TEST_F(LinkTest, StatusReplyArrivingByteByByteIsGathered) {
  // The reply is 23 bytes, so at 2 ms a byte it takes about 46 ms, well inside the 200 ms limit.
  // The length prefixes arrive in parts too, so they have to be gathered like the text.
  std::string reply = Le32(4) + Le32(2) + Field(Nul(kSunny)) + Field(Nul("x"));
  ScriptedPeer peer({Greeted().Read(3).Drip(reply, 2)});
  ConnectTo(peer);
  StatusLog log;
  EXPECT_EQ(link.QueryStatus(0, log.Handlers()), StatusOutcome::Done);
  EXPECT_EQ(log.events, (Events{"current 4", "begin 2", "entry " + kSunny, "entry x"}));
}

// A list far longer than the link's first input buffer, with the next
// exchange's reply already behind it in the socket: every entry is handed
// out, and the bytes after the reply stay for the next exchange, also once
// the buffer has grown to the list's size.
TEST_F(LinkTest, LongListTakesOnlyItsOwnBytes) {
  std::string reply = Le32(7) + Le32(3000);
  Events expected{"current 7", "begin 3000"};
  for (int i = 0; i < 3000; ++i) {
    const std::string entry = "entry number " + std::to_string(i);
    // The index makes each entry distinct, so an entry lost, repeated or moved at a buffer
    // boundary shows. The whole reply comes to about 65,000 bytes.
    reply += Field(Nul(entry));
    expected.push_back("entry " + entry);
  }
  ScriptedPeer peer({Greeted().Read(3).Send(reply + "E2").Read(3).Read(3).Send(reply + "E1")});
  ConnectTo(peer);
  // The second round runs with the buffer the first one left behind, where there is more room to
  // read past the end of the list. The two switch replies differ, so each round must find its own.
  for (SwitchOutcome next : {SwitchOutcome::Failed, SwitchOutcome::ScheduleEmpty}) {
    StatusLog log;
    EXPECT_EQ(link.QueryStatus(0, log.Handlers()), StatusOutcome::Done);
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(link.SwitchSchedule(1), next);
  }
}

TEST_F(LinkTest, AFieldMustArriveWithinTheLimitAsAWhole) {
  // Each byte comes in time, but the 100-byte text takes a second in all.
  std::string reply = Le32(-1) + Le32(100);
  ScriptedPeer peer({Greeted().Read(3).Send(reply).Drip(std::string(100, 't'), 10)});
  ConnectTo(peer);
  StatusLog log;
  StatusOutcome outcome{};
  Millis took = Timed([&] { outcome = link.QueryStatus(0, log.Handlers()); });
  EXPECT_EQ(outcome, StatusOutcome::TimedOut);
  // The 100 bytes at 10 ms each would need a full second. Ending below 800 ms shows that the limit
  // runs for the field as a whole and does not start again with each byte.
  EXPECT_LT(took.count(), 800);
  ExpectClosed(&peer);
}

TEST_F(LinkTest, StatusHandlersMayBeLeftOut) {
  ScriptedPeer peer({Greeted()
                         .Read(3)
                         .Send(Le32(0) + Le32(1) + Field(Nul("a")))
                         .Read(3)
                         .Send(Le32(-1) + Field(Nul("b")))});
  ConnectTo(peer);
  // One reply is a list and the other a ready text, so between them the two queries reach all four
  // handlers. A handler left out must not mean a field left unread, or the second query would
  // start inside the first reply.
  EXPECT_EQ(link.QueryStatus(0, {}), StatusOutcome::Done);
  EXPECT_EQ(link.QueryStatus(0, {}), StatusOutcome::Done);
}

// -------------------------------------------------------------- ReadText

TEST_F(LinkTest, ReadTextSendsTheTextWithItsNul) {
  struct Case {
    const char* name;
    std::string text;
    ReadTextOutcome expected;
    std::string bytes;  // what goes out
  };
  // The limit counts the closing NUL, and the length field is 16 bits, low byte first. The longest
  // text plus its NUL gives FF FF, and one letter more no longer fits. A text of 300 letters goes
  // out with length 301, which is 2D 01.
  const std::string longest(kMaxReadTextBytes - 1, 'x');
  const std::string tooLong(kMaxReadTextBytes, 'x');
  const std::string three(300, 'w');
  const Case cases[] = {
      {"three letters", "abc", ReadTextOutcome::Sent, Bytes({0x59, 4, 0}) + Nul("abc")},
      {"code page 936", kSunny, ReadTextOutcome::Sent, Bytes({0x59, 5, 0}) + Nul(kSunny)},
      {"two length bytes", three, ReadTextOutcome::Sent, Bytes({0x59, 0x2D, 0x01}) + Nul(three)},
      {"longest", longest, ReadTextOutcome::Sent, Bytes({0x59, 0xFF, 0xFF}) + Nul(longest)},
      {"empty", "", ReadTextOutcome::Empty, ""},
      {"too long", tooLong, ReadTextOutcome::TooLong, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer({Greeted()});
    ConnectTo(peer);
    EXPECT_EQ(link.ReadText(c.text), c.expected);
    // An empty or overlong text is turned down before anything is sent, so the link stays open in
    // these cases as well; only the greeting and the goodbye reach the peer.
    EXPECT_TRUE(link.IsConnected());
    link.Leave();
    std::string received = peer.Received();
    // Size and content are compared separately, with EXPECT_TRUE for the content, so that a
    // mismatch in a 64 KB message does not print both strings.
    EXPECT_EQ(received.size(), (kHello + c.bytes + kBye).size());
    EXPECT_TRUE(received == kHello + c.bytes + kBye);
  }
}

// ------------------------------------------------------------ UploadFile

struct Progress {
  uint64_t sent;
  uint64_t total;
  bool operator==(const Progress&) const = default;
};

TEST_F(LinkTest, UploadSendsNameLengthAndContentInPieces) {
  struct Case {
    size_t size;
    std::string name;
    std::vector<Progress> progress;
  };
  const std::string recording = "\xC2\xBC\xD2\xF4.mp3";  // "录音.mp3"
  // Content goes out in pieces of 1000 bytes, and progress is reported only while more is still to
  // come. 1000 bytes are a single piece with no report, 1001 bytes give one report, and 3000 bytes
  // give reports at 1000 and 2000 but none at the end.
  const Case cases[] = {
      {0, "a.mp3", {}},
      {1, "a.mp3", {}},
      {999, "b.wav", {}},
      {1000, "b.wav", {}},
      {1001, "c", {{1000, 1001}}},
      {2500, "a.mp3", {{1000, 2500}, {2000, 2500}}},
      {3000, recording, {{1000, 3000}, {2000, 3000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes");
    TempFile file(c.size);
    std::string head = UploadHead(c.name);
    ScriptedPeer peer({Greeted().Read(head.size()).Send("K")});
    ConnectTo(peer);
    std::vector<uint32_t> accepted;
    std::vector<Progress> progress;
    UploadHandlers handlers;
    // Called once with the size, after the server's "K". An empty file gets the call as well,
    // since its length of 0 still goes out.
    handlers.accepted = [&](uint32_t n) { accepted.push_back(n); };
    handlers.progress = [&](uint64_t s, uint64_t t) { progress.push_back({s, t}); };
    int fd = -1;
    EXPECT_EQ(link.UploadFile(file.Open(fd), c.name, handlers), UploadOutcome::Done);
    EXPECT_FALSE(IsOpenDescriptor(fd));
    EXPECT_EQ(accepted, std::vector<uint32_t>{static_cast<uint32_t>(c.size)});
    EXPECT_EQ(progress, c.progress);
    EXPECT_TRUE(link.IsConnected());
    link.Leave();
    // The length follows only after the server has answered the head with "K"; the content comes
    // directly behind it with no marks between the pieces.
    std::string expected =
        kHello + head + Le32(static_cast<int64_t>(c.size)) + file.Content() + kBye;
    std::string received = peer.Received();
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
  }
  // A name of five bytes goes out with length 6.
  EXPECT_EQ(UploadHead("a.mp3").substr(3, 4), Bytes({6, 0, 0, 0}));
}

// Content that is no file (a body arriving over a network) goes out the same
// way, asked for one piece at a time; a source that runs dry after the length
// went out closes the link, since the server would wait for the rest.
TEST_F(LinkTest, UploadFromASourceAsksForOnePieceAtATime) {
  struct Case {
    const char* name;
    size_t size;
    // Counts from zero, so 1 makes the second request fail.
    int failAtCall;  // the source's call that fails (-1: none)
    std::vector<size_t> asked;
    UploadOutcome expected;
  };
  const Case cases[] = {
      {"whole", 2500, -1, {1000, 1000, 500}, UploadOutcome::Done},
      {"empty", 0, -1, {}, UploadOutcome::Done},
      {"dry at the second piece", 2500, 1, {1000, 1000}, UploadOutcome::ReadFailed},
      {"dry at the last piece", 2500, 2, {1000, 1000, 500}, UploadOutcome::ReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string head = UploadHead("a.mp3");
    ScriptedPeer peer({Greeted().Read(head.size()).Send("K")});
    ConnectTo(peer);
    std::vector<size_t> asked;
    std::string content;
    // The source must fill exactly the number of bytes asked for and return true; false means that
    // no more will come. The sizes it is asked for are recorded so that the division into pieces
    // can be checked.
    auto source = [&](char* buffer, size_t size) {
      asked.push_back(size);
      // Returns before content grows, so content holds only the pieces really delivered. When the
      // second call fails the peer has the length 2500 but just 1000 bytes of content.
      if (static_cast<int>(asked.size()) - 1 == c.failAtCall) return false;
      // content grows only after the loop, so a whole piece is filled with one letter: the first
      // with 'a', the second with 'm' (1000 % 26 is 12) and the third with 'y' (2000 % 26 is 24).
      for (size_t i = 0; i < size; ++i) buffer[i] = static_cast<char>('a' + content.size() % 26);
      content.append(buffer, size);
      return true;
    };
    EXPECT_EQ(link.UploadFrom(c.size, "a.mp3", source), c.expected);
    EXPECT_EQ(asked, c.asked);
    std::string expected = kHello + head + Le32(static_cast<int64_t>(c.size)) + content;
    if (c.expected == UploadOutcome::Done) {
      link.Leave();
      expected += kBye;
    } else {
      ExpectClosed(&peer);
    }
    std::string received = peer.Received();
    EXPECT_TRUE(received == expected) << received.size() << " bytes, expected " << expected.size();
  }
}

TEST_F(LinkTest, UploadReplyOtherThanGoOnSendsNothingMore) {
  struct Case {
    const char* name;
    Script reply;
    UploadOutcome expected;
  };
  // Only a capital "K" lets the content go out. "E" is a refusal, and any other byte, even "k" or
  // a NUL, is reported as OtherReply.
  const Case cases[] = {
      {"refused", Script().Send("E"), UploadOutcome::Refused},
      {"other byte", Script().Send("k"), UploadOutcome::OtherReply},
      {"nul byte", Script().Send(std::string(1, '\0')), UploadOutcome::OtherReply},
      {"closed", Script().Hangup(), UploadOutcome::ConnectionLost},
      {"reset", Script().Reset(), UploadOutcome::ConnectionLost},
      {"silent", Silence(), UploadOutcome::TimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(2500);
    std::string head = UploadHead("a.mp3");
    ScriptedPeer peer({Greeted().Read(head.size()).Then(c.reply)});
    ConnectTo(peer);
    bool accepted = false;
    UploadHandlers handlers;
    handlers.accepted = [&](uint32_t) { accepted = true; };
    int fd = -1;
    EXPECT_EQ(link.UploadFile(file.Open(fd), "a.mp3", handlers), c.expected);
    EXPECT_FALSE(IsOpenDescriptor(fd));
    EXPECT_FALSE(accepted);
    // A refusal or an unknown byte comes before the length has been sent, so the server is not
    // waiting for content and the link stays usable. Without any reply the link can only be
    // closed.
    if (c.expected == UploadOutcome::ConnectionLost || c.expected == UploadOutcome::TimedOut) {
      ExpectClosed(&peer);
      EXPECT_EQ(peer.Received(), kHello + head);
    } else {
      EXPECT_TRUE(link.IsConnected());
      link.Leave();
      EXPECT_EQ(peer.Received(), kHello + head + kBye);
    }
  }
}

TEST_F(LinkTest, UploadOfFourGigabytesIsRefusedBeforeAnythingIsSent) {
  TempFile file(0);
  // Extends the empty file to 4294967296 bytes without writing them, so on common file systems it
  // takes almost no disk space. That is one more than the 32-bit length field can hold; cut to 32
  // bits it would go out as 0.
  ASSERT_EQ(truncate(file.Path().c_str(), int64_t{1} << 32), 0);
  ScriptedPeer peer({Greeted()});
  ConnectTo(peer);
  int fd = -1;
  EXPECT_EQ(link.UploadFile(file.Open(fd), "big.wav"), UploadOutcome::TooLarge);
  EXPECT_FALSE(IsOpenDescriptor(fd));
  EXPECT_TRUE(link.IsConnected());
  link.Leave();
  EXPECT_EQ(peer.Received(), kHello + kBye);
}

TEST_F(LinkTest, UploadOfAFileThatShrinksClosesTheLink) {
  struct Case {
    off_t shrinkTo;
    size_t contentSent;
  };
  // A piece is sent only once it has been read in full. With 500 bytes left not even the first
  // piece is complete, with 1500 only the first goes out, and with 2400 the first two do; the 400
  // bytes left over are never sent.
  for (const Case& c : {Case{500, 0}, Case{1500, 1000}, Case{2400, 2000}}) {
    SCOPED_TRACE(c.shrinkTo);
    TempFile file(2500);
    std::string head = UploadHead("a.mp3");
    std::string path = file.Path();
    // The file loses bytes after its size was taken, before 'K' comes.
    ScriptedPeer peer({Greeted()
                           .Read(head.size())
                           .Run([path, &c] { ASSERT_EQ(truncate(path.c_str(), c.shrinkTo), 0); })
                           .Send("K")});
    ConnectTo(peer);
    int fd = -1;
    EXPECT_EQ(link.UploadFile(file.Open(fd), "a.mp3"), UploadOutcome::ReadFailed);
    EXPECT_FALSE(IsOpenDescriptor(fd));
    ExpectClosed(&peer);
    // The length announced is still the 2500 taken before the file shrank. The server would go on
    // waiting for the rest, so closing the connection is the only way to end the upload.
    EXPECT_EQ(peer.Received(),
              kHello + head + Le32(2500) + file.Content().substr(0, c.contentSent));
  }
}

TEST_F(LinkTest, UploadToAServerThatStopsReadingIsBounded) {
  // Eight megabytes are meant to be more than the socket buffers on both sides can take in, so the
  // sender really has to wait once the peer stops reading.
  TempFile file(8 << 20);
  std::string head = UploadHead("a.mp3");
  ScriptedPeer peer({Greeted().Read(head.size()).Send("K").Read(4096).Pause(1500)}, 4096);
  ConnectTo(peer);
  UploadOutcome outcome{};
  int fd = -1;
  Millis took = Timed([&] { outcome = link.UploadFile(file.Open(fd), "a.mp3"); });
  EXPECT_EQ(outcome, UploadOutcome::TimedOut);
  // The peer pauses for 1500 ms, so an upload that ends sooner was stopped by its own limit and
  // not by the peer reading on or closing.
  EXPECT_LT(took.count(), 1500);
  EXPECT_FALSE(IsOpenDescriptor(fd));
  ExpectClosed(&peer);
}

TEST_F(LinkTest, UploadToAServerThatHangsUpMidwayDoesNotKillTheProgram) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    TempFile file(4 << 20);
    std::string head = UploadHead("a.mp3");
    // Reads the four length bytes and three pieces of content, then goes away while most of the 4
    // MB is still to be sent.
    Script script = Greeted().Read(head.size()).Send("K").Read(4 + 3000);
    if (reset)
      script.Reset();
    else
      script.Hangup();
    ScriptedPeer peer({script});
    ConnectTo(peer);
    int fd = -1;
    // Writing to a connection the other side has closed raises SIGPIPE, which by default ends the
    // process. Getting an outcome back at all shows that the link prevents this.
    EXPECT_EQ(link.UploadFile(file.Open(fd), "a.mp3"), UploadOutcome::ConnectionLost);
    EXPECT_FALSE(IsOpenDescriptor(fd));
    ExpectClosed(&peer);
  }
}

// ------------------------------------------------------------------ Mend

// A server that has gone away is noticed before anything is sent: every
// operation reports the lost connection and closes the link.
TEST_F(LinkTest, AServerThatHasClosedIsNoticedByEveryOperation) {
  // Each operation has its own outcome type, so every row reduces its result to whether the loss
  // was reported.
  struct Operation {
    const char* name;
    std::function<bool(CControlLink&)> lost;  // true when it reported the loss
  };
  TempFile file(2500);
  int fd = -1;
  const Operation operations[] = {
      {"command",
       [](CControlLink& l) {
         return l.SendCommand(PlayerControl, Mute) == SendOutcome::ConnectionLost;
       }},
      {"switch 0",
       [](CControlLink& l) { return l.SwitchSchedule(0) == SwitchOutcome::ConnectionLost; }},
      {"switch 3",
       [](CControlLink& l) { return l.SwitchSchedule(3) == SwitchOutcome::ConnectionLost; }},
      {"status",
       [](CControlLink& l) { return l.QueryStatus(0, {}) == StatusOutcome::ConnectionLost; }},
      {"read text",
       [](CControlLink& l) { return l.ReadText("abc") == ReadTextOutcome::ConnectionLost; }},
      {"upload",
       [&](CControlLink& l) {
         return l.UploadFile(file.Open(fd), "a.mp3") == UploadOutcome::ConnectionLost &&
                !IsOpenDescriptor(fd);
       }},
  };
  // An orderly close appears to the link as an end of stream and a reset as an error; both must
  // count as a lost connection. A command and a switch to 3 read no reply, and a first write to a
  // closed peer usually succeeds, so these find the loss only by looking before they send.
  for (bool reset : {false, true}) {
    for (const Operation& op : operations) {
      SCOPED_TRACE(std::string(op.name) + (reset ? ", reset" : ", closed"));
      Script script = Greeted();
      if (reset)
        script.Reset();
      else
        script.Hangup();
      ScriptedPeer peer({script});
      ConnectTo(peer);
      // The peer must have closed its end, and the close must have travelled to the link's socket,
      // before the operation starts; otherwise the message could still go out as if all were well.
      ASSERT_TRUE(peer.WaitDone());
      usleep(10000);
      EXPECT_TRUE(op.lost(link));
      ExpectClosed(&peer);
      EXPECT_EQ(link.SendCommand(PlayerControl, Mute), SendOutcome::NotConnected);
      EXPECT_EQ(peer.Received(), kHello);
    }
  }
}

TEST_F(LinkTest, LeavingAServerThatHasClosedStillClosesTheLink) {
  ScriptedPeer peer({Greeted().Hangup()});
  ConnectTo(peer);
  ASSERT_TRUE(peer.WaitDone());
  // The result says that a link was open and is now closed, not that the goodbye arrived.
  EXPECT_TRUE(link.Leave());
  ExpectClosed(&peer);
}

TEST_F(LinkTest, EveryWaitForTheServerIsBounded) {
  // A server that accepts and never says a word.
  ScriptedPeer peer({Script().Read(4), Greeted().Read(3), Greeted().Read(3),
                     Greeted().Read(UploadHead("a").size())});
  // The peer serves its four scripts one after another, and each falls silent at a different
  // point: after the greeting, the switch, the status query and the upload head. Every timeout
  // closes the link, which frees the peer for the next connection.
  Millis took =
      Timed([&] { EXPECT_EQ(link.Connect("127.0.0.1", peer.Port()), ConnectOutcome::Refused); });
  EXPECT_GE(took.count(), kTestTimeoutMs - 20);
  EXPECT_LT(took.count(), 3 * kTestTimeoutMs);
  EXPECT_EQ(link.LastSystemError(), ETIMEDOUT);  // a greeting that never came, not a wrong one

  ConnectTo(peer);
  took = Timed([&] { EXPECT_EQ(link.SwitchSchedule(0), SwitchOutcome::TimedOut); });
  EXPECT_LT(took.count(), 3 * kTestTimeoutMs);

  ConnectTo(peer);
  took = Timed([&] { EXPECT_EQ(link.QueryStatus(0, {}), StatusOutcome::TimedOut); });
  EXPECT_LT(took.count(), 3 * kTestTimeoutMs);

  ConnectTo(peer);
  TempFile file(10);
  int fd = -1;
  took = Timed([&] { EXPECT_EQ(link.UploadFile(file.Open(fd), "a"), UploadOutcome::TimedOut); });
  EXPECT_LT(took.count(), 3 * kTestTimeoutMs);
}

// A server that is still connected but stops answering, trickles, or reads
// an upload at 100 bytes a second is told from one that went away: the
// link closes either way, and the lines say which happened.
TEST_F(LinkTest, AServerThatStopsAnsweringIsToldFromOneThatWentAway) {
  // The exchange limit is three times the reply limit, so a reply can satisfy the second at every
  // field and still break the first.
  link.SetLimits({.connectMs = 1000, .replyMs = 300, .exchangeMs = 900});
  const std::string head = UploadHead("a.mp3");
  Script slowReader = Greeted().Read(head.size()).Send("K").Read(4096);
  // One second between reads is far beyond the 300 ms reply limit, so a piece that can't be handed
  // over during a pause runs out of time, even though the peer does read on afterwards.
  for (int i = 0; i < 2; ++i) slowReader.Pause(1000).Read(100);
  struct Case {
    const char* name;
    Script script;
    int receiveBuffer;
    std::function<const char*(CControlLink&)> run;  // the operation's line
    const char* line;
  };
  auto status = [](CControlLink& l) { return StatusLine(l.QueryStatus(0, {})); };
  // Each field well within the reply limit, the whole past the exchange's.
  std::string twelveEntries = Le32(0) + Le32(12);
  // With this the reply is 80 bytes, 3.2 seconds at 40 ms a byte. No field is longer than 4 bytes,
  // about 160 ms and within the 300 ms limit, so it is the 900 ms for the whole exchange that runs
  // out.
  for (int i = 0; i < 12; ++i) twelveEntries += Field(Nul("x"));
  auto upload = [](CControlLink& l) {
    std::FILE* file = std::tmpfile();
    const std::string content(4 << 20, 'u');
    std::fwrite(content.data(), 1, content.size(), file);
    // Writing left the position at the end of the file, and the upload has to find the content
    // from the start. The link takes over the stream, and a tmpfile disappears when it is closed.
    std::rewind(file);
    return UploadLine(l.UploadFile(UploadFilePtr(file), "a.mp3"));
  };
  const Case cases[] = {
      {"switch unanswered", Greeted().Read(3), 0,
       [](CControlLink& l) { return SwitchLine(0, l.SwitchSchedule(0)); }, status_lines::kNoAnswer},
      {"switch closed", Greeted().Read(3).Hangup(), 0,
       [](CControlLink& l) { return SwitchLine(0, l.SwitchSchedule(0)); },
       status_lines::kConnectionLost},
      {"status unanswered", Greeted().Read(3), 0, status, status_lines::kNoAnswer},
      {"status trickling past the exchange limit", Greeted().Read(3).Drip(twelveEntries, 40), 0,
       status, status_lines::kNoAnswer},
      {"status cut short", Greeted().Read(3).Send(Le32(-1)).Hangup(), 0, status,
       status_lines::kConnectionLost},
      {"upload unanswered", Greeted().Read(head.size()), 0, upload, status_lines::kNoAnswer},
      {"upload read at 100 B/s", slowReader, 4096, upload, status_lines::kNoAnswer},
      {"upload reset", Greeted().Read(head.size()).Send("K").Read(4096).Reset(), 4096, upload,
       status_lines::kConnectionLost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer({c.script}, c.receiveBuffer);
    ConnectTo(peer);
    const char* line = nullptr;
    Millis took = Timed([&] { line = c.run(link); });
    EXPECT_STREQ(line, c.line);
    // Leaves room above the 900 ms exchange limit, the longest wait in any of these cases.
    EXPECT_LT(took.count(), 1500);
    ExpectClosed(&peer);
  }
}

// A caller's deadline bounds connect, command and leave together, whatever
// each operation's own limits would allow (cuectl --timeout).
TEST_F(LinkTest, ADeadlineBoundsAWholeRunOfOperations) {
  // All three limits are far above the 800 ms deadline, so only the deadline can end the run in
  // the time checked below.
  link.SetLimits({.connectMs = 5000, .replyMs = 5000, .exchangeMs = 30000});
  ScriptedPeer peer({Script()
                         .Read(4)
                         .Pause(300)
                         .Send("OK")
                         .Read(3)
                         .Send(Le32(-1) + Le32(100))
                         .Drip(std::string(100, 't'), 100)});
  const auto start = std::chrono::steady_clock::now();
  // The deadline is a point in time, not a duration for each call: the 300 ms spent waiting for
  // the greeting leave about 500 ms for the status query, whose text would take ten seconds to
  // arrive.
  link.SetDeadline(start + Millis(800));
  ConnectTo(peer);
  EXPECT_EQ(link.QueryStatus(0, {}), StatusOutcome::TimedOut);
  EXPECT_FALSE(link.Leave());  // closed by the timeout: nothing to leave
  const auto took = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(took.count(), 780);
  EXPECT_LT(took.count(), 1100);
  // Past the deadline, nothing waits at all.
  ScriptedPeer late({Greeted()});
  // The deadline stays on the link after it has passed, so even a peer ready to answer can't be
  // connected to.
  Millis again =
      Timed([&] { EXPECT_NE(link.Connect("127.0.0.1", late.Port()), ConnectOutcome::Connected); });
  EXPECT_LT(again.count(), 100);
}

// ------------------------------------------------------- Overall limits

TEST(LinkLimits, TheRealLimits) {
  // A plain TEST with its own link, because the fixture's constructor replaces these values with
  // short ones.
  CControlLink fresh;
  EXPECT_EQ(fresh.Limits().connectMs, 5000);
  EXPECT_EQ(fresh.Limits().replyMs, 10000);
  EXPECT_EQ(fresh.Limits().exchangeMs, 30000);
}

// Each field just inside the field limit must not stretch an exchange
// without end: the exchange as a whole has a limit too (shortened here in
// proportion: fields every 0.9 s under a 1 s field limit, 3 s in all).
TEST_F(LinkTest, AStatusExchangeEndsWithinTheOverallLimit) {
  link.SetLimits({.connectMs = 1000, .replyMs = 1000, .exchangeMs = 3000});
  Script script = Greeted().Read(3).Send(Le32(0)).Pause(900).Send(Le32(3));
  // The fields arrive at about 0, 0.9, 1.8, 2.7 and 3.6 seconds. Each gap is inside the 1 s field
  // limit, and the 3 s limit falls between the second and the third entry.
  for (int i = 0; i < 3; ++i) script.Pause(900).Send(Field(Nul("entry")));
  ScriptedPeer peer({script});
  ConnectTo(peer);
  int entries = 0;
  StatusHandlers handlers;
  handlers.entries = [&](std::span<const std::string_view> run) {
    entries += static_cast<int>(run.size());
  };
  StatusOutcome outcome{};
  Millis took = Timed([&] { outcome = link.QueryStatus(0, handlers); });
  EXPECT_EQ(outcome, StatusOutcome::TimedOut);
  ExpectClosed(&peer);
  EXPECT_EQ(link.LastSystemError(), ETIMEDOUT);
  // The lower bound shows that the field limit did not end the exchange early; the upper one is
  // the moment at which the last entry would have arrived.
  EXPECT_GE(took.count(), 2900);
  EXPECT_LT(took.count(), 3600);
  EXPECT_GE(entries, 1) << "what was handed out stays handed out";
}

// An upload has no overall limit (a big file on a slow line is legitimate):
// only each of its pieces is bounded.
TEST_F(LinkTest, AnUploadHasNoOverallLimitOnlyItsPieces) {
  // The three pauses in the script add up to 2700 ms, more than the exchange limit of 1500 ms,
  // while each alone stays inside the reply limit of 1000 ms.
  link.SetLimits({.connectMs = 1000, .replyMs = 1000, .exchangeMs = 1500});
  {
    TempFile file(3000);
    ScriptedPeer peer({Greeted()
                           .Read(UploadHead("a").size())
                           .Pause(900)
                           .Send("K")
                           .Read(4 + 1000)
                           .Pause(900)
                           .Read(1000)
                           .Pause(900)});
    ConnectTo(peer);
    int fd = -1;
    EXPECT_EQ(link.UploadFile(file.Open(fd), "a"), UploadOutcome::Done);
    EXPECT_TRUE(link.IsConnected());
  }
}

// Looking a name up has the connect limit too: the system's lookup takes no
// limit of its own, so a name server that never answers would hold it.
TEST_F(LinkTest, ANameLookupThatNeverAnswersEndsWithinTheConnectLimit) {
  link.SetLimits({.connectMs = 300, .replyMs = 1000, .exchangeMs = 3000});
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  // The future is captured by value: the lookup may still be running after Connect has given up on
  // it, so it must not refer to anything on the test's stack.
  link.SetResolver([released](const std::string&, int) {
    released.wait();  // until the test ends
    return LookupResult{{}, EHOSTUNREACH, "released"};
  });
  ConnectOutcome outcome{};
  Millis took = Timed([&] { outcome = link.Connect("bell.school.test", 1580); });
  EXPECT_EQ(outcome, ConnectOutcome::ConnectionFailed);
  // The time ran out before there was an address to connect to, so no socket may be left over
  // either.
  ExpectClosed();
  EXPECT_EQ(link.LastSystemError(), ETIMEDOUT);
  EXPECT_GE(took.count(), 290);
  EXPECT_LT(took.count(), 1000);
  // Wakes the abandoned lookup, which is still blocked in wait, so that it can finish.
  release->set_value();
}

TEST_F(LinkTest, AResolverTakesThePlaceOfTheSystemsLookup) {
  ScriptedPeer peer({Greeted()});
  // Shared by value with the resolver, so the string lives as long as either side needs it.
  // Reading it after a successful Connect is in order, because the connection could only be made
  // with the finished lookup's result.
  auto asked = std::make_shared<std::string>();  // the lookup runs on its own thread
  link.SetResolver([asked](const std::string& host, int port) {
    *asked = host;
    // Answers any name with the loopback address, so a host that exists in no name service leads
    // to the test's peer.
    return SystemLookup("127.0.0.1", port);
  });
  EXPECT_EQ(link.Connect("bell.school.test", peer.Port()), ConnectOutcome::Connected);
  EXPECT_EQ(*asked, "bell.school.test");
  // An empty function brings the system's lookup back: the name below then fails to resolve, where
  // the resolver above would have led it to the peer.
  link.SetResolver({});
  EXPECT_EQ(link.Connect("no-such-host.invalid", peer.Port()), ConnectOutcome::ConnectionFailed);
}

}  // namespace
