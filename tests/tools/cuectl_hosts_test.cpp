// cuectl with many servers: every server gets the command at once, each
// output line carries its server's address, the exit status sums them up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "link/wire.h"
#include "sim/bell_server.h"
#include "tests/support/protocol_bytes.h"
#include "tests/support/scripted_peer.h"
#include "tools/cuectl.h"

using bellsim::CBellServer;
using bellsim::MessageKind;

namespace {

// Runs cuectl's entry function in-process against servers on the loopback address, then compares
// the exit code, both output streams and the bytes or messages the servers took in. Live bell
// servers serve where the recorded messages matter; scripted peers serve where a test must control
// when a reply leaves, or compare the whole byte stream. A server has to be listening before the
// run, since its port is known only then and goes into the arguments. What a server recorded is
// read after its connections have closed, and those records add up over several runs.
struct Result {
  int code;
  std::string out, err;
};

// An empty settings file: the servers come from the command line.
std::string EmptyIni() {
  const std::string path = testing::TempDir() + "cuectl_hosts_empty.ini";
  std::ofstream(path, std::ios::binary | std::ios::trunc);
  return path;
}

Result RunCuectlWith(std::vector<std::string> args) {
  std::vector<std::string> all = {"--ini", EmptyIni(), "--timeout", "10"};
  all.insert(all.end(), args.begin(), args.end());
  std::ostringstream out, err;
  int code = RunCuectl(all, out, err);
  return {code, out.str(), err.str()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the newline and yields no empty last entry, so "a\nb\n" gives two lines; the
  // line counts in the tests depend on that.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string WriteFile(const std::string& name, const std::string& content) {
  std::string path = testing::TempDir() + name;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before a caller hands its path to cuectl. Truncating removes what an earlier run left
  // under the same name.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  return path;
}

std::unique_ptr<CBellServer> StartServer(bellsim::Script script = {}) {
  bellsim::Options options;
  // Port 0 lets the system pick a free port, so several servers can run side by side; Address
  // reads the chosen one back.
  options.port = 0;
  options.script = std::move(script);
  auto server = std::make_unique<CBellServer>(std::move(options));
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
  // function that returns one.
  EXPECT_TRUE(server->Start(&error)) << error;
  return server;
}

std::string Address(const CBellServer& server) {
  return "127.0.0.1:" + std::to_string(server.Port());
}

// The schedule switches a server received, once `connections` clients
// have gone (the server may record a message after the client has left).
std::vector<int> Switches(const CBellServer& server, uint64_t connections) {
  // The number counts from the server's start, not from the last run: a server used for a second
  // run is waited for with 2.
  EXPECT_TRUE(server.WaitForClosed(connections));
  std::vector<int> switches;
  for (const auto& m : server.Messages()) {
    if (m.kind == MessageKind::Command && m.code == SwitchScheduleCode) switches.push_back(m.arg);
  }
  return switches;
}

}  // namespace

TEST(CuectlHosts, WrongAddressesAndHostsFilesAreUsageErrors) {
  const std::string comments = WriteFile("cuectl_hosts_comments", "# none yet\n\n   # later\n");
  const std::string badLine = WriteFile("cuectl_hosts_bad", "127.0.0.1\n# next\nschool:99999\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--host", "[::1]:1580"}, "IPv6 addresses are not supported"},
      {{"--host", "fe80::1"}, "IPv6 addresses are not supported"},
      // Two colons make no IPv6 address of an IPv4 one with a slip.
      {{"--host", "127.0.0.1:80:80"}, "127.0.0.1:80:80: malformed address"},
      {{"--host", "[school]:1580"}, "[school]:1580: malformed address"},
      {{"--host", "school:0"}, "the port must be a number from 1 to 65535"},
      {{"--host", "school:x"}, "the port must be a number from 1 to 65535"},
      {{"--host", "school:"}, "the port must be a number from 1 to 65535"},
      {{"--host", ":1580"}, "has no address"},
      {{"--hosts", testing::TempDir() + "cuectl_hosts missing"}, "No such file or directory"},
      {{"--hosts", testing::TempDir()}, "not a regular file"},
      {{"--hosts", comments}, "lists no server"},
      {{"--hosts", badLine}, "line 3: school:99999: the port must be"},
      {{"--host", "10.0.0.7", "--host", "10.0.0.7:1580"},
       "10.0.0.7:1580 is given twice (as 10.0.0.7)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("play-pause");
    Result r = RunCuectlWith(args);
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.message;
  }
}

