// The gateway against what a client on the school's LAN can send: ranges,
// bursts of guesses from one and from many addresses, foreign names and
// origins, a trickling upload, crowds of idle connections, malformed
// headers, 100-continue and HTTPS's own headers.
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "commands/status_lines.h"
#include "cueweb/web_assets.h"
#include "cueweb/web_texts.h"
#include "gateway_fixture.h"
#include "tests/support/protocol_bytes.h"

using namespace cueweb_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class CuewebLan : public GatewayFixture {
 protected:
  // A hash that takes tens of milliseconds, so that checks sent at once
  // overlap as they do at the real cost.
  void SlowHash() {
    static const std::string slow = *cueweb::HashPassword(kPassword, {2, 16u << 20});
    config.settings.passwordHash = slow;
  }

  static std::string LoginRequest(const std::string& password, const std::string& extra = "") {
    const std::string body = "password=" + password;
    return "POST /api/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extra +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  // `threads` clients, started together, each sends `request` from its
  // source and reads the answer (or closes at once when `leave`); the
  // statuses.
  std::vector<int> Burst(const std::vector<std::string>& sources, const std::string& request,
                         bool leave = false) {
    std::vector<int> statuses(sources.size());
    std::barrier start(static_cast<std::ptrdiff_t>(sources.size()));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sources.size(); ++i) {
      threads.emplace_back([&, i] {
        int fd = ConnectFrom(port, sources[i].c_str());
        start.arrive_and_wait();
        SendAll(fd, request);
        if (!leave) statuses[i] = StatusOf(ReadUntilClosed(fd, 20000));
        close(fd);
      });
    }
    for (auto& t : threads) t.join();
    return statuses;
  }
};

// The process's resident memory (VmRSS).
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

int Count(const std::vector<int>& statuses, int status) {
  return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
}

std::string Header(const std::string& answer, const std::string& name) {
  std::smatch m;
  if (std::regex_search(answer, m, std::regex("\r\n" + name + ": ([^\r]*)"))) return m[1];
  return "";
}

}  // namespace

TEST_F(CuewebLan, RangesGetTheWholeFileAndNeverMore) {
  Start();
  const cueweb::WebAsset* app = nullptr;
  for (size_t i = 0; i < cueweb::kWebAssetCount; ++i) {
    if (std::string(cueweb::kWebAssets[i].path) == "/app.js") app = &cueweb::kWebAssets[i];
  }
  ASSERT_NE(app, nullptr);
  std::string parts = "bytes=0-";
  while (parts.size() < 7800) parts += ",0-";
  for (const std::string& range : {parts, std::string("bytes=0-9"), std::string("bytes=5-,0-3")}) {
    SCOPED_TRACE(range.substr(0, 20));
    std::string answer =
        Raw(port,
            "GET /app.js HTTP/1.1\r\nHost: x\r\nConnection: close\r\nRange: " + range + "\r\n\r\n");
    EXPECT_EQ(StatusOf(answer), 200);
    EXPECT_EQ(BodyOf(answer).size(), app->body.size());
  }
  // Many at once leave the process no bigger than a few answers would:
  // taking a long Range header apart alone cost the library megabytes of
  // each worker's stack, so a crowd of them grew the process by hundreds.
  const long before = ResidentKiB();
  std::vector<std::string> sources;
  for (int a = 0; a < 4; ++a) sources.insert(sources.end(), 16, "127.0.7." + std::to_string(a + 1));
  std::vector<int> statuses =
      Burst(sources,
            "GET /app.js HTTP/1.1\r\nHost: x\r\nConnection: close\r\nRange: " + parts + "\r\n\r\n");
  EXPECT_EQ(Count(statuses, 200), 64);
  EXPECT_LT(ResidentKiB() - before, 32 * 1024);
}

