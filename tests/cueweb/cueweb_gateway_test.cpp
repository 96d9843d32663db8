// The gateway over HTTP against the shared answering peer: what reaches the
// server for each request, and what never does.
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "commands/status_lines.h"
#include "cueweb/server_exchanges.h"
#include "gateway_fixture.h"
#include "tests/support/protocol_bytes.h"

using namespace cueweb_test;
using namespace std::chrono_literals;
namespace lines = status_lines;

namespace {

// Sends requests to a running gateway and checks both sides: the HTTP answer, and the messages and
// connections that the answering peer counted. Most tests set the config, call Start, log in, and
// pass the resulting cookie and CSRF token to Request; Raw sends hand-written bytes where the
// request itself has to be odd. A refusal is proved by the peer's connection count staying at 0,
// not by the status alone. Two tests leave HTTP out and call the exchange queue directly from
// several threads, to check its order, its limits and how a link is handed on. The config has to
// be complete before Start.
struct ApiCall {
  const char* method;
  const char* target;
  const char* body;
};
// Every request that talks to the server, or hands out what a session may see.
const ApiCall kApiCalls[] = {
    {"GET", "/api/state", ""},
    {"POST", "/api/logout", ""},
    {"POST", "/api/switch", "index=0"},
    {"POST", "/api/common", "index=1"},
    {"POST", "/api/list", "index=1"},
    {"POST", "/api/player", "argument=1"},
    {"POST", "/api/play", "index=2"},
    {"POST", "/api/say", "hello"},
    {"GET", "/api/songs", ""},
    {"GET", "/api/timetable?file=0", ""},
    {"POST", "/api/upload?name=a.mp3", "RIFF"},
};

class CuewebGateway : public GatewayFixture {};

}  // namespace

