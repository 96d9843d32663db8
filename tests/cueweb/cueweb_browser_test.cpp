// The page in a real browser (browser_test.py drives headless Chromium),
// against the gateway and the shared answering peer started here. The
// script asks for the peer's messages after each step ("peer"), and gets
// them as one line of JSON (hex strings), so it checks the exact bytes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "gateway_fixture.h"
#include "tests/support/protocol_bytes.h"

using namespace cueweb_test;

namespace {

// Runs a Python script that drives the page in a headless browser, and passes only if the script
// exits with 0 and has printed its pass line. Two pipes join them: the script's output is read
// line by line, a "peer" line is answered with the messages collected since the last one, and
// other lines are kept for the failure text. The gateway starts before the fork because its URL is
// an argument of the script. Without the browser, its driver or selenium the test is skipped.
bool Exists(const char* path) { return access(path, X_OK) == 0; }

// Going through unsigned char keeps a byte above 127 from giving a negative index. 'Q' (0x51)
// splits into 5 and 1 and becomes "51".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class CuewebBrowser : public GatewayFixture {};

}  // namespace

TEST_F(CuewebBrowser, ThePageDrivesTheServerAfterLoginAndNothingBefore) {
  if (!Exists("/usr/bin/chromium") || !Exists("/usr/bin/chromedriver") ||
      std::system("/usr/bin/python3 -c 'import selenium' 2>/dev/null") != 0)
    GTEST_SKIP()
        << "needs chromium, chromium-driver and python3-selenium (scripts/install-deps.sh)";
  AnsweringPeer::Script script;
  script.statusReply = {
      cue_test::EntriesReply(1, {Gbk("国歌"), Gbk("茉莉花"), Gbk("运动员进行曲")})};
  peer.SetScript(script);
  config.settings.scheduleFolder = CUE_SAMPLE_DIR;
  Start();
  const std::string url = gateway->Url();
  const char* screenshot = std::getenv("CUEWEB_SCREENSHOT");

  int toScript[2], fromScript[2];
  // Close-on-exec keeps the script from inheriting the test's own pipe ends; dup2 clears the flag
  // on the copies that become its stdin and stdout.
  ASSERT_EQ(pipe2(toScript, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromScript, O_CLOEXEC), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(toScript[0], STDIN_FILENO);
    dup2(fromScript[1], STDOUT_FILENO);
    execl("/usr/bin/python3", "python3", CUEWEB_BROWSER_SCRIPT, url.c_str(), kPassword,
          screenshot ? screenshot : "", static_cast<char*>(nullptr));
    // Reached only if exec fails. The forked copy ends without running the test program's cleanup,
    // and 127 fails the exit check below.
    _exit(127);
  }
  // While the test itself held the write end of fromScript, fgets could not see an end of file
  // after the script is gone.
  close(toScript[0]);
  close(fromScript[1]);
  std::FILE* in = fdopen(fromScript[0], "r");
  std::FILE* out = fdopen(toScript[1], "w");
  // The whole run is bounded: a hung browser is ended here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  std::string said;
  char line[4096];
  bool passed = false;
  for (;;) {
    pollfd p{fileno(in), POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      ADD_FAILURE() << "the browser test did not finish in time";
      kill(child, SIGKILL);
      break;
    }
    if (!std::fgets(line, sizeof line, in)) break;
    std::string text(line);
    if (text == "peer\n") {
      // Waits up to 5 s (500 times 10 ms) for open exchanges to close, so the list does not stop
      // in the middle of one.
      for (int i = 0; i < 500 && peer.ClosedConnections() < peer.Connections(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::string json = "[";
      for (const std::string& message : peer.Messages())
        json += (json.size() > 1 ? ",\"" : "\"") + Hex(message) + "\"";
      peer.Clear();
      std::fputs((json + "]\n").c_str(), out);
      std::fflush(out);
    } else {
      said += text;
      passed = passed || text == "browser test passed\n";
    }
  }
  std::fclose(in);
  std::fclose(out);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  EXPECT_TRUE(passed) << said;
}