TEST_F(CuewebLan, GuessesSentAtOnceFromOneAddressAreCountedAsTheyCome) {
  SlowHash();
  Start();
  const size_t before = cueweb::PasswordChecksRun();
  std::vector<std::string> sources(16, "127.0.0.5");
  std::vector<int> statuses = Burst(sources, LoginRequest("falsch"));
  // One check at a time, counted when it starts: after the free ones the
  // address waits, whatever else is on its way.
  EXPECT_LE(Count(statuses, 401), 4);
  EXPECT_EQ(Count(statuses, 401) + Count(statuses, 429), 16);
  EXPECT_LE(cueweb::PasswordChecksRun() - before, 4u);
  // After the wait, the next burst gets one check and a longer wait.
  std::this_thread::sleep_for(
      std::chrono::milliseconds(gateway->Throttle().Wait("127.0.0.5").count() + 50));
  statuses = Burst(sources, LoginRequest("falsch"));
  EXPECT_EQ(Count(statuses, 401), 1);
  EXPECT_EQ(Count(statuses, 429), 15);
}

TEST_F(CuewebLan, ABurstFromManyAddressesLeavesARightLoginAnsweredInTime) {
  SlowHash();
  Start();
  size_t before = cueweb::PasswordChecksRun();
  std::vector<std::string> sources;
  for (int a = 0; a < 8; ++a) {
    for (int i = 0; i < 16; ++i) sources.push_back("127.0.3." + std::to_string(a + 1));
  }
  std::vector<int> statuses;
  std::thread burst([&] { statuses = Burst(sources, LoginRequest("falsch")); });
  std::this_thread::sleep_for(20ms);
  const auto start = Clock::now();
  LogIn(kPassword, "127.0.4.1");
  const auto took = Clock::now() - start;
  burst.join();
  EXPECT_EQ(lastStatus, 200);
  EXPECT_LT(took, 3s);
  // Each refused at once or closed unanswered (128 connections are more
  // than the gateway keeps: it closes those that have sent nothing yet);
  // only those checked were hashed.
  EXPECT_EQ(Count(statuses, 401) + Count(statuses, 429) + Count(statuses, 503) + Count(statuses, 0),
            128);
  EXPECT_GE(Count(statuses, 429), 64);
  EXPECT_EQ(cueweb::PasswordChecksRun() - before, static_cast<size_t>(Count(statuses, 401)) + 1);

  // Checks whose client has gone by their turn are not run.
  before = cueweb::PasswordChecksRun();
  sources.clear();
  for (int a = 0; a < 8; ++a) sources.push_back("127.0.7." + std::to_string(a + 1));
  Burst(sources, LoginRequest("falsch"), true);
  for (int i = 0; i < 300 && gateway->Throttle().Checking() > 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(gateway->Throttle().Checking(), 0u);
  EXPECT_LE(cueweb::PasswordChecksRun() - before, 2u);
}

// With 16 checks running or waiting, over all addresses, a login from a
// 17th address is refused at once (503), not queued behind them.
TEST_F(CuewebLan, PastSixteenChecksWaitingTheRestAreRefusedAtOnce) {
  // A hash slow enough that the first check is still running when the
  // excess comes (the checks run one at a time).
  static const std::string slower = *cueweb::HashPassword(kPassword, {3, 64u << 20});
  config.settings.passwordHash = slower;
  Start();
  const size_t before = cueweb::PasswordChecksRun();
  std::vector<std::string> sources;
  for (int a = 1; a <= 16; ++a) sources.push_back("127.0.8." + std::to_string(a));
  std::vector<int> checked;
  std::thread burst([&] { checked = Burst(sources, LoginRequest("falsch")); });
  for (int i = 0; i < 5000 && gateway->Throttle().Checking() < 16; ++i)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(gateway->Throttle().Checking(), 16u);

  std::vector<std::string> excess;
  for (int a = 1; a <= 8; ++a) excess.push_back("127.0.9." + std::to_string(a));
  const auto start = Clock::now();
  std::vector<int> refused = Burst(excess, LoginRequest("falsch"));
  const auto took = Clock::now() - start;
  EXPECT_GT(gateway->Throttle().Checking(), 0u) << "the checks ended before the excess came";
  burst.join();
  EXPECT_EQ(Count(refused, 503), 8);
  EXPECT_LT(took, 1s);
  EXPECT_EQ(Count(checked, 401), 16);
  EXPECT_EQ(cueweb::PasswordChecksRun() - before, 16u);
}

TEST_F(CuewebLan, OnlyTheGatewaysOwnNamesAndThePageItselfAreServed) {
  config.settings.hostNames = {"x", "cue.school.lan"};
  Start();
  struct Case {
    const char* host;
    int status;
  };
  const Case cases[] = {
      {"x", 200},
      {"X.", 200},
      {"cue.school.lan:8580", 200},
      {"127.0.0.1", 200},
      {"192.0.2.5:8580", 200},
      {"[::1]:8580", 200},
      {"localhost:1", 200},
      {"evil.example", 421},
      {"127.0.0.1.evil.example", 421},
      {"cue.school.lan.evil.example", 421},
      {"x:notaport", 421},
      {"[::1", 421},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(StatusOf(Raw(port, std::string("GET / HTTP/1.1\r\nHost: ") + c.host +
                                     "\r\nConnection: close\r\n\r\n")),
              c.status);
  }
  // A cross-site form or script: refused before anything is checked or sent.
  const size_t before = cueweb::PasswordChecksRun();
  for (const char* origin : {"Origin: http://evil.example\r\n", "Origin: null\r\n",
                             "Origin: https://x\r\n", "Sec-Fetch-Site: cross-site\r\n"}) {
    SCOPED_TRACE(origin);
    EXPECT_EQ(StatusOf(Raw(port, LoginRequest(kPassword, origin))), 403);
  }
  EXPECT_EQ(cueweb::PasswordChecksRun(), before);
  EXPECT_EQ(StatusOf(Raw(port, LoginRequest(kPassword, "Origin: http://x\r\n"))), 200);
  Login login = LogIn();
  const std::string command =
      "POST /api/player HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: " + login.cookie +
      "\r\nX-CSRF-Token: " + login.csrf +
      "\r\nOrigin: http://evil.example\r\nContent-Length: 10\r\n\r\nargument=8";
  EXPECT_EQ(StatusOf(Raw(port, command)), 403);
  EXPECT_EQ(StatusOf(Raw(
                port, std::regex_replace(command, std::regex("Host: x"), "Host: rebound.example"))),
            421);
  EXPECT_EQ(peer.Connections(), 0);
}

TEST_F(CuewebLan, OneTricklingUploadHoldsNoOtherPhonesPress) {
  Start();
  Login slow = LogIn();
  Login other = LogIn();
  int fd = ConnectFrom(port);
  SendAll(fd, "POST /api/upload?name=a.mp3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: " +
                  slow.cookie + "\r\nX-CSRF-Token: " + slow.csrf +
                  "\r\nContent-Length: 40\r\n\r\nRIFF");
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (int i = 0; i < 36 && !stop; ++i) {
      send(fd, "x", 1, MSG_NOSIGNAL);
      for (int t = 0; t < 10 && !stop; ++t) std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(300ms);
  const auto start = Clock::now();
  std::string answer = Request("POST", "/api/player", other, "argument=1");
  EXPECT_LT(Clock::now() - start, 15s);
  EXPECT_EQ(JsonField(BodyOf(answer), "line"), "播放/暂停命令已发送!");
  // Nothing of the upload reached the server while its body came.
  EXPECT_EQ(peer.UploadedBytes(), 0u);
  stop = true;
  trickle.join();
  close(fd);
}

TEST_F(CuewebLan, AnUploadIsTakenWholeAndOnlyThenSent) {
  config.settings.uploadLimit = 1 << 20;
  Start();
  Login login = LogIn();
  std::string content(300000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 1000);
  const std::string head =
      "POST /api/upload?name=%E5%BD%95%E9%9F%B3.mp3 HTTP/1.1\r\nHost: x\r\n"
      "Connection: close\r\nCookie: " +
      login.cookie + "\r\nX-CSRF-Token: " + login.csrf +
      "\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n";
  int fd = ConnectFrom(port);
  SendAll(fd, head + content.substr(0, 100000));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(peer.Connections(), 0);
  SendAll(fd, content.substr(100000));
  std::string answer = ReadUntilClosed(fd);
  close(fd);
  EXPECT_EQ(JsonField(BodyOf(answer), "line"), status_lines::kUploadDone);
  ASSERT_TRUE(peer.WaitForMessages(4));
  auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[1], cue_test::UploadHead(Gbk("录音.mp3")));
  EXPECT_TRUE(messages[2] == cue_test::Le32(static_cast<uint32_t>(content.size())) + content);

  // A phone that stops half-way: nothing reaches the server.
  ClearPeer();
  const int connections = peer.Connections();
  fd = ConnectFrom(port);
  SendAll(fd, "POST /api/upload?name=a.mp3 HTTP/1.1\r\nHost: x\r\nCookie: " + login.cookie +
                  "\r\nX-CSRF-Token: " + login.csrf + "\r\nContent-Length: 50000\r\n\r\n" +
                  std::string(5000, 'x'));
  shutdown(fd, SHUT_WR);
  answer = ReadUntilClosed(fd, 12000);
  close(fd);
  EXPECT_EQ(JsonField(BodyOf(answer), "line"), cueweb::texts::kUploadIncomplete);
  EXPECT_EQ(peer.Connections(), connections);

  // Over the limit of the settings: refused before a byte of the body.
  answer = Raw(port, "POST /api/upload?name=a.mp3 HTTP/1.1\r\nHost: x\r\nCookie: " + login.cookie +
                         "\r\nX-CSRF-Token: " + login.csrf + "\r\nContent-Length: 1048577\r\n\r\n");
  EXPECT_EQ(StatusOf(answer), 413);

  // A refused name sends nothing.
  answer = Request("POST", "/api/upload?name=NUL.mp3", login, "abc", "application/octet-stream");
  EXPECT_EQ(JsonField(BodyOf(answer), "line"), cueweb::texts::kNameDevice);
  EXPECT_EQ(peer.Connections(), connections);
}

TEST_F(CuewebLan, ContinueIsSaidOnlyToARequestThatWillBeTaken) {
  config.settings.uploadLimit = 1 << 20;
  Start();
  Login login = LogIn();
  auto upload = [&](const std::string& session, size_t length) {
    int fd = ConnectFrom(port);
    SendAll(fd, "POST /api/upload?name=a.mp3 HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n" +
                    session + "Content-Length: " + std::to_string(length) + "\r\n\r\n");
    std::string answer = ReadUntilClosed(fd, 1500);
    close(fd);
    return answer;
  };
  const std::string session =
      "Cookie: " + login.cookie + "\r\nX-CSRF-Token: " + login.csrf + "\r\n";
  EXPECT_EQ(StatusOf(upload("", 10)), 401);
  EXPECT_EQ(StatusOf(upload(session, 2 << 20)), 413);
  EXPECT_EQ(StatusOf(upload(session, 10)), 100);
}

TEST_F(CuewebLan, MalformedHeadersAre400) {
  Start();
  const char* cases[] = {
      "POST /api/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding : chunked\r\nContent-Length: "
      "3\r\n\r\nabc",
      "GET / HTTP/1.1\r\nHost: x\r\nX-A: a\rb\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\r\nX A: b\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\r\nX-A: a%00b\r\n\r\n",
      // A folded line, a line ended by a bare LF and a line with no name
      // were dropped without a word: the request was taken without them.
      "GET / HTTP/1.1\r\nHost: x\r\nX-A: a\r\n b\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\r\nX-A: a\nHost: y\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\r\nno name here\r\n\r\n",
  };
  for (const char* request : cases) {
    SCOPED_TRACE(request);
    EXPECT_EQ(StatusOf(Raw(port, request)), 400);
  }
  std::string nul = "GET / HTTP/1.1\r\nHost: x\r\nX-A: a";
  nul += '\0';
  nul += "b\r\n\r\n";
  EXPECT_EQ(StatusOf(Raw(port, nul)), 400);
}

TEST_F(CuewebLan, AFreshRequestIsAnsweredBesideManyIdleConnections) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 1024) GTEST_SKIP() << "too few file descriptors";
  Start();
  std::vector<int> idle;
  for (int a = 0; a < 12; ++a) {
    const std::string source = "127.0.5." + std::to_string(a + 1);
    for (int i = 0; i < 16; ++i) idle.push_back(ConnectFrom(port, source.c_str()));
  }
  std::this_thread::sleep_for(200ms);
  const auto start = Clock::now();
  std::string answer =
      Raw(port, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.6.1");
  const auto took = Clock::now() - start;
  EXPECT_EQ(StatusOf(answer), 200);
  EXPECT_LT(took, 1500ms);
  EXPECT_LE(gateway->Server().OpenConnections(), gateway->Server().Limits().maxConnections);
  for (int fd : idle) close(fd);
}

