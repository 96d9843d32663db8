// The bellsim program: its flags, its first line, its log and its exit.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/support/raw_client.h"

// Runs the bellsim executable as a child process and checks what it prints, how it answers a
// socket client and which exit code it gives. Program spawns it with both output streams on pipes;
// line() and linesUntil() take stdout as it arrives, while exitCode() reaps the child and collects
// the rest for out() and err(). Tests that talk to the server read the port from the first stdout
// line, connect a RawClient to it and end the child with a signal. TempDir gives a test a folder
// that goes away with it.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using cue_test::Command;
using cue_test::Le32;
using cue_test::RawClient;
using cue_test::StatusQuery;
using cue_test::TextField;
using cue_test::UploadHead;
namespace fs = std::filesystem;

// A running bellsim with its stdout and stderr on pipes.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    // The program's path becomes argv[0], so callers pass flags only. It goes in before the
    // pointers are taken, since growing the vector may move the strings.
    args.insert(args.begin(), BELLSIM_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, BELLSIM_PATH, &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its copies of the write ends; a pipe reports its end only when the last
    // writer is closed, so reads here would otherwise never see it.
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
  }
  ~Program() {
    // A child that exitCode() has already reaped is left alone, because its pid may belong to
    // another process by then.
    if (m_pid > 0 && !m_exited) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    close(m_out);
    close(m_err);
  }

  // The next line of stdout, without its line feed; nullopt at the end or
  // when none comes in time.
  std::optional<std::string> line(std::chrono::milliseconds timeout = 5s) {
    // One deadline covers the whole line, so output trickling in piece by piece does not extend
    // the wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (size_t at = m_outText.find('\n'); at != std::string::npos) {
        std::string l = m_outText.substr(0, at);
        // One read may bring several lines; what follows the line feed stays for the next call.
        // "a\nb" gives "a" and keeps "b".
        m_outText.erase(0, at + 1);
        return l;
      }
      if (!fill(m_out, m_outText, deadline)) return std::nullopt;
    }
  }

  // Every line up to `last` (included); empty when it does not come.
  std::vector<std::string> linesUntil(const std::string& last) {
    std::vector<std::string> lines;
    // Each line gets its own 5 s, so the whole wait may last longer while lines keep coming.
    while (auto l = line()) {
      lines.push_back(*l);
      if (*l == last) return lines;
    }
    ADD_FAILURE() << "no line " << last;
    return lines;
  }

  // Waits for the exit; the exit code, or -1 when it did not end in time.
  int exitCode(std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_exited = true;
        // The child is gone, so each pipe is read until fill() meets its end or the deadline; only
        // then do out() and err() hold the last output.
        while (fill(m_out, m_outText, deadline)) {
        }
        while (fill(m_err, m_errText, deadline)) {
        }
        // Death by a signal gives 128 plus its number, as shells do: SIGTERM, 15, gives 143 and
        // cannot pass for a normal exit with 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      // The pipes are drained meanwhile so the program never blocks on them.
      auto soon = std::chrono::steady_clock::now() + 20ms;
      // While stderr is quiet, this wait also spaces the waitpid calls about 20 ms apart.
      fill(m_err, m_errText, soon);
    }
    return -1;
  }

  void signal(int sig) { kill(m_pid, sig); }
  bool running() const { return m_pid > 0; }
  const std::string& out() const { return m_outText; }
  const std::string& err() const { return m_errText; }

 private:
  // Does one poll and one read, appending up to 4096 bytes. A timeout, the end of the pipe and an
  // error all give false.
  static bool fill(int fd, std::string& text, std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // The time left is tested first, since a negative timeout would make poll wait for ever.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t m_pid = -1;
  bool m_exited = false;
  int m_out = -1, m_err = -1;
  // Text read but not yet taken: line() removes what it returns, so out() shows only the stdout
  // that no line() call consumed.
  std::string m_outText, m_errText;
};

// The port from "bellsim listening on 127.0.0.1:PORT".
int PortOf(const std::optional<std::string>& first) {
  const std::string prefix = "bellsim listening on 127.0.0.1:";
  // -1 stands for a missing or different first line; the callers' check for a port above 0 then
  // fails with stderr shown.
  if (!first || !first->starts_with(prefix)) return -1;
  return std::stoi(first->substr(prefix.size()));
}

struct TempDir {
  TempDir() {
    // mkdtemp writes the final name over the X's, so it needs a string it may change.
    std::string pattern = (fs::temp_directory_path() / "bellsim-program-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The error_code form does not throw on a file system error, which matters in a destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

TEST(BellsimProgram, HelpAndWrongUsage) {
  {
    Program p({"--help"});
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.out().starts_with("usage: bellsim")) << p.out();
  }
  // 65536 is one past the highest port. Each row must end with exit code 2 and the usage on
  // stderr.
  const std::vector<std::vector<std::string>> wrong = {
      {"--bogus"},
      {"--port"},
      {"--port", "x"},
      {"--port", "65536"},
      {"--port=-1"},
      {"--switch-reply", "3=E1"},
      {"--upload-reply", "KK"},
      {"--stall-timeout", "0"},
      {"--drop-after", "-1"},
      {"--silent=yes"},
  };
  for (const auto& args : wrong) {
    SCOPED_TRACE(args[0]);
    Program p(args);
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.err().starts_with("bellsim: ")) << p.err();
    EXPECT_NE(p.err().find("usage:"), std::string::npos);
  }
}

TEST(BellsimProgram, UnusableStartSaysWhy) {
  TempDir dir;
  std::ofstream(dir.path / "songs.txt") << "a\n😀\n";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--songs", (dir.path / "missing.txt").string()}, "missing.txt"},
      {{"--songs", (dir.path / "songs.txt").string()}, "line 2"},
      {{"--port", "0", "--bind", "no.such.address"}, "no.such.address"},
      {{"--port", "0", "--current", "9"}, "current entry 9"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.says);
    auto args = k.args;
    args.push_back("--upload-dir");
    args.push_back((dir.path / "up").string());
    Program p(args);
    // A valid command line that cannot be carried out gives 1, unlike the 2 for wrong usage.
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_NE(p.err().find(k.says), std::string::npos) << p.err();
  }
}

