// A gateway on 127.0.0.1 (any free port) in front of the shared answering
// peer, with the password "richtig" stored at the least hash cost, and HTTP
// helpers that speak to it as a browser would.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "cueweb/gateway.h"
#include "cueweb/password_hash.h"
#include "platform/codepage/codepage.h"
#include "tests/support/answering_peer.h"

namespace cueweb_test {

inline constexpr const char* kPassword = "richtig";

inline std::string Gbk(const std::string& utf8) { return *codepage::Utf8ToAnsi(utf8); }

// A connection from `source` (an address of 127/8) to the gateway.
inline int ConnectFrom(int port, const char* source = "127.0.0.1") {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source, &local.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads until the peer closes or `ms` pass without a byte.
inline std::string ReadUntilClosed(int fd, int ms = 5000) {
  std::string out;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) break;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

// One request on a connection of its own; the whole answer.
inline std::string Raw(int port, const std::string& request, const char* source = "127.0.0.1") {
  int fd = ConnectFrom(port, source);
  if (fd < 0) return "";
  SendAll(fd, request);
  std::string answer = ReadUntilClosed(fd);
  close(fd);
  return answer;
}

// The status code of an answer ("HTTP/1.1 200 OK..."), 0 when none.
inline int StatusOf(const std::string& answer) {
  if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
  return std::atoi(answer.substr(9, 3).c_str());
}

inline std::string BodyOf(const std::string& answer) {
  size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

// The JSON string field `name` of a flat answer, as its raw text; "null" stays "null".
inline std::string JsonField(const std::string& body, const std::string& name) {
  std::smatch m;
  if (std::regex_search(body, m, std::regex("\"" + name + "\":(null|\"([^\"]*)\")")))
    return m[1] == "null" ? "null" : m[2].str();
  return "";
}

class GatewayFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cueweb::StartCrypto());
    static const std::string hash = *cueweb::HashPassword(kPassword, cueweb::LeastCost());
    cueweb::Settings& s = config.settings;
    s.listen = {"127.0.0.1", 0};
    s.common.serverAddress = "127.0.0.1";
    s.common.port = peer.port();
    s.common.commonTracks = {Gbk("上课铃"), Gbk("下课铃"), Gbk("眼保健操")};
    s.common.listTracks = {Gbk("广播操"), Gbk("升旗音乐")};
    s.passwordHash = hash;
    s.hostNames = {"x"};
    config.link.connectMs = 2000;
    config.link.replyMs = 2000;
  }
  void TearDown() override {
    if (gateway) gateway->Stop();
  }

  void Start(cueweb::TlsContext tls = nullptr) {
    gateway = std::make_unique<cueweb::Gateway>(config, std::move(tls));
    std::string problem;
    ASSERT_TRUE(gateway->Bind(problem)) << problem;
    gateway->Start();
    port = gateway->Port();
  }

  // Waits until every connection to the peer has ended, then forgets its
  // messages (a leave may be recorded after the next greeting otherwise).
  void ClearPeer() {
    for (int i = 0; i < 500 && peer.ClosedConnections() < peer.Connections(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    peer.Clear();
  }

  struct Login {
    std::string cookie;  // "cueweb_session=..."
    std::string csrf;
    std::string setCookie;
  };
  Login LogIn(const char* password = kPassword, const char* source = "127.0.0.1") {
    std::string body = std::string("password=") + password;
    std::string answer = Raw(port,
                             "POST /api/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body,
                             source);
    lastStatus = StatusOf(answer);
    Login login;
    std::smatch m;
    if (std::regex_search(answer, m, std::regex("Set-Cookie: ([^\r]*)"))) {
      login.setCookie = m[1];
      login.cookie = login.setCookie.substr(0, login.setCookie.find(';'));
    }
    login.csrf = JsonField(BodyOf(answer), "csrf");
    return login;
  }

  // A request as the page sends it; the whole answer.
  std::string Request(const std::string& method, const std::string& target, const Login& login,
                      const std::string& body = "",
                      const std::string& type = "application/x-www-form-urlencoded") {
    std::string head = method + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    if (!login.cookie.empty()) head += "Cookie: " + login.cookie + "\r\n";
    if (!login.csrf.empty()) head += "X-CSRF-Token: " + login.csrf + "\r\n";
    if (method == "POST")
      head +=
          "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return Raw(port, head + "\r\n" + body);
  }

  AnsweringPeer peer;
  cueweb::GatewayConfig config;
  std::unique_ptr<cueweb::Gateway> gateway;
  int port = 0;
  int lastStatus = 0;
};

}  // namespace cueweb_test