TEST(CuectlHosts, EveryServerGetsTheCommandAndEachLineNamesItsServer) {
  auto a = StartServer();
  auto b = StartServer();
  auto c = StartServer();
  const std::string hosts =
      WriteFile("cuectl_hosts_list",
                "# district\n" + Address(*b) + "   # school 2\n\n  " + Address(*c) + "\n");
  Result r = RunCuectlWith({"--host", Address(*a), "--hosts", hosts, "switch", "rainy"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const auto* server : {a.get(), b.get(), c.get()}) {
    EXPECT_EQ(Switches(*server, 1), std::vector<int>{1});
    const std::string prefix = Address(*server) + "\t";
    int lines = 0;
    for (const auto& line : Lines(r.out)) {
      if (line.rfind(prefix, 0) != 0) continue;
      ++lines;
      EXPECT_TRUE(line == prefix + "远程连接成功!" || line == prefix + "作息表切换成功[雨天]!")
          << line;
    }
    EXPECT_EQ(lines, 2) << r.out;
  }
  EXPECT_EQ(Lines(r.out).size(), 6u) << r.out;

  // One server refusing the switch, one refusing the greeting: the others
  // still switch; the run fails; each server's words carry its address.
  bellsim::Script empty;
  empty.switchReplies[1] = "E1";
  b->SetScript(empty);
  bellsim::Script refusing;
  refusing.greetingReply = "NO";
  c->SetScript(refusing);
  r = RunCuectlWith({"--host", Address(*a), "--hosts", hosts, "switch", "rainy"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Switches(*a, 2), (std::vector<int>{1, 1}));
  EXPECT_NE(r.out.find(Address(*b) + "\t作息表切换失败(为空)!\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(Address(*c) + "\tcuectl: " + Address(*c) +
                       ": the server did not accept the greeting"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find(Address(*c) + "\t远程连接成功!"), std::string::npos) << r.out;
}

TEST(CuectlHosts, ASlowServerDoesNotHoldTheOthersUp) {
  // Three servers answer at once; the first in the list holds its greeting's
  // reply until the three have been served and have left. Served one after
  // the other, they would never get their turn while it waits.
  std::vector<std::unique_ptr<ScriptedPeer>> fast;
  for (int i = 0; i < 3; ++i) {
    fast.push_back(std::make_unique<ScriptedPeer>(
        std::vector<ScriptedPeer::Script>{ScriptedPeer::Script().Read(4).Send("OK")}));
  }
  std::atomic<bool> othersServedFirst{false};
  ScriptedPeer slow({ScriptedPeer::Script()
                         .Read(4)
                         .Run([&] {
                           bool all = true;
                           for (auto& peer : fast) all = peer->WaitDone(0, 8000) && all;
                           othersServedFirst = all;
                         })
                         .Send("OK")});
  std::vector<std::string> args = {"--host", "127.0.0.1:" + std::to_string(slow.Port())};
  for (auto& peer : fast) {
    args.push_back("--host");
    args.push_back("127.0.0.1:" + std::to_string(peer->Port()));
  }
  args.push_back("next");
  Result r = RunCuectlWith(args);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(othersServedFirst);
  const std::string command = cue_test::Command(PlayerControl, NextTrack);
  EXPECT_EQ(slow.Received(), std::string(kGreeting) + command + kLeave);
  for (auto& peer : fast) EXPECT_EQ(peer->Received(), std::string(kGreeting) + command + kLeave);
  // Each server's two lines, together, under its own address, in the order
  // the servers were given although the first finished last.
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 8u) << r.out;
  for (size_t i = 0; i < lines.size(); i += 2) {
    const std::string address = args[i + 1];
    EXPECT_EQ(lines[i], address + "\t远程连接成功!");
    EXPECT_EQ(lines[i + 1], address + "\t后一曲命令已发送!");
  }
}

// --timeout bounds the whole run with each server, connect to leave: a
// server that trickles its status reply a byte at a time (each byte well
// within any wait's limit) is left when the time given is up, alone and
// among many.
TEST(CuectlHosts, TimeoutBoundsTheWholeExchangeWithATricklingServer) {
  // Twelve entries a byte every 0.1 s: each field comes well within any
  // wait's limit, the whole reply takes some 8 s.
  auto trickling = [] {
    std::string reply = cue_test::Le32(0) + cue_test::Le32(12);
    for (int i = 0; i < 12; ++i) reply += cue_test::Field(cue_test::Nul("x"));
    return std::make_unique<ScriptedPeer>(std::vector<ScriptedPeer::Script>{
        ScriptedPeer::Script().Read(4).Send("OK").Read(3).Drip(reply, 100)});
  };
  auto timed = [](const std::vector<std::string>& args, Result& r) {
    const auto start = std::chrono::steady_clock::now();
    r = RunCuectlWith(args);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  auto one = trickling();
  Result r;
  const std::string oneAddress = "127.0.0.1:" + std::to_string(one->Port());
  auto took = timed({"--timeout", "2", "--host", oneAddress, "status"}, r);
  EXPECT_EQ(r.code, 1);
  EXPECT_GE(took, 1900);
  EXPECT_LT(took, 3000);
  EXPECT_EQ(r.out, "远程连接成功!\n错误:服务端超时无应答,已断开!\n");

  auto a = trickling();
  auto b = trickling();
  const std::string aAddress = "127.0.0.1:" + std::to_string(a->Port());
  const std::string bAddress = "127.0.0.1:" + std::to_string(b->Port());
  took = timed({"--timeout", "2", "--host", aAddress, "--host", bAddress, "status"}, r);
  EXPECT_EQ(r.code, 1);
  EXPECT_GE(took, 1900);
  EXPECT_LT(took, 3000);
  EXPECT_EQ(r.out, aAddress + "\t远程连接成功!\n" + aAddress + "\t错误:服务端超时无应答,已断开!\n" +
                       bAddress + "\t远程连接成功!\n" + bAddress +
                       "\t错误:服务端超时无应答,已断开!\n");
}

// A greeting that never comes is not one refused; -q keeps a run that
// succeeds silent and shows a failing one as it is.
TEST(CuectlHosts, GreetingLinesAndQuietRuns) {
  ScriptedPeer silent({ScriptedPeer::Script().Read(4).Pause(3000)});
  Result r = RunCuectlWith(
      {"--timeout", "1", "--host", "127.0.0.1:" + std::to_string(silent.Port()), "next"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.find("did not accept"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("did not answer the greeting within 1 s"), std::string::npos) << r.err;

  auto server = StartServer();
  r = RunCuectlWith({"-q", "--host", Address(*server), "switch", "rainy"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Switches(*server, 1), std::vector<int>{1});

  bellsim::Script empty;
  empty.switchReplies[1] = "E1";
  server->SetScript(empty);
  r = RunCuectlWith({"--quiet", "--host", Address(*server), "switch", "rainy"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "远程连接成功!\n作息表切换失败(为空)!\n");

  // Many servers, quiet: nothing from the one that succeeded.
  auto other = StartServer();
  r = RunCuectlWith(
      {"-q", "--host", Address(*server), "--host", Address(*other), "switch", "rainy"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, Address(*server) + "\t远程连接成功!\n" + Address(*server) +
                       "\t作息表切换失败(为空)!\n");
}

// A crontab line may put the options after the command. A word after it
// that no option has is the command's argument, so a text may start with
// '-'; after "--" even an option's name is one.
TEST(CuectlHosts, OptionsMayFollowTheCommand) {
  auto server = StartServer();
  Result r = RunCuectlWith({"switch", "rainy", "-q", "--host", Address(*server)});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Switches(*server, 1), std::vector<int>{1});
  r = RunCuectlWith({"--host", Address(*server), "next", "--quiet"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");

  auto said = [&](uint64_t connections) {
    EXPECT_TRUE(server->WaitForClosed(connections));
    std::vector<std::string> texts;
    for (const auto& m : server->Messages()) {
      if (m.kind == MessageKind::ReadText) texts.push_back(m.text);
    }
    return texts;
  };
  r = RunCuectlWith({"--host", Address(*server), "say", "-5度", "-q"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = RunCuectlWith({"--host", Address(*server), "say", "--", "-q"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out, "") << "-q after -- is the text, not the option";
  EXPECT_EQ(said(4), (std::vector<std::string>{"-5度", "-q"}));

  // What is no option and no argument is still refused as such.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } refused[] = {
      {{"status", "--bogus"}, "unknown option --bogus"},
      {{"switch", "rainy", "-x"}, "unknown option -x"},
      {{"next", "--port"}, "--port needs a value"},
  };
  for (const auto& c : refused) {
    r = RunCuectlWith(c.args);
    EXPECT_EQ(r.code, 2) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("cuectl: " + c.message + "\n", 0), 0u) << r.err;
  }
}

TEST(CuectlHosts, AnUploadIsReadOnceAndEveryServerGetsTheSameBytes) {
  const std::string original(2500, 'a');
  const std::string path = WriteFile("cuectl_hosts_upload.mp3", original);
  const std::string name = "cuectl_hosts_upload.mp3";
  const std::string head = cue_test::UploadHead(name);
  // Each server changes the file before it answers the greeting: the upload
  // must still send what the file held when the run began.
  auto script = [&] {
    return ScriptedPeer::Script()
        .Read(4)
        .Run([&] { std::ofstream(path, std::ios::binary | std::ios::trunc) << "changed"; })
        .Send("OK")
        .Read(head.size())
        .Send("K")
        .Read(4 + original.size());
  };
  ScriptedPeer one({script()}), two({script()});
  Result r = RunCuectlWith({"--host", "127.0.0.1:" + std::to_string(one.Port()), "--host",
                            "127.0.0.1:" + std::to_string(two.Port()), "upload", path});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string expected = std::string(kGreeting) + head +
                               wire::Le32(static_cast<uint32_t>(original.size())) + original +
                               kLeave;
  EXPECT_EQ(one.Received(), expected);
  EXPECT_EQ(two.Received(), expected);
}

TEST(CuectlHosts, ASingleHostKeepsItsOutputUnprefixed) {
  auto server = StartServer();
  Result plain = RunCuectlWith({"--port", std::to_string(server->Port()), "switch", "stop"});
  Result given = RunCuectlWith({"--host", Address(*server), "switch", "stop"});
  EXPECT_EQ(plain.code, 0);
  EXPECT_EQ(given.code, 0);
  EXPECT_EQ(plain.out, "远程连接成功!\n停止作息表的播放!\n");
  EXPECT_EQ(given.out, plain.out);
}