TEST_F(CuewebLan, AFreshRequestIsAnsweredBesideManyStalledLoginBodies) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 1024) GTEST_SKIP() << "too few file descriptors";
  Start();
  // Without a session, each sends a login's head and the start of its body,
  // then nothing: a body still to come holds no place a fresh page needs.
  std::vector<int> stalled;
  for (int a = 0; a < 12; ++a) {
    const std::string source = "127.0.8." + std::to_string(a + 1);
    for (int i = 0; i < 16; ++i) {
      int fd = ConnectFrom(port, source.c_str());
      SendAll(fd, "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: 4000\r\n\r\npass");
      stalled.push_back(fd);
    }
  }
  std::this_thread::sleep_for(300ms);
  const auto start = Clock::now();
  std::string answer =
      Raw(port, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.9.1");
  const auto took = Clock::now() - start;
  EXPECT_EQ(StatusOf(answer), 200);
  EXPECT_LT(took, 1500ms);
  for (int fd : stalled) close(fd);
}

TEST_F(CuewebLan, HttpsSaysSoForAYearAndKeepsTheCookieToThisHostAndSession) {
  char folder[] = "/tmp/cueweb-tls-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string cert = std::string(folder) + "/cert.pem";
  const std::string key = std::string(folder) + "/key.pem";
  const std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "
      "/CN=localhost -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::string problem;
  cueweb::TlsContext tls = cueweb::MakeTlsContext(cert, key, problem);
  ASSERT_NE(tls, nullptr) << problem;
  Start(std::move(tls));
  httplib::SSLClient client("127.0.0.1", port);
  client.enable_server_certificate_verification(false);
  auto result = client.Post("/api/login", "password=richtig", "application/x-www-form-urlencoded");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_TRUE(std::regex_match(
      result->get_header_value("Set-Cookie"),
      std::regex("__Host-cueweb_session=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict; Secure")))
      << result->get_header_value("Set-Cookie");
  EXPECT_EQ(result->get_header_value("Strict-Transport-Security"), "max-age=31536000");

  // A client that offers only ciphers without authenticated encryption gets
  // no connection.
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
  ASSERT_EQ(SSL_CTX_set_cipher_list(context, "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA384"),
            1);
  int fd = ConnectFrom(port);
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  EXPECT_NE(SSL_connect(ssl), 1);
  SSL_free(ssl);
  close(fd);
  // The same client offering an AEAD suite is served.
  ASSERT_EQ(
      SSL_CTX_set_cipher_list(context, "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES128-GCM-SHA256"), 1);
  fd = ConnectFrom(port);
  ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  EXPECT_EQ(SSL_connect(ssl), 1);
  SSL_free(ssl);
  close(fd);
  SSL_CTX_free(context);
  std::filesystem::remove_all(folder);
}

