/*
 * Serves the web pages and a JSON API that turns browser requests into exchanges on the control
 * link. Guard sees a request first: it bounds the body and checks the session and the CSRF token.
 * The route then reads its fields and, where it needs the link, runs its work through m_exchanges.
 * Results of the link come back as a "line" to show, null for nothing, while refused requests
 * carry an "error". Routes share the Gateway's sessions, login throttle and exchange queue. Bind
 * must succeed before Run or Start.
 */
#include "cueweb/gateway.h"

#include <ctime>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "cueweb/form.h"
#include "cueweb/password_hash.h"
#include "cueweb/web_assets.h"
#include "cueweb/web_texts.h"
#include "schedule/zxb.h"
#include "schedule/zxb_text.h"
#include "link/status_lines.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/unicode.h"

namespace cueweb {

namespace {

using httplib::Request;
using httplib::Response;
using Outcome = httplib::Server::HandlerResponse;

// A JSON string of UTF-8 text; '<', '>' and '&' escaped too, so no text
// can read as markup whatever a client does with it.
std::string Json(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || c == '<' || c == '>' || c == '&' || u == 0x7F) {
          // The escape is six characters and a terminating zero, which fits in eight.
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", u);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Track names and status texts are held in the ANSI code page and must be converted before they
// are quoted.
std::string JsonAnsi(std::string_view ansi) { return Json(codepage::AnsiToUtf8(ansi)); }

// A null pointer becomes a bare JSON null, which a client can tell from an empty string.
std::string JsonLine(const char* line) { return line ? Json(line) : "null"; }

// `each` must return finished JSON, since its result is inserted without further escaping. An
// empty list gives "[]".
template <typename List, typename Each>
std::string JsonArray(const List& list, Each each) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : list) {
    if (!first) out += ",";
    first = false;
    out += each(item);
  }
  return out + "]";
}

void Reply(Response& res, int status, const std::string& json) {
  res.status = status;
  res.set_content(json, "application/json; charset=utf-8");
}

void ReplyLine(Response& res, const char* line) { Reply(res, 200, "{\"line\":" + JsonLine(line) + "}"); }

void ReplyError(Response& res, int status, const std::string& text) {
  Reply(res, status, "{\"error\":" + Json(text) + "}");
}

// The rest of the request's body will not be read: the connection ends
// with this response.
void CloseAfter(Response& res) {
  res.set_header("Connection", "close");
  // The header only tells the client; this call makes the server's side close as well. When there
  // is no current connection, the header is all that is set.
  if (Connection* connection = Connection::Current()) connection->CloseAfterResponse();
}

// Accepts digits only, so a sign, a blank or a list such as "5, 5" gives nullopt. Twelve digits
// stay below 10^12, far from overflowing 64 bits.
std::optional<uint64_t> ContentLength(const Request& req) {
  std::string text = req.get_header_value("Content-Length");
  if (text.empty() || text.size() > 12) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

std::optional<std::string> SessionToken(const Request& req) {
  // With two Cookie headers it would be unclear which one counts, so the request is treated as
  // having no session.
  if (req.get_header_value_count("Cookie") != 1) return std::nullopt;
  return CookieValue(req.get_header_value("Cookie"), kSessionCookie);
}

}  // namespace

// ------------------------------------------------------------------- Routes

class Gateway::Routes {
 public:
  // The handlers set up by Install capture this object, so it must live as long as the server can
  // call them; the Gateway's destructor stops the server first.
  explicit Routes(Gateway& gateway) : g(gateway) {}
  void Install(WebServer& server);

