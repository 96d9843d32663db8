// cueweb's gateway: the page for phone browsers and its requests, each
// turned into one exchange with the broadcast server (server_exchanges.h),
// behind a password login.
//
// Requests (answers are JSON, UTF-8; "line" is a status line to show on
// top of the list, or null):
//   GET  /  /app.js  /app.css        the page (no login needed; it holds no data)
//   POST /api/login   password=...    sets the session cookie; {csrf}
//   POST /api/logout                  ends the session
//   GET  /api/state                   {csrf, schedules, common, list, server}
//   POST /api/switch  index=0..4      SwitchSchedule          {line}
//   POST /api/common  index=N         PlayCommonTrack         {line}
//   POST /api/list    index=N         PlayListTrack           {line}
//   POST /api/player  argument=1..8   PlayerControl           {line}
//   POST /api/play    index=N         PlaySongListEntry       {line}
//   POST /api/say     (text/plain UTF-8 body)  ReadText       {line}
//   GET  /api/songs                   StatusQuery  {line, current, ready, entries}
//   GET  /api/timetable?file=0|1      today's items of 晴天.zxb / 雨天.zxb
//   POST /api/upload?name=NAME        (the file as the body) UploadFile {line}
// Every request must name the gateway in its Host header (an IP address,
// localhost or a name of 主机名), else 421, and a POST that says where it
// comes from (Origin) must come from the page itself, else 403: a page of
// another site cannot reach the gateway through a visitor's browser.
// Every /api/ request but the login needs a live session (the cookie),
// else 401 and nothing reaches the server; every POST also needs the
// session's CSRF token in the X-CSRF-Token header, else 403. A malformed
// request is answered 400, one too large 413, and neither goes further;
// a client that asks to be told before it sends a body (100-continue) is
// told only after these checks.
//
// An upload is taken whole into a private temporary file first, and only
// then waits for the server's turn: a phone on a slow network holds no
// other phone's press. Its body must arrive at kUploadFloor bytes a second
// or better after kUploadGrace, or it is cut.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "cueweb/login_throttle.h"
#include "cueweb/server_exchanges.h"
#include "cueweb/sessions.h"
#include "cueweb/web_server.h"
#include "cueweb/web_settings.h"

namespace cueweb {

// Request bodies: a login form, a command form, an announcement (65,534
// bytes of code page 936 are at most this many bytes of UTF-8).
inline constexpr size_t kMaxLoginBody = 4096;
inline constexpr size_t kMaxFormBody = 1024;
inline constexpr size_t kMaxSayBody = 65534 / 2 * 3 + 2;
// Entries of a song list handed to the page.
inline constexpr size_t kMaxSongEntries = 4096;
inline constexpr const char* kSessionCookie = "cueweb_session";
// Under HTTPS: the browser sends it only to this very host, over HTTPS, and
// keeps it no longer than it runs.
inline constexpr const char* kTlsSessionCookie = "__Host-cueweb_session";
inline constexpr size_t kMaxUploadsAtOnce = 4;
inline constexpr uint64_t kUploadFloor = 8192;
inline constexpr std::chrono::seconds kUploadGrace{30};

struct GatewayConfig {
  Settings settings;
  HttpLimits http;
  SessionLimits sessions;
  ThrottleLimits throttle;
  QueueLimits queue;
  LinkLimits link;
  // A line on standard error for every login checked, for the service's log
  // (a benchmark's crowd of page users goes without).
  bool logLogins = true;
};

class Gateway {
 public:
  // `tls`: serve HTTPS with it (null: HTTP).
  explicit Gateway(GatewayConfig config, TlsContext tls = nullptr);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // Binds the listen address of the settings (port 0: any free port).
  bool Bind(std::string& problem);
  int Port() const { return m_port; }
  // "http://HOST:PORT/" (or https).
  std::string Url() const;
  // Serves until Stop(); Start() does so on a thread of its own.
  void Run();
  void Start();
  void Stop();

  SessionStore& Sessions() { return m_sessions; }
  LoginThrottle& Throttle() { return m_throttle; }
  ServerExchanges& Exchanges() { return m_exchanges; }
  WebServer& Server() { return *m_server; }

 private:
  class Routes;
  GatewayConfig m_config;
  std::unique_ptr<WebServer> m_server;
  SessionStore m_sessions;
  LoginThrottle m_throttle;
  ServerExchanges m_exchanges;
  std::unique_ptr<Routes> m_routes;
  std::atomic<size_t> m_uploading{0};
  int m_port = 0;
  std::thread m_thread;
};

}  // namespace cueweb