TEST(CuewebSetPassword, AShortPasswordIsRefusedWithTheReasonAndTheFileKept) {
  char folder[] = "/tmp/cueweb-password-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/cueweb.ini";
  const std::string before =
      Gbk("监听地址=0.0.0.0:8580\n密码散列=$argon2id$v=19$m=8,t=1,p=1$old$old\n");
  std::ofstream(file, std::ios::binary) << before;
  auto read = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto run = [&](const std::string& input, std::string& err) {
    const std::string errFile = std::string(folder) + "/err";
    const std::string command = "printf '%s\\n' '" + input +
                                "' | " CUEWEB_PROGRAM " --set-password --settings " + file + " 2>" +
                                errFile + " >/dev/null";
    int status = std::system(command.c_str());
    std::ifstream in(errFile);
    err.assign(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  for (const char* weak : {"a", " ", "1", "elevenchars", "十一个汉字也还是太短了"}) {
    SCOPED_TRACE(weak);
    std::string err;
    EXPECT_EQ(run(weak, err), 2);
    EXPECT_NE(err.find("at least 12"), std::string::npos) << err;
    EXPECT_EQ(read(), before);
  }
  std::string err;
  EXPECT_EQ(run("twelve chars", err), 0) << err;
  const std::string after = read();
  EXPECT_NE(after, before);
  EXPECT_NE(after.find("$argon2id$"), std::string::npos);
  EXPECT_EQ(after.find("$old$old"), std::string::npos);
  std::filesystem::remove_all(folder);
}

// At start-up the program names the Remote.ini it took the track names
// from, and says once of each file saved in UTF-8 that it is read as such.
// (It stops there: the listen address is none of this machine's.)
TEST(CuewebStartUp, AFileReadAsUtf8IsSaidSoOnce) {
  char folder[] = "/tmp/cueweb-startup-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string remote = std::string(folder) + "/Remote.ini";
  const std::string ini = std::string(folder) + "/cueweb.ini";
  auto start = [&](const std::string& remoteBytes, const std::string& iniBytes, std::string& err) {
    std::ofstream(remote, std::ios::binary | std::ios::trunc) << remoteBytes;
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << iniBytes;
    const std::string errFile = std::string(folder) + "/err";
    const std::string command = CUEWEB_PROGRAM " --settings " + ini +
                                " --listen 192.0.2.1:8580 2>" + errFile + " >/dev/null";
    int status = std::system(command.c_str());
    std::ifstream in(errFile);
    err.assign(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  auto times = [](const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  const std::string said = " is read as UTF-8 (the programs write GBK)\n";
  std::string err;
  EXPECT_EQ(start("常用曲目=国歌\n", "遥控设置文件=" + remote + "\n", err), 1);
  EXPECT_EQ(times(err, "cueweb: track names and server from " + remote + "\n"), 1) << err;
  EXPECT_EQ(times(err, "cueweb: " + remote + said), 1) << err;
  EXPECT_EQ(times(err, "cueweb: " + ini + said), 1) << err;

  // Files in GBK, as the programs write them: nothing said of them.
  EXPECT_EQ(start(Gbk("常用曲目=国歌\n"), Gbk("遥控设置文件=") + remote + "\n", err), 1);
  EXPECT_EQ(times(err, "cueweb: track names and server from " + remote + "\n"), 1) << err;
  EXPECT_EQ(err.find("UTF-8"), std::string::npos) << err;
  std::filesystem::remove_all(folder);
}