TEST_F(CuewebGateway, WithoutALiveSessionEveryRequestIs401AndNothingReachesTheServer) {
  Start();
  Login stale = LogIn();
  // The session id is the part of the cookie after '='. Removing it in the gateway leaves the
  // visitor with a well-formed cookie that was once valid, unlike the two made-up ones below.
  gateway->Sessions().Remove(stale.cookie.substr(stale.cookie.find('=') + 1));
  const std::vector<Login> visitors = {
      {},                                                           // no cookie
      {"cueweb_session=nonsense", "", ""},                          // malformed token
      {"cueweb_session=0123456789abcdef0123456789abcdef", "", ""},  // never issued
      stale,                                                        // ended
  };
  for (const Login& visitor : visitors) {
    for (const ApiCall& call : kApiCalls) {
      SCOPED_TRACE(visitor.cookie + " " + call.target);
      std::string answer = Request(call.method, call.target, visitor, call.body);
      EXPECT_EQ(StatusOf(answer), 401);
      // A refused visitor must not be handed the CSRF token either, which /api/state could
      // otherwise give away.
      EXPECT_EQ(answer.find("\"csrf\""), std::string::npos);
    }
  }
  // Checked after all visitors and calls, so a single connection by any of them fails the test.
  EXPECT_EQ(peer.Connections(), 0);
  // The page itself needs no session: it holds no data.
  EXPECT_EQ(StatusOf(Raw(port, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")), 200);
}

TEST_F(CuewebGateway, LoginGivesAStrictExpiringSessionCookie) {
  Start();
  Login wrong = LogIn("falsch");
  EXPECT_EQ(lastStatus, 401);
  // A failed login must not leave a cookie behind, not even one for a session that does not work.
  EXPECT_TRUE(wrong.setCookie.empty());

  Login login = LogIn();
  ASSERT_EQ(lastStatus, 200);
  // The whole cookie has to match, so an extra or missing attribute fails too. Max-Age=43200 is 12
  // hours (12 * 3600), and there is no Secure because this gateway speaks plain HTTP.
  EXPECT_TRUE(std::regex_match(
      login.setCookie,
      std::regex("cueweb_session=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict; Max-Age=43200")))
      << login.setCookie;
  EXPECT_TRUE(std::regex_match(login.csrf, std::regex("[0-9a-f]{32}")));
  // The cookie is HttpOnly, so page scripts cannot read the session id; a token equal to it would
  // hand it to them.
  EXPECT_NE(login.csrf, login.cookie.substr(login.cookie.find('=') + 1));
  // Two logins are two sessions.
  EXPECT_NE(LogIn().cookie, login.cookie);
  EXPECT_EQ(peer.Connections(), 0);
}

// Each case pairs a request with the exact command bytes the server must get and the line the user
// must see. The expected "null" stands for an answer that carries no line.
TEST_F(CuewebGateway, EachCommandSendsItsBytesAndAnswersTheDialogsLine) {
  Start();
  Login login = LogIn();
  struct Case {
    const char* target;
    std::string body;
    std::string bytes;
    std::string line;
  };
  using cue_test::Command;
  const Case cases[] = {
      {"/api/switch", "index=0", Command(1, 0), "作息表切换成功[晴天]!"},
      {"/api/switch", "index=1", Command(1, 1), "作息表切换成功[雨天]!"},
      {"/api/switch", "index=2", Command(1, 2), "作息表切换成功[临时]!"},
      {"/api/switch", "index=3", Command(1, 3), "停止作息表的播放!"},
      {"/api/switch", "index=4", Command(1, 4), "开始作息表的播放!"},
      {"/api/common", "index=2", Command(2, 2), lines::kCommonTrackSent},
      {"/api/common", "index=255", Command(2, 255), lines::kCommonTrackSent},
      {"/api/list", "index=1", Command(3, 1), lines::kListTrackSent},
      {"/api/player", "argument=1", Command(4, 1), "播放/暂停命令已发送!"},
      {"/api/player", "argument=2", Command(4, 2), "前一曲命令已发送!"},
      {"/api/player", "argument=3", Command(4, 3), "后一曲命令已发送!"},
      {"/api/player", "argument=4", Command(4, 4), "停止播放命令已发送!"},
      {"/api/player", "argument=5", Command(4, 5), "增加音量命令已发送!"},
      {"/api/player", "argument=6", Command(4, 6), "减小音量命令已发送!"},
      {"/api/player", "argument=7", Command(4, 7), "静音命令已发送!"},
      {"/api/player", "argument=8", Command(4, 8), "最大音量命令已发送!"},
      {"/api/play", "index=3", Command(5, 3), "null"},
      {"/api/say", "同学们好", cue_test::ReadText(Gbk("同学们好")), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.body);
    // Emptied for each case, because the comparison below is with the whole list and not with its
    // end.
    ClearPeer();
    std::string answer =
        Request("POST", c.target, login, c.body,
                c.target == std::string("/api/say") ? "text/plain;charset=UTF-8"
                                                    : "application/x-www-form-urlencoded");
    ASSERT_EQ(StatusOf(answer), 200) << answer;
    EXPECT_EQ(JsonField(BodyOf(answer), "line"), c.line);
    // Commands have no reply, so the HTTP answer can arrive before the peer has read everything.
    // Three messages make a full exchange: greeting, command, leave.
    ASSERT_TRUE(peer.WaitForMessages(3));
    EXPECT_EQ(peer.Messages(), (std::vector<std::string>{"TOLQ", c.bytes, "QQQ"}));
  }
  // A track past the one-byte argument goes nowhere; an empty text neither.
  ClearPeer();
  EXPECT_EQ(JsonField(BodyOf(Request("POST", "/api/common", login, "index=256")), "line"),
            lines::kIndexTooLarge);
  EXPECT_EQ(JsonField(BodyOf(Request("POST", "/api/say", login, "", "text/plain")), "line"),
            "null");
  // Two requests but only one greeting and one leave: index 256 opened a link and sent no command
  // (255 is the largest that fits a byte), while the empty text opened no link at all.
  ASSERT_TRUE(peer.WaitForMessages(2));
  EXPECT_EQ(peer.Messages(),
            (std::vector<std::string>{"TOLQ", "QQQ"}));  // around the refused track
}

TEST_F(CuewebGateway, ServerRepliesGiveTheirLines) {
  AnsweringPeer::Script script;
  // The peer now answers a switch with an error code, which has to come out as the schedule line
  // rather than as a success.
  script.switchReply = "E1";
  peer.SetScript(script);
  config.settings.common.port = peer.port();
  Start();
  Login login = LogIn();
  EXPECT_EQ(JsonField(BodyOf(Request("POST", "/api/switch", login, "index=0")), "line"),
            lines::kScheduleEmpty);

  script.greetingReply = "NO";
  peer.SetScript(script);
  ClearPeer();
  EXPECT_EQ(JsonField(BodyOf(Request("POST", "/api/player", login, "argument=7")), "line"),
            lines::kNotConnected);
  // After a refused greeting the exchange stops: neither the command nor the leave message
  // follows.
  EXPECT_EQ(peer.Messages(), std::vector<std::string>{"TOLQ"});

  script.greetingReply = "OK";
  script.statusReply = {cue_test::EntriesReply(1, {Gbk("国歌"), Gbk("茉莉花")})};
  peer.SetScript(script);
  std::string songs = BodyOf(Request("GET", "/api/songs", login));
  // Compared as a whole string, so the order of the fields counts as well. The 1 given to
  // EntriesReply comes back as "current", and the names sent in GBK come back as UTF-8.
  EXPECT_EQ(songs,
            "{\"line\":\"双击歌曲列表可切换播放曲目!\",\"current\":1,\"ready\":null,"
            "\"entries\":[\"国歌\",\"茉莉花\"]}");

  config.settings.common.port = 1;  // nobody listens there
  // The new port is used only by a gateway started after the change, so it is stopped and started,
  // and the test logs in again.
  gateway->Stop();
  Start();
  login = LogIn();
  EXPECT_EQ(JsonField(BodyOf(Request("POST", "/api/player", login, "argument=7")), "line"),
            lines::kConnectFailed);
}

TEST_F(CuewebGateway, AWrongOrMissingCsrfTokenSendsNothing) {
  Start();
  Login login = LogIn();
  Login other = LogIn();
  // The cookie is valid in all four, so only the token can be the reason for a refusal: it is
  // missing, well-formed but unknown, from another session, or cut to 31 of its 32 characters. The
  // last one would pass a check that compares only as many characters as it was given.
  std::vector<Login> forgeries = {
      {login.cookie, "", ""},
      {login.cookie, "0123456789abcdef0123456789abcdef", ""},
      {login.cookie, other.csrf, ""},  // another session's token
      {login.cookie, login.csrf.substr(0, 31), ""},
  };
  for (const Login& forged : forgeries) {
    SCOPED_TRACE(forged.csrf);
    // 403 and not 401, because the session is alive and only the token is wrong.
    EXPECT_EQ(StatusOf(Request("POST", "/api/player", forged, "argument=1")), 403);
    EXPECT_EQ(StatusOf(Request("POST", "/api/upload?name=a.mp3", forged, "RIFF")), 403);
    EXPECT_EQ(StatusOf(Request("POST", "/api/logout", forged)), 403);
  }
  // Two tokens in one request: neither is believed.
  EXPECT_EQ(StatusOf(Raw(
                port, "POST /api/player HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: " +
                          login.cookie + "\r\nX-CSRF-Token: " + login.csrf + "\r\nX-CSRF-Token: " +
                          login.csrf + "\r\nContent-Length: 10\r\n\r\nargument=1")),
            403);
  EXPECT_EQ(peer.Connections(), 0);
  // The same request with the right token passes. This shows that the refusals came from the
  // token, and that the forged logouts did not end the session.
  EXPECT_EQ(StatusOf(Request("POST", "/api/player", login, "argument=1")), 200);
}

TEST_F(CuewebGateway, ACookieReplayedAfterLogoutIsRefused) {
  Start();
  Login login = LogIn();
  std::string out = Request("POST", "/api/logout", login);
  EXPECT_EQ(StatusOf(out), 200);
  // An empty value with Max-Age=0 makes the browser drop its cookie. A client can ignore that, so
  // the requests below send the old cookie once more.
  EXPECT_NE(out.find("Set-Cookie: cueweb_session=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0"),
            std::string::npos);
  // The old CSRF token goes along with the old cookie, and the answer is still 401: the session is
  // looked up before the token matters.
  EXPECT_EQ(StatusOf(Request("POST", "/api/player", login, "argument=1")), 401);
  EXPECT_EQ(StatusOf(Request("GET", "/api/songs", login)), 401);
  EXPECT_EQ(peer.Connections(), 0);
  // The entry is gone from the gateway's table, not merely marked as ended.
  EXPECT_EQ(gateway->Sessions().Size(), 0u);
}

TEST_F(CuewebGateway, MalformedOrOversizedRequestsAreRefusedBeforeTheServer) {
  Start();
  Login login = LogIn();
  const std::string session =
      "Cookie: " + login.cookie + "\r\nX-CSRF-Token: " + login.csrf + "\r\n";
  // Builds a POST with valid cookie and token, so a refusal is due to the oddity under test. The
  // extra header goes in front of the computed Content-Length; that is how "two lengths" gets its
  // second one. There both say 10, the size of "argument=1", and the request is refused even
  // though they agree.
  auto post = [&](const std::string& target, const std::string& extra, const std::string& body) {
    return "POST " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + session + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  // The status tells the kinds apart: 400 for a malformed request or value, 411 for a body without
  // a plain length, 413 for one too big, 415 for an encoded one. The sizes lie just past or well
  // past a limit: a 9000-byte header name against 8 KiB (8192), a form of 2013 bytes, an
  // announcement of kMaxSayBody + 1.
  const Case cases[] = {
      {"no request line", "GARBAGE\r\n\r\n", 400},
      {"unknown version", "GET / HTTP/9.9\r\nHost: x\r\n\r\n", 400},
      {"no Host", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", 400},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\nConnection: close\r\n\r\n", 400},
      {"headers past 8 KiB",
       "GET / HTTP/1.1\r\nHost: x\r\n" + std::string(9000, 'a') + ": b\r\n\r\n", 400},
      {"two lengths", post("/api/player", "Content-Length: 10\r\n", "argument=1"), 400},
      {"length not a number",
       "POST /api/player HTTP/1.1\r\nHost: x\r\n" + session + "Content-Length: 1x\r\n\r\n", 400},
      {"no length", "POST /api/player HTTP/1.1\r\nHost: x\r\n" + session + "\r\n", 411},
      {"chunked", post("/api/player", "Transfer-Encoding: chunked\r\n", "0\r\n\r\n"), 411},
      {"compressed", post("/api/say", "Content-Encoding: gzip\r\n", "abc"), 415},
      {"body on a GET",
       "GET /api/songs HTTP/1.1\r\nHost: x\r\n" + session + "Content-Length: 3\r\n\r\nabc", 400},
      {"form too big", post("/api/player", "", "argument=1&x=" + std::string(2000, 'a')), 413},
      {"announcement too big", post("/api/say", "", std::string(cueweb::kMaxSayBody + 1, 'a')),
       413},
      {"bad escape", post("/api/player", "", "argument=%G1"), 400},
      {"argument out of range", post("/api/player", "", "argument=9"), 400},
      {"schedule out of range", post("/api/switch", "", "index=5"), 400},
      {"negative index", post("/api/common", "", "index=-1"), 400},
      {"field twice", post("/api/switch", "", "index=1&index=2"), 400},
      {"no field", post("/api/switch", "", "what=1"), 400},
      {"bad timetable",
       "GET /api/timetable?file=x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + session + "\r\n",
       400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Some of these requests do not ask for the connection to be closed, so the time also shows
    // that the gateway closes it on its own.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(StatusOf(Raw(port, c.request)), c.status);
    // Answered and closed, not left waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
  // Text the server's code page cannot carry is refused with the dialogs' line.
  std::string answer = Raw(port, post("/api/say", "", "\xFF\xFE"));
  // 0xFF and 0xFE occur nowhere in valid UTF-8, so decoding fails. The four bytes in the next
  // request are valid UTF-8 for U+1F514, a character that GBK lacks, so there the conversion
  // fails.
  EXPECT_EQ(JsonField(BodyOf(answer), "line"), lines::kTextNotEncodable);
  answer = Raw(port, post("/api/say", "", "\xF0\x9F\x94\x94"));
  EXPECT_EQ(JsonField(BodyOf(answer), "line"), lines::kTextNotEncodable);
  EXPECT_EQ(peer.Connections(), 0);
  // The longest announcement the link takes still goes through.
  answer = Raw(port, post("/api/say", "", std::string(65534, 'a')));
  EXPECT_EQ(JsonField(BodyOf(answer), "line"), "null");
  ASSERT_TRUE(peer.WaitForMessages(3));
  EXPECT_EQ(peer.MessageCount('Y'), 1u);
  answer = Raw(port, post("/api/say", "", std::string(65535, 'a')));
  EXPECT_EQ(JsonField(BodyOf(answer), "line"), lines::kTextTooLong);
}

TEST_F(CuewebGateway, TricklingClientsAreClosedInTimeAndDoNotBlockOthers) {
  // The limits are set before Start. One second for the head is short enough to test and still
  // well above the time a normal request needs.
  config.http.head = 1000ms;
  config.http.connectionsPerAddress = 8;
  Start();
  // Twelve connections from one address send a request's head a byte at a
  // time: eight are served (and trickle), four are closed at once.
  std::vector<int> slow;
  for (int i = 0; i < 12; ++i) slow.push_back(ConnectFrom(port, "127.0.0.1"));
  const std::string head = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ";
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (size_t i = 0; !stop && i < 200; ++i) {
      // Once the prepared head has been sent, 'a' goes on lengthening the X-Slow value, so the
      // head never ends. MSG_NOSIGNAL matters because the gateway closes these sockets while the
      // loop still writes: without it SIGPIPE would end the test program.
      for (int fd : slow) send(fd, i < head.size() ? &head[i] : "a", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(50ms);
    }
  });
  // Meanwhile others are served at once, also from the same address once
  // the trickling has been cut off.
  for (const char* source : {"127.0.0.2", "127.0.0.3"}) {
    // The bound of 900 ms is below the head limit of 1 s, so a visitor who had to wait for the
    // slow ones to be cut off would fail it.
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(StatusOf(Raw(port, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", source)),
              200);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 900ms);
  }
  int closed = 0;
  for (int fd : slow) {
    ReadUntilClosed(fd, 4000);  // ends when the gateway closes it
    ++closed;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  // The thread is stopped and joined before the sockets are closed. Closed earlier, a descriptor
  // number could be given to another connection and the thread would write into that one.
  stop = true;
  trickle.join();
  for (int fd : slow) close(fd);
  EXPECT_EQ(closed, 12);
  // The head limit (1 s) plus a worker's turn; far less than the trickle's 10 s.
  EXPECT_LT(took, 4s);
  // The address that trickled is served again, so its eight places were given back.
  EXPECT_EQ(StatusOf(Raw(port, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")), 200);
}

TEST_F(CuewebGateway, AThousandFailedLoginsAreSlowedAndKeepNoMemory) {
  // Far fewer than the 200 addresses that fail further down, so that the bound is really reached.
  config.throttle.maxAddresses = 64;
  Start();
  int checked = 0;
  int slowed = 0;
  // A script that keeps its connection while it may (each carries at most
  // 100 requests).
  int fd = -1;
  // Sends one login and returns the answer, reading up to the '}' that ends its JSON. The
  // connection is kept in fd between calls.
  auto attempt = [&](const std::string& password) {
    std::string body = "password=" + password;
    const std::string request =
        "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    std::string answer;
    for (int round = 0; round < 2 && answer.find('}') == std::string::npos; ++round) {
      // The first round uses the open connection if there is one. The second runs only when no
      // complete answer came, as when the gateway has closed a used-up connection, and sends the
      // request again on a new one.
      if (fd < 0 || round > 0) {
        if (fd >= 0) close(fd);
        fd = ConnectFrom(port);
      }
      SendAll(fd, request);
      answer.clear();
      char buffer[2048];
      while (answer.find('}') == std::string::npos) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
      }
    }
    return answer;
  };
  // The second number in statm is the resident set in pages; times the page size it gives bytes.
  // If it cannot be read, the result is 0.
  auto rss = [] {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f && std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    if (f) std::fclose(f);
    return resident * sysconf(_SC_PAGESIZE);
  };
  long before = 0;
  std::string retryAfter;
  // A long-lived client that keeps its connection, as a script would.
  for (int i = 0; i < 1000; ++i) {
    // The starting point is taken after 100 attempts, so that buffers and tables set up once are
    // not counted as growth.
    if (i == 100) before = rss();
    std::string answer = attempt("guess" + std::to_string(i));
    int status = StatusOf(answer);
    if (status == 401) ++checked;
    if (status == 429) {
      ++slowed;
      std::smatch m;
      if (std::regex_search(answer, m, std::regex("Retry-After: (\\d+)"))) retryAfter = m[1];
    }
  }
  // While an address waits, not even the right password is checked.
  EXPECT_EQ(StatusOf(attempt(kPassword)), 429);
  close(fd);
  const long growth = rss() - before;
  // Each attempt ended in 401 or 429; a lost connection or another status would leave the sum
  // short.
  EXPECT_EQ(checked + slowed, 1000);
  // Four checks are free, and the waits after that are 1, 2, 4 and 8 s. The fifth check is thus
  // possible after about 1 s, the sixth after 3, the seventh after 7, the eighth after 15 and a
  // ninth only after 31, which is more than the run is expected to take.
  EXPECT_LE(checked, 8) << "each check after the fourth doubles the wait";
  EXPECT_FALSE(retryAfter.empty());
  EXPECT_EQ(gateway->Sessions().Size(), 0u);
  // A thousand attempts from one address share a single entry.
  EXPECT_EQ(gateway->Throttle().Size(), 1u);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(growth, 8 << 20) << "resident memory grew by " << growth << " bytes";
#else
  (void)growth;  // the sanitizer's quarantine holds freed memory on purpose
#endif
  // Other addresses are not slowed by it, and the table of addresses stays bounded.
  for (int i = 0; i < 200; ++i) {
    std::string source = "127.0.1." + std::to_string(i + 1);
    LogIn("falsch", source.c_str());
    EXPECT_EQ(lastStatus, 401) << source;
  }
  // 201 addresses have failed by now, and the table still holds no more than maxAddresses.
  EXPECT_LE(gateway->Throttle().Size(), 64u);
  // A visitor from an address not seen before can still log in after the table has reached its
  // bound.
  LogIn(kPassword, "127.0.2.1");
  EXPECT_EQ(lastStatus, 200);
  EXPECT_EQ(peer.Connections(), 0);
}

// Four wrong passwords in a row from one address are all checked; the first
// wait, 1 s, comes after the fourth, and each further one doubles it.
TEST_F(CuewebGateway, FourWrongPasswordsAreCheckedBeforeTheFirstWait) {
  Start();
  const char* source = "127.0.5.1";
  auto attempt = [&] {
    const std::string body = "password=falsch";
    return Raw(port,
               "POST /api/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body,
               source);
  };
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(StatusOf(attempt()), 401) << "wrong password " << i;
  // The fifth attempt comes inside the wait and is refused unchecked.
  std::string answer = attempt();
  EXPECT_EQ(StatusOf(answer), 429);
  EXPECT_NE(answer.find("\r\nRetry-After: 1\r\n"), std::string::npos) << answer;
  // Sleeps for what is left of the wait as the gateway reports it, plus 50 ms so as not to arrive
  // right on its edge.
  std::this_thread::sleep_for(gateway->Throttle().Wait(source) + std::chrono::milliseconds(50));
  EXPECT_EQ(StatusOf(attempt()), 401) << "the fifth, after the wait";
  answer = attempt();
  EXPECT_EQ(StatusOf(answer), 429);
  // 2 and not more: the attempt refused during the first wait did not count as a failure, only the
  // five checked ones did.
  EXPECT_NE(answer.find("\r\nRetry-After: 2\r\n"), std::string::npos) << answer;
}

TEST_F(CuewebGateway, TheTimetableIsTodaysItemsOfTheChosenFile) {
  char folder[] = "/tmp/cueweb-zxb-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // The folder exists but is empty, so the name for index 1 can be worked out while its file is
  // not found.
  config.settings.scheduleFolder = folder;
  Start();
  Login login = LogIn();
  std::string body = BodyOf(Request("GET", "/api/timetable?file=1", login));
  EXPECT_EQ(JsonField(body, "file"), "雨天.zxb");
  EXPECT_EQ(JsonField(body, "message"), "找不到作息表文件!");
  std::filesystem::remove_all(folder);
  // The timetable is read from files on the gateway's side, so even a missing one does not lead to
  // a question to the server.
  EXPECT_EQ(peer.Connections(), 0);
}

TEST_F(CuewebGateway, WithoutAFolderTheTimetableIsTheOneTheHandheldFinds) {
  char folder[] = "/tmp/cueweb-xdg-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string data = std::string(folder) + "/data";
  std::filesystem::create_directories(data + "/handcue");
  // Only one of the two files is copied, so index 0 is found and index 1 is not, within the same
  // run.
  std::filesystem::copy_file(CUE_SAMPLE_DIR "/晴天.zxb", data + "/handcue/晴天.zxb");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  // Points the system-wide search at a folder that does not exist; otherwise files installed on
  // the machine could be found and change the result.
  setenv("XDG_DATA_DIRS", (std::string(folder) + "/none").c_str(), 1);
  Start();
  Login login = LogIn();
  std::string body = BodyOf(Request("GET", "/api/timetable?file=0", login));
  EXPECT_EQ(JsonField(body, "file"), "晴天.zxb");
  EXPECT_EQ(JsonField(body, "message"), "null");
  EXPECT_NE(body.find("\"items\":["), std::string::npos) << body;
  // 雨天.zxb is nowhere there (the test's own folder has none either).
  body = BodyOf(Request("GET", "/api/timetable?file=1", login));
  EXPECT_EQ(JsonField(body, "message"), "找不到作息表文件!");
  // The environment belongs to the whole process, so later tests would search this removed folder.
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
  std::filesystem::remove_all(folder);
}

TEST(CuewebExchanges, OneExchangeAtATimeInTheOrderTheyCame) {
  AnsweringPeer peer;
  // The last pair holds the limits: at most 64 callers in line, each waiting up to 10 s. The 16
  // threads below therefore all get a turn.
  cueweb::ServerExchanges exchanges({"127.0.0.1", peer.port(), {}}, {64, 10s});
  std::atomic<int> active{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      exchanges.Run([&](CControlLink& link) {
        int now = ++active;
        most = std::max(most.load(), now);
        link.SendCommand(4, 1);
        // Holding the turn for 2 ms gives a second exchange time to overlap, which would raise the
        // highest count above 1.
        std::this_thread::sleep_for(2ms);
        --active;
      });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(peer.MessageCount('S'), 16u);

  // A line longer than its bound, or a wait longer than its limit: no turn,
  // and nothing of it is sent.
  const int before = peer.Connections();
  // One place in line and 200 ms of patience, so both ways of being turned away can be reached
  // quickly.
  cueweb::ServerExchanges narrow({"127.0.0.1", peer.port(), {}}, {1, 200ms});
  std::atomic<bool> release{false};
  // Takes the turn and keeps it until release, without sending a command. The loop below waits for
  // its connection, so the next caller surely finds the turn taken.
  std::thread holder([&] {
    narrow.Run([&](CControlLink&) {
      while (!release) std::this_thread::sleep_for(5ms);
    });
  });
  while (peer.Connections() < before + 1) std::this_thread::sleep_for(1ms);
  // Fills the only place in line. The main thread tries next, once Waiting shows that this one is
  // there, and is refused for lack of room.
  std::thread waiter(
      [&] { EXPECT_EQ(narrow.Run([](CControlLink&) {}).outcome, cueweb::TurnOutcome::Busy); });
  while (narrow.Waiting() < 1) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(narrow.Run([](CControlLink&) {}).outcome, cueweb::TurnOutcome::Busy);  // line full
  // Joined before release is set, so its Busy can come only from the time limit and not from a
  // turn it was given.
  waiter.join();  // gave up after 200 ms
  release = true;
  holder.join();
  // Only the holder connected. The two refused callers opened nothing, and the count of commands
  // is still the 16 from above.
  EXPECT_EQ(peer.Connections(), before + 1);
  EXPECT_EQ(peer.MessageCount('S'), 16u);
}

// Requests that wait while one runs take the open link in turn, with one
// greeting for the lot; the last in line leaves. A lone request connects and
// leaves as cuectl does, and a link the server closed between two turns is
// not reused.
TEST(CuewebExchanges, WaitingRequestsTakeTheOpenLinkAndTheLastLeaves) {
  AnsweringPeer peer;
  cueweb::ServerExchanges exchanges({"127.0.0.1", peer.port(), {}}, {64, 10s});
  // Polls a condition for up to 5 s and returns its last result, so a missed event fails the test
  // instead of hanging it.
  auto until = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return done();
  };
  // One holds its turn while `waiting` more line up behind it.
  auto busyMoment = [&](int waiting, const std::function<void()>& whileHeld) {
    // Counts are compared with this one, because the helper runs twice against the same peer.
    const size_t sent = peer.MessageCount('S');
    std::atomic<bool> release{false};
    std::thread first([&] {
      EXPECT_EQ(exchanges
                    .Run([&](CControlLink& link) {
                      link.SendCommand(4, 1);
                      while (!release) std::this_thread::sleep_for(1ms);
                    })
                    .outcome,
                cueweb::TurnOutcome::Ran);
    });
    // The first command at the peer proves that the first caller holds the turn before others line
    // up.
    ASSERT_TRUE(until([&] { return peer.MessageCount('S') == sent + 1; }));
    std::vector<std::thread> rest;
    for (int i = 0; i < waiting; ++i) {
      rest.emplace_back([&] {
        EXPECT_EQ(exchanges.Run([](CControlLink& link) { link.SendCommand(4, 2); }).outcome,
                  cueweb::TurnOutcome::Ran);
      });
    }
    // Released only when all of them are in line. A caller who came later could find the link
    // already left, and the number of connections would vary from run to run.
    ASSERT_TRUE(until([&] { return exchanges.Waiting() == size_t(waiting); }));
    whileHeld();
    release = true;
    first.join();
    for (auto& t : rest) t.join();
    // A command has no answer: the peer may read the last one just after.
    EXPECT_TRUE(until([&] { return peer.MessageCount('S') == sent + 1 + size_t(waiting); }));
  };

  busyMoment(3, [] {});
  // With 3 waiting, the first sends one command and the others three, all on the same link.
  EXPECT_EQ(peer.Connections(), 1);  // four exchanges, one connect and greeting
  ASSERT_TRUE(peer.WaitForClosed(1));
  EXPECT_EQ(peer.MessageCount('Q'), 1u);  // left once, by the last

  exchanges.Run([](CControlLink& link) { link.SendCommand(4, 3); });
  // The link was left when the line ran empty, so this lone request needs a connection of its own.
  EXPECT_EQ(peer.Connections(), 2);
  ASSERT_TRUE(peer.WaitForClosed(2));
  EXPECT_EQ(peer.MessageCount('Q'), 2u);

  // The server drops the connection while the first runs: the one waiting
  // connects afresh instead of sending into the closed link.
  busyMoment(1, [&] { peer.CloseAll(); });
  // Two connections from before, one for the caller whose link was cut, and one that the waiting
  // caller opened for itself: 4.
  EXPECT_EQ(peer.Connections(), 4);
}

TEST_F(CuewebGateway, HttpsWithTheCertificateOfTheSettings) {
  char folder[] = "/tmp/cueweb-tls-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string cert = std::string(folder) + "/cert.pem";
  const std::string key = std::string(folder) + "/key.pem";
  // Makes a self-signed certificate for one day. With -nodes the key file has no passphrase, so it
  // can be loaded without asking for one.
  const std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "
      "/CN=localhost -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::string problem;
  // The certificate file is given in place of the key. A failure shows as a null context together
  // with a text in problem.
  EXPECT_EQ(cueweb::MakeTlsContext(cert, cert, problem), nullptr);  // the key is no key
  EXPECT_FALSE(problem.empty());
  cueweb::TlsContext tls = cueweb::MakeTlsContext(cert, key, problem);
  ASSERT_NE(tls, nullptr) << problem;
  // The context is moved into the gateway, so tls must not be used after this.
  Start(std::move(tls));
  // rfind with position 0 looks only at the start, so this asks whether the address begins with
  // https.
  EXPECT_EQ(gateway->Url().rfind("https://", 0), 0u);

  httplib::SSLClient client("127.0.0.1", port);
  // No authority signed the certificate, so a client that verifies it would refuse to connect.
  client.enable_server_certificate_verification(false);
  auto result = client.Post("/api/login", "password=richtig", "application/x-www-form-urlencoded");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  // Over TLS the cookie also gets Secure, which keeps a browser from sending it over plain HTTP.
  EXPECT_NE(result->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
  // Plain HTTP to it gets no answer.
  EXPECT_EQ(StatusOf(Raw(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n")), 0);
  std::filesystem::remove_all(folder);
}