 private:
  Outcome Guard(const Request& req, Response& res);
  void Login(const Request& req, Response& res);
  void Logout(const Request& req, Response& res);
  void State(const Request& req, Response& res);
  // A command form's number field, or a 400.
  std::optional<int> Field(const Request& req, Response& res, std::string_view name, int min,
                           int max);
  // Runs `work` as one exchange and answers its line.
  void Exchange(Response& res, const std::function<const char*(CControlLink&)>& work);
  void Songs(Response& res);
  void Say(const Request& req, Response& res);
  void Timetable(const Request& req, Response& res);
  void Upload(const Request& req, Response& res);
  std::string SetCookie(const std::string& value, long maxAge) const;

  Gateway& g;
};

// Sets the headers and limits common to all replies, then registers the routes. Guard is the
// pre-routing handler, so it runs before any route below and before the library reads a body.
void Gateway::Routes::Install(WebServer& server) {
  server.set_default_headers({
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "connect-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  });
  // Bounds the bodies that the library itself reads into memory; Guard applies the tighter limit
  // for each path.
  server.set_payload_max_length(kMaxSayBody);
  server.set_pre_routing_handler([this](const Request& req, Response& res) { return Guard(req, res); });
  server.set_error_handler([](const Request&, Response& res) {
    // Only an empty body is filled in, so an error text that a route has already written is kept.
    if (res.body.empty()) {
      res.set_content("{\"error\":" + Json(res.status == 404 ? "404" : texts::kBadRequest) + "}",
                      "application/json; charset=utf-8");
    }
  });

  for (size_t i = 0; i < kWebAssetCount; ++i) {
    const WebAsset& asset = kWebAssets[i];
    // The asset is captured by reference, so its table must outlive the server.
    server.Get(asset.path, [&asset](const Request&, Response& res) {
      res.set_content(asset.body.data(), asset.body.size(), asset.type);
    });
  }
  server.Post("/api/login", [this](const Request& req, Response& res) { Login(req, res); });
  server.Post("/api/logout", [this](const Request& req, Response& res) { Logout(req, res); });
  server.Get("/api/state", [this](const Request& req, Response& res) { State(req, res); });
  server.Post("/api/switch", [this](const Request& req, Response& res) {
    // Field has already answered 400 when it gives nothing, so the handlers built on it just
    // return in that case.
    if (auto index = Field(req, res, "index", 0, 4)) {
      Exchange(res, [&](CControlLink& link) { return SwitchLine(*index, link.SwitchSchedule(*index)); });
    }
  });
  // Builds the handler for one command code. The inner lambda copies `code` and `sentLine`,
  // because track's parameters are gone by the time a request arrives. A null sentLine, as for
  // /api/play, means that success shows nothing.
  auto track = [this](uint8_t code, const char* sentLine) {
    return [this, code, sentLine](const Request& req, Response& res) {
      if (auto index = Field(req, res, "index", 0, 65535)) {
        Exchange(res, [&](CControlLink& link) {
          SendOutcome outcome = link.SendCommand(code, *index);
          return outcome == SendOutcome::Sent ? sentLine : SendLine(outcome);
        });
      }
    };
  };
  server.Post("/api/common", track(PlayCommonTrack, status_lines::kCommonTrackSent));
  server.Post("/api/list", track(PlayListTrack, status_lines::kListTrackSent));
  server.Post("/api/play", track(PlaySongListEntry, nullptr));
  server.Post("/api/player", [this](const Request& req, Response& res) {
    if (auto argument = Field(req, res, "argument", 1, 8)) {
      Exchange(res, [&](CControlLink& link) {
        SendOutcome outcome = link.SendCommand(PlayerControl, *argument);
        return outcome == SendOutcome::Sent ? PlayerControlLine(*argument) : SendLine(outcome);
      });
    }
  });
  server.Post("/api/say", [this](const Request& req, Response& res) { Say(req, res); });
  server.Get("/api/songs", [this](const Request&, Response& res) { Songs(res); });
  server.Get("/api/timetable", [this](const Request& req, Response& res) { Timetable(req, res); });
  // Asking for a ContentReader keeps the library from reading the body before the handler runs.
  // Upload leaves the reader unused and takes the bytes from the Connection, so they never gather
  // in req.body.
  server.Post("/api/upload", [this](const Request& req, Response& res,
                                    const httplib::ContentReader&) { Upload(req, res); });
}

// Handled means the reply is complete and no route runs; Unhandled lets the routing go on.
// Decisions rest on the headers alone, as no body byte has been read yet.
Outcome Gateway::Routes::Guard(const Request& req, Response& res) {
  const bool hasLength = req.has_header("Content-Length");
  // `close` is set when a body may still be waiting: on a connection kept open, those bytes would
  // be taken for the start of the next request.
  auto refuse = [&](int status, const std::string& text, bool close) {
    ReplyError(res, status, text);
    if (close) CloseAfter(res);
    return Outcome::Handled;
  };
  // Bodies come with one length that is known before they are read, in the
  // clear: no chunks, no compression (nothing could bound them in advance).
  if (req.has_header("Transfer-Encoding")) return refuse(411, texts::kBadRequest, true);
  if (req.has_header("Content-Encoding")) return refuse(415, texts::kBadRequest, true);
  if (req.get_header_value_count("Content-Length") > 1 || req.get_header_value_count("Host") != 1)
    return refuse(400, texts::kBadRequest, true);
  uint64_t length = 0;
  if (hasLength) {
    auto value = ContentLength(req);
    if (!value) return refuse(400, texts::kBadRequest, true);
    length = *value;
  }
  const std::string& path = req.path;
  const bool post = req.method == "POST";
  // A GET with "Content-Length: 0" still passes; only a real body is refused.
  if (!post && length > 0) return refuse(400, texts::kBadRequest, true);
  if (post && !hasLength) return refuse(411, texts::kBadRequest, true);
  // An upload may have up to 4,294,967,295 bytes, the largest 32-bit number. Paths not named here
  // get the small form limit.
  const uint64_t limit = path == "/api/upload" ? 0xFFFFFFFFull
                         : path == "/api/login" ? kMaxLoginBody
                         : path == "/api/say"   ? kMaxSayBody
                                                : kMaxFormBody;
  if (length > limit) return refuse(413, texts::kTooLarge, true);
  // Pages and the login itself need no session; every other path under /api/ does, logout
  // included.
  if (path.rfind("/api/", 0) != 0 || path == "/api/login") return Outcome::Unhandled;

  auto token = SessionToken(req);
  std::optional<std::string> csrf;
  if (token) csrf = g.m_sessions.Find(*token);
  // The body is unread here too, but with a length of 0 there is nothing left over and the
  // connection can stay open.
  if (!csrf) return refuse(401, texts::kLoginNeeded, length > 0);
  // GET and HEAD are let through without the token, so routes registered with Get must not change
  // anything. State is one of them and hands the token to the page.
  if (req.method != "GET" && req.method != "HEAD") {
    if (req.get_header_value_count("X-CSRF-Token") != 1 ||
        !SameSecret(req.get_header_value("X-CSRF-Token"), *csrf))
      return refuse(403, texts::kBadCsrf, length > 0);
  }
  return Outcome::Unhandled;
}

// The value is inserted as it is, so it must hold no ';'. HttpOnly keeps the cookie from scripts,
// and Max-Age=0 makes the browser delete it.
std::string Gateway::Routes::SetCookie(const std::string& value, long maxAge) const {
  std::string cookie = std::string(kSessionCookie) + "=" + value +
                       "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(maxAge);
  // Only with TLS: a browser does not send a Secure cookie back over plain HTTP, and the login
  // would be lost.
  if (g.m_server->IsTls()) cookie += "; Secure";
  return cookie;
}

// The steps go from cheap to costly: a usable hash, the waiting time, the form, and the password
// last. An address that has to wait gets its answer without a password check, and a malformed form
// does not count as a failed attempt.
void Gateway::Routes::Login(const Request& req, Response& res) {
  const std::string& hash = g.m_config.settings.passwordHash;
  std::string problem;
  if (!IsUsableHash(hash, problem)) return ReplyError(res, 503, texts::kNoPasswordSet);
  const std::string& address = req.remote_addr;
  if (auto wait = g.m_throttle.Wait(address); wait.count() > 0) {
    // Rounds milliseconds up to whole seconds: 1500 gives 2499 / 1000 = 2, and 1 gives 1, so the
    // client is not told to retry after 0 seconds.
    const long seconds = static_cast<long>((wait.count() + 999) / 1000);
    char text[160];
    std::snprintf(text, sizeof text, texts::kTooManyFailures, static_cast<int>(seconds));
    res.set_header("Retry-After", std::to_string(seconds));
    return Reply(res, 429,
                 "{\"error\":" + Json(text) + ",\"retryAfter\":" + std::to_string(seconds) + "}");
  }
  auto form = ParseForm(req.body, 4);
  if (!form || !form->contains("password")) return ReplyError(res, 400, texts::kBadRequest);
  // Who logged in and who failed, for the school's IT person (the log of
  // the service); refused attempts that were not even checked are not logged.
  if (!CheckPassword(form->find("password")->second, hash)) {
    g.m_throttle.Failed(address);
    if (g.m_config.logLogins)
      std::fprintf(stderr, "cueweb: wrong password from %s\n", address.c_str());
    return ReplyError(res, 401, texts::kWrongPassword);
  }
  g.m_throttle.Succeeded(address);
  if (g.m_config.logLogins) std::fprintf(stderr, "cueweb: logged in from %s\n", address.c_str());
  // The two secrets travel apart: the token in a cookie that scripts cannot read, the CSRF value
  // in the body, from where the page returns it in X-CSRF-Token.
  SessionStore::Session session = g.m_sessions.Create();
  res.set_header("Set-Cookie", SetCookie(session.token, static_cast<long>(
                                                            g.m_sessions.Limits().lifetime.count())));
  Reply(res, 200, "{\"csrf\":" + Json(session.csrf) + "}");
}

void Gateway::Routes::Logout(const Request& req, Response& res) {
  // The session is removed on the server as well, so the token stops working even if a browser
  // keeps the cookie.
  if (auto token = SessionToken(req)) g.m_sessions.Remove(*token);
  res.set_header("Set-Cookie", SetCookie("", 0));
  Reply(res, 200, "{}");
}

void Gateway::Routes::State(const Request& req, Response& res) {
  // Guard has already found this session, but it can end between the two lookups, for instance by
  // a logout on another connection, so the result is checked again.
  auto csrf = g.m_sessions.Find(SessionToken(req).value_or(""));
  if (!csrf) return ReplyError(res, 401, texts::kLoginNeeded);
  const remote_ini::CommonSettings& common = g.m_config.settings.common;
  const ServerTarget& target = g.m_exchanges.Target();
  std::string json = "{\"csrf\":" + Json(*csrf);
  json += ",\"schedules\":" + JsonArray(kScheduleNames, [](const char* name) { return Json(name); });
  json += ",\"common\":" + JsonArray(common.commonTracks, JsonAnsi);
  json += ",\"list\":" + JsonArray(common.listTracks, JsonAnsi);
  json += ",\"server\":" + Json(target.host + ":" + std::to_string(target.port)) + "}";
  Reply(res, 200, json);
}

// A broken form, a missing field and a number out of range all get the same 400. When nothing is
// returned the reply is already written, and the caller must not write another.
std::optional<int> Gateway::Routes::Field(const Request& req, Response& res, std::string_view name,
                                          int min, int max) {
  auto form = ParseForm(req.body, 4);
  std::optional<int> value;
  if (form) {
    if (auto it = form->find(name); it != form->end()) value = ParseNumber(it->second, min, max);
  }
  if (!value) ReplyError(res, 400, texts::kBadRequest);
  return value;
}

void Gateway::Routes::Exchange(Response& res,
                               const std::function<const char*(CControlLink&)>& work) {
  const char* line = nullptr;
  // `work` writes to a local variable by reference, so it must be finished when Run returns.
  Turn turn = g.m_exchanges.Run([&](CControlLink& link) { line = work(link); });
  if (turn.outcome == TurnOutcome::Busy) {
    res.set_header("Retry-After", "1");
    // Busy is a 503 with a "line", so a client can show it in the same place as the other lines.
    return Reply(res, 503, "{\"line\":" + Json(texts::kBusy) + "}");
  }
  // Without a connection there is no result from `work`, so the turn's own line is shown. Failures
  // of the link still answer 200, because the request itself was fine.
  if (turn.outcome == TurnOutcome::NotConnected) line = turn.line;
  ReplyLine(res, line);
}

void Gateway::Routes::Say(const Request& req, Response& res) {
  // The body is the plain text itself, not a form. Malformed UTF-8 and zero bytes are turned away
  // before the conversion to the code page.
  if (!IsCleanUtf8(req.body)) return ReplyLine(res, status_lines::kTextNotEncodable);
  auto ansi = codepage::Utf8ToAnsi(req.body);
  if (!ansi) return ReplyLine(res, status_lines::kTextNotEncodable);
  // An empty text sends nothing and shows nothing.
  if (ansi->empty()) return ReplyLine(res, nullptr);
  Exchange(res, [&](CControlLink& link) { return ReadTextLine(link.ReadText(*ansi)); });
}

// Collects what the status query reports through its handlers, then builds the reply after the
// turn has ended. Texts arrive as views and are copied into strings here, because they are used
// after the exchange.
void Gateway::Routes::Songs(Response& res) {
  int32_t current = -1;
  std::optional<std::string> ready;
  std::vector<std::string> entries;
  bool listed = false;
  const char* line = nullptr;
  Turn turn = g.m_exchanges.Run([&](CControlLink& link) {
    StatusHandlers handlers;
    handlers.current = [&](int32_t value) { current = value; };
    handlers.readyText = [&](std::string_view text) { ready = std::string(text); };
    handlers.entriesBegin = [&](int32_t) { listed = true; };
    handlers.entries = [&](std::span<const std::string_view> run) {
      for (std::string_view entry : run) {
        // Entries past the limit are dropped, which bounds the memory and the reply however long
        // the list is.
        if (entries.size() < kMaxSongEntries) entries.emplace_back(entry);
      }
    };
    StatusOutcome outcome = link.QueryStatus(0, handlers);
    // The hint appears once a list has begun, even an empty one. If the query fails midway, its
    // status line is sent together with what had arrived.
    line = outcome == StatusOutcome::Done ? (listed ? status_lines::kDoubleClickHint : nullptr)
                                          : StatusLine(outcome);
  });
  if (turn.outcome == TurnOutcome::Busy) {
    res.set_header("Retry-After", "1");
    return Reply(res, 503, "{\"line\":" + Json(texts::kBusy) + "}");
  }
  if (turn.outcome == TurnOutcome::NotConnected) return ReplyLine(res, turn.line);
  // `current` stays -1 when the query did not report it; "ready" is null when no text came, as
  // opposed to an empty text.
  std::string json = "{\"line\":" + JsonLine(line) + ",\"current\":" + std::to_string(current);
  json += ",\"ready\":" + (ready ? JsonAnsi(*ready) : std::string("null"));
  json += ",\"entries\":" + JsonArray(entries, [](const std::string& e) { return JsonAnsi(e); });
  Reply(res, 200, json + "}");
}

// Reads the timetable from the local folder without using the link, so it answers even while an
// exchange is running.
void Gateway::Routes::Timetable(const Request& req, Response& res) {
  // The raw query is parsed here so that ParseForm's strict rules hold, such as refusing a
  // repeated name. Without a '?' the form is empty, no file number is found, and the answer is
  // 400.
  auto query = ParseForm(req.target.find('?') == std::string::npos
                             ? std::string_view()
                             : std::string_view(req.target).substr(req.target.find('?') + 1),
                         2);
  std::optional<int> file;
  if (query) {
    if (auto it = query->find("file"); it != query->end()) file = ParseNumber(it->second, 0, 4);
  }
  if (!file) return ReplyError(res, 400, texts::kBadRequest);
  // As the handheld's 查看: the sunny-day file for 晴天作息表, the rainy-day
  // file for every other entry.
  const char* name = *file == 0 ? "晴天.zxb" : "雨天.zxb";
  // The request supplies only a number, and one of two fixed names enters the path.
  const std::string path = g.m_config.settings.scheduleFolder + "/" + name;
  CZxb zxb;
  const char* message = nullptr;
  // A message can also come with a successful load; the reply then holds both the message and the
  // items.
  zxb.SetReporter([&](ZxbMessage m) { message = ZxbMessageText(m); });
  const bool loaded = zxb.Load(codepage::Utf8ToUtf16(path));
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills a variable of this call, not a buffer shared with other requests running at
  // the same time. Its tm_wday counts from 0 for Sunday, the numbering used to index the weekday
  // names.
  localtime_r(&now, &local);
  const int weekday = local.tm_wday;
  std::string json = "{\"file\":" + Json(name) + ",\"weekday\":" + std::to_string(weekday) +
                     ",\"weekdayName\":" + Json(texts::kWeekdays[weekday]);
  // A load that failed without reporting a reason still gets a text, so the client is not left
  // with neither message nor items.
  if (!loaded && !message) message = texts::kNoSchedule;
  json += ",\"message\":" + JsonLine(message);
  if (loaded) {
    json += ",\"title\":" + Json(codepage::Utf16ToUtf8(ZxbTitleText(zxb)));
    json += ",\"items\":" + JsonArray(*zxb.GetDay(static_cast<unsigned>(weekday)),
                                      [](const ZxbItem& item) {
                                        return JsonArray(ZxbColumnTexts(item), [](const auto& t) {
                                          return Json(codepage::Utf16ToUtf8(t));
                                        });
                                      });
  }
  Reply(res, 200, json + "}");
}

// Passes the file from the browser to the link in the pieces the link asks for, without holding it
// whole in memory. `taken` counts the bytes read so far, which tells `finish` how much of the body
// is still waiting.
void Gateway::Routes::Upload(const Request& req, Response& res) {
  Connection* connection = Connection::Current();
  const uint64_t size = ContentLength(req).value_or(0);
  uint64_t taken = 0;
  // What the body still holds once the upload is over: read and dropped
  // when little is left, so the browser gets its answer; otherwise the
  // connection ends.
  auto finish = [&](const char* line) {
    // Up to 8 MiB is skipped: a 10 MiB body refused after 1 MiB leaves 9 MiB and closes the
    // connection, while one refused after 3 MiB leaves 7 MiB and is drained.
    const uint64_t left = size - taken;
    if (left > 0 && !(left <= (8u << 20) && connection && connection->SkipBody(left)))
      CloseAfter(res);
    ReplyLine(res, line);
  };
  auto query = ParseForm(req.target.find('?') == std::string::npos
                             ? std::string_view()
                             : std::string_view(req.target).substr(req.target.find('?') + 1),
                         2);
  std::string name;
  if (query) {
    if (auto it = query->find("name"); it != query->end()) name = it->second;
  }
  if (!query || !connection) {
    // Does not go through `finish`: the body is left unread and the connection is closed.
    CloseAfter(res);
    return ReplyError(res, 400, texts::kBadRequest);
  }
  // The server stores the file under its own name: no folders from a client.
  name = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
  if (name.empty()) return finish(status_lines::kFileNameEmpty);
  auto ansi = IsCleanUtf8(name) ? codepage::Utf8ToAnsi(name) : std::nullopt;
  if (!ansi) return finish(status_lines::kFileNameNotEncodable);

  const char* line = nullptr;
  Turn turn = g.m_exchanges.Run([&](CControlLink& link) {
    UploadOutcome outcome = link.UploadFrom(size, *ansi, [&](char* buffer, size_t bytes) {
      // `taken` grows only after a successful read, so a failed one is not counted.
      if (!connection->ReadBody(buffer, bytes)) return false;
      taken += bytes;
      return true;
    });
    line = UploadLine(outcome);
  });
  if (turn.outcome == TurnOutcome::Busy) {
    res.set_header("Retry-After", "1");
    // The whole body is still unread and may be large, so it is not drained here.
    CloseAfter(res);
    return Reply(res, 503, "{\"line\":" + Json(texts::kBusy) + "}");
  }
  if (turn.outcome == TurnOutcome::NotConnected) line = turn.line;
  finish(line);
}

// ------------------------------------------------------------------ Gateway

Gateway::Gateway(GatewayConfig config, TlsContext tls)
    : m_config(std::move(config)),
      m_server(std::make_unique<WebServer>(m_config.http, std::move(tls))),
      m_sessions(m_config.sessions),
      m_throttle(m_config.throttle),
      m_exchanges(
          ServerTarget{[&] {
                         // An empty address in the settings means a server on this same machine.
                         // The members here read m_config, as the parameter has been moved from.
                         std::string host = codepage::AnsiToUtf8(m_config.settings.common.serverAddress);
                         return host.empty() ? std::string("127.0.0.1") : host;
                       }(),
                       m_config.settings.common.port, m_config.link},
          m_config.queue),
      m_routes(std::make_unique<Routes>(*this)) {
  // Settled before any request can read it, so Timetable can join folder and name without a check.
  if (m_config.settings.scheduleFolder.empty()) m_config.settings.scheduleFolder = ProgramFolder();
  m_routes->Install(*m_server);
}

// Stops the server and joins its thread before the members that the handlers use are destroyed.
Gateway::~Gateway() { Stop(); }

bool Gateway::Bind(std::string& problem) {
  const Endpoint& listen = m_config.settings.listen;
  // Port 0 lets the system choose a free port; m_port keeps the real one, which Url needs.
  if (listen.port == 0) {
    m_port = m_server->bind_to_any_port(listen.host);
  } else if (m_server->bind_to_port(listen.host, listen.port)) {
    m_port = listen.port;
  } else {
    m_port = -1;
  }
  if (m_port > 0) m_server->WidenBacklog();
  // Covers both ways of binding, as a failure of either leaves m_port at -1.
  if (m_port <= 0) {
    problem = "cannot listen on " + listen.host + ":" + std::to_string(listen.port) +
              " (is the address this machine's, and the port free?)";
    return false;
  }
  return true;
}

// Meaningful only after Bind has set the port. An IPv6 host gets brackets, and an address that
// stands for all interfaces is replaced by loopback, since a browser cannot open it: "::" becomes
// "[::]" and then 127.0.0.1.
std::string Gateway::Url() const {
  std::string host = m_config.settings.listen.host;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  if (host == "0.0.0.0" || host == "[::]") host = "127.0.0.1";
  return std::string(m_server->IsTls() ? "https" : "http") + "://" + host + ":" +
         std::to_string(m_port) + "/";
}

// Blocks until the server is shut down; Start runs the same loop on a thread of its own.
void Gateway::Run() { m_server->listen_after_bind(); }

void Gateway::Start() {
  m_thread = std::thread([this] { Run(); });
}

void Gateway::Stop() {
  // Has to come before the join, which would otherwise wait for a loop that does not end. The
  // thread is not joinable when Start was not called or an earlier Stop has joined it.
  m_server->Shutdown();
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace cueweb