TEST(BellsimProgram, ServesAndLogsASession) {
  TempDir dir;
  std::ofstream(dir.path / "songs.txt") << "晴天\nab\n";
  fs::path uploads = dir.path / "uploads";
  // Port 0 lets the system pick a free port, so parallel runs do not collide. The scripted reply
  // concerns schedule 1 only; schedule 0 still gets OK.
  Program p({"--port", "0", "--songs", (dir.path / "songs.txt").string(), "--current", "1",
             "--switch-reply", "1=E1", "--upload-dir", uploads.string()});
  int port = PortOf(p.line());
  ASSERT_GT(port, 0) << p.err();
  EXPECT_EQ(p.line(), "uploads are stored in " + uploads.string());

  RawClient c(port);
  ASSERT_TRUE(c.send("TOLQ"));
  EXPECT_EQ(c.read(2), "OK");
  ASSERT_TRUE(c.send(Command(1, 1)));
  EXPECT_EQ(c.read(2), "E1");
  ASSERT_TRUE(c.send(Command(1, 0)));
  EXPECT_EQ(c.read(2), "OK");
  ASSERT_TRUE(c.send(StatusQuery(0)));
  // The current entry, the number of entries, then each title in code page 936: C7 E7 CC EC is 晴天.
  std::string status = Le32(1) + Le32(2) + TextField("\xC7\xE7\xCC\xEC") + TextField("ab");
  EXPECT_EQ(c.read(status.size()), status);
  ASSERT_TRUE(c.send(cue_test::ReadText("\xC9\xCF\xBF\xCE\xC1\xCB")));
  // The name carries a "..\" prefix; the file must be stored under its last part alone, inside the
  // upload folder.
  ASSERT_TRUE(c.send(UploadHead("..\\\xC2\xBC\xD2\xF4.mp3")));
  EXPECT_EQ(c.read(1), "K");
  ASSERT_TRUE(c.send(Le32(3) + "mp3"));
  ASSERT_TRUE(c.send("QQQ"));
  EXPECT_TRUE(c.closedWithoutData());

  // Waiting for the closing line makes sure the whole session is logged before the comparison.
  auto lines = p.linesUntil("[client 1] closed: left");
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("[client 1] connected from 127.0.0.1:")) << lines[0];
  const std::vector<std::string> expected = {
      "[client 1] Greeting -> OK",
      "[client 1] SwitchSchedule 1 (雨天) -> E1",
      "[client 1] SwitchSchedule 0 (晴天) -> OK",
      "[client 1] StatusQuery count 0 -> current 1 \"ab\", 2 entries",
      "[client 1] ReadText \"上课了\"",
      "[client 1] Upload \"..\\\\录音.mp3\" 3 bytes stored as 录音.mp3",
      "[client 1] Leave",
      "[client 1] closed: left",
  };
  // The first line ends in the client's own port, which changes from run to run, so the exact
  // comparison starts at the second.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
  std::ifstream stored(uploads / "录音.mp3", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "mp3");

  p.signal(SIGTERM);
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_NE(p.out().find("bellsim stopped"), std::string::npos);
}

TEST(BellsimProgram, ScriptingFlags) {
  struct Case {
    std::vector<std::string> flags;
    std::string send;
    std::string reply;  // then the server closes the connection, or the client leaves
    bool serverCloses;
  };
  // With "--drop-after 2" the greeting gets its OK and the status query, the second command, gets
  // the closed connection instead of an answer.
  const Case cases[] = {
      {{"--greeting", "NO"}, "TOLQ", "NO", false},
      {{"--switch-reply", "E2"}, Command(1, 2), "E2", false},
      {{"--upload-reply", "E"}, UploadHead("a"), "E", false},
      // Silent: nothing answered before the connection closes on "QQQ".
      {{"--silent"}, "TOLQ"s + Command(1, 0) + StatusQuery(0) + "QQQ", "", true},
      {{"--drop-after", "2"}, "TOLQ"s + StatusQuery(0), "OK", true},
      {{"--stall-timeout", "0.1"}, "TOLQ"s + "S", "OK", true},
      {{"--no-store"}, UploadHead("a") + Le32(2) + "ab" + "QQQ", "K", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flags[0]);
    TempDir dir;
    auto args = k.flags;
    for (const char* more : {"--port", "0", "--upload-dir"}) args.push_back(more);
    args.push_back(dir.path.string());
    Program p(args);
    int port = PortOf(p.line());
    ASSERT_GT(port, 0) << p.err();
    RawClient c(port);
    ASSERT_TRUE(c.send(k.send));
    // Reads just the expected length; surplus bytes would then show up in the closing check of the
    // rows where the server closes.
    EXPECT_EQ(c.read(k.reply.size()), k.reply);
    if (k.serverCloses) {
      EXPECT_TRUE(c.closedWithoutData());
    } else {
      EXPECT_FALSE(c.closedWithoutData(100ms));
    }
    // Nothing of an upload was kept but a stored one.
    EXPECT_TRUE(fs::is_empty(dir.path));
    // SIGINT must end the program as cleanly as SIGTERM does in the session test, with exit code
    // 0.
    p.signal(SIGINT);
    EXPECT_EQ(p.exitCode(), 0);
  }
}

}  // namespace
