/*
 * Serves the web pages and a JSON interface, and turns requests into commands on the control link.
 * Each request meets Guard first, which checks its framing, host, origin, size and session; then
 * its route parses the input strictly, and those that need the link take a turn through
 * m_exchanges. Sessions, login throttle, exchange queue and upload count are shared by all
 * requests and live in Gateway. Bind has to succeed before Run or Start, and Url needs the port
 * that Bind found.
 */
#include "cueweb/gateway.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

#include "commands/commands.h"
#include "commands/status_lines.h"
#include "cueweb/body_spool.h"
#include "cueweb/form.h"
#include "cueweb/password_hash.h"
#include "cueweb/upload_name.h"
#include "cueweb/web_assets.h"
#include "cueweb/web_texts.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/unicode.h"
#include "schedule/zxb.h"
#include "schedule/zxb_text.h"
#include "settings/file_locations.h"

namespace cueweb {

namespace {

using httplib::Request;
using httplib::Response;
using Outcome = httplib::Server::HandlerResponse;
using Json = nlohmann::ordered_json;  // keys in the order written

// A null line becomes JSON null, which tells the client that there is nothing to show.
Json Line(const char* line) { return line ? Json(line) : Json(nullptr); }

// Settings and control link texts are in the ANSI code page, while JSON must be UTF-8, so they
// pass through here before entering an answer.
Json Ansi(std::string_view ansi) { return codepage::AnsiToUtf8(ansi); }

// The answer's JSON, UTF-8. '<', '>' and '&' only ever stand inside its
// strings: escaped there too, so no text can read as markup whatever a
// client does with it.
void Reply(Response& res, int status, const Json& body) {
  // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
  // default handler would throw and the request would get no proper answer.
  const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  res.status = status;
  res.set_content(out, "application/json; charset=utf-8");
}

// The status is 200 even when the line tells of a failed command: the HTTP request itself was
// handled, and the line is for the user to read.
void ReplyLine(Response& res, const char* line) { Reply(res, 200, {{"line", Line(line)}}); }

void ReplyError(Response& res, int status, const std::string& text) {
  Reply(res, status, {{"error", text}});
}

void ReplyBusy(Response& res, const char* line) {
  res.set_header("Retry-After", "1");
  Reply(res, 503, {{"line", line}});
}

// The rest of the request's body will not be read: the connection ends
// with this response.
void CloseAfter(Response& res) {
  // The header tells the client, and the Connection object ends it on this side. Leaving the
  // connection open would let the unread body be taken for the next request.
  res.set_header("Connection", "close");
  if (Connection* connection = Connection::Current()) connection->CloseAfterResponse();
}

std::optional<uint64_t> ContentLength(const Request& req) {
  std::string text = req.get_header_value("Content-Length");
  // At most 12 digits are accepted, so the value stays below 10^12 and the multiplication below
  // cannot overflow. Signs, blanks and an empty value give nullopt.
  if (text.empty() || text.size() > 12) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// Parses the raw target with ParseForm, so a query follows the same strict rules as a form body,
// with at most two pairs. A target without a question mark gives an empty form, not an error.
std::optional<Form> Query(const Request& req) {
  const size_t mark = req.target.find('?');
  return ParseForm(mark == std::string::npos ? std::string_view()
                                             : std::string_view(req.target).substr(mark + 1),
                   2);
}

}  // namespace

// ------------------------------------------------------------------- Routes

class Gateway::Routes {
 public:
  explicit Routes(Gateway& gateway) : g(gateway) {}
  void Install(WebServer& server);

 private:
  Outcome Guard(const Request& req, Response& res);
  // A POST's Origin, when it has one, is this gateway as the client asked for it.
  bool SameOrigin(const Request& req) const;
  std::optional<std::string> SessionToken(const Request& req) const;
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
  // Takes an upload's body into `spool`; the line saying why not, or null.
  const char* Spool(Connection& connection, uint64_t size, BodySpool& spool, uint64_t& taken);
  std::string SetCookie(const std::string& value, bool remove) const;

  // The Gateway owns its Routes, so this reference stays good for as long as the handlers can use
  // it.
  Gateway& g;
};

void Gateway::Routes::Install(WebServer& server) {
  httplib::Headers headers = {
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "connect-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  };
  // Once a browser has met the gateway over HTTPS, it never goes back to
  // plain HTTP for it (where a neighbour on the LAN could read the cookie).
  if (server.IsTls()) headers.emplace("Strict-Transport-Security", "max-age=31536000");
  server.set_default_headers(headers);
  // This caps the bodies the library reads itself. Upload reads its body from the Connection, and
  // its larger limit is kept by Guard.
  server.set_payload_max_length(kMaxSayBody);
  server.set_pre_routing_handler(
      [this](const Request& req, Response& res) { return Guard(req, res); });
  // A client that waits for leave to send its body hears the same refusal
  // the request would get, before it sends anything.
  server.set_expect_100_continue_handler([this](const Request& req, Response& res) {
    // 100 tells the client to go on and send the body; any other status is the refusal that Guard
    // has already written into the response. Guard can therefore run twice for one request.
    return Guard(req, res) == Outcome::Handled ? res.status : 100;
  });
  // Gives errors raised by the library a JSON body. Answers that already have one, such as those
  // from ReplyError, are left as they are.
  server.set_error_handler([](const Request&, Response& res) {
    if (res.body.empty())
      ReplyError(res, res.status, res.status == 404 ? "404" : texts::kBadRequest);
  });

  for (size_t i = 0; i < kWebAssetCount; ++i) {
    // The handler keeps a reference to the element of the asset table, not to a loop variable, so
    // it stays good after Install returns.
    const WebAsset& asset = kWebAssets[i];
    server.Get(asset.path, [&asset](const Request&, Response& res) {
      res.set_content(asset.body.data(), asset.body.size(), asset.type);
    });
  }
  server.Post("/api/login", [this](const Request& req, Response& res) { Login(req, res); });
  server.Post("/api/logout", [this](const Request& req, Response& res) { Logout(req, res); });
  server.Get("/api/state", [this](const Request& req, Response& res) { State(req, res); });
  server.Post("/api/switch", [this](const Request& req, Response& res) {
    // An empty result means that Field has already answered 400, so nothing more may be written to
    // the response.
    if (auto index = Field(req, res, "index", 0, 4)) {
      Exchange(res,
               [&](CControlLink& link) { return commands::SwitchSchedule(link, *index).line; });
    }
  });
  // Builds a handler for a command that takes one number. The inner lambda copies the field name,
  // range and command, because the parameters are gone once the handler has been made.
  auto indexed = [this](const char* field, int min, int max, commands::IndexCommand command) {
    return [this, field, min, max, command](const Request& req, Response& res) {
      if (auto value = Field(req, res, field, min, max)) {
        Exchange(res, [&](CControlLink& link) { return command(link, *value).line; });
      }
    };
  };
  server.Post("/api/common", indexed("index", 0, 65535, &commands::PlayCommonTrack));
  server.Post("/api/list", indexed("index", 0, 65535, &commands::PlayListTrack));
  server.Post("/api/play", indexed("index", 0, 65535, &commands::PlaySongListEntry));
  server.Post("/api/player", indexed("argument", 1, 8, &commands::PlayerControl));
  server.Post("/api/say", [this](const Request& req, Response& res) { Say(req, res); });
  server.Get("/api/songs", [this](const Request&, Response& res) { Songs(res); });
  server.Get("/api/timetable", [this](const Request& req, Response& res) { Timetable(req, res); });
  // Taking a ContentReader makes the library leave the body unread, so that Upload can stream it
  // to disk instead of holding it in memory.
  server.Post("/api/upload", [this](const Request& req, Response& res,
                                    const httplib::ContentReader&) { Upload(req, res); });
}

// A request without an Origin passes, as clients other than browsers send none; Guard's token
// checks still apply to it. When there is one, it must equal this server's scheme plus the Host
// header exactly, port included. Guard has by then insisted on a single, accepted Host.
bool Gateway::Routes::SameOrigin(const Request& req) const {
  if (req.get_header_value_count("Origin") > 1) return false;
  if (req.has_header("Origin")) {
    const std::string scheme = g.m_server->IsTls() ? "https://" : "http://";
    if (req.get_header_value("Origin") != scheme + req.get_header_value("Host")) return false;
  }
  // A browser that names where a request comes from another site.
  return req.get_header_value("Sec-Fetch-Site") != "cross-site";
}

// More than one Cookie header counts as no session, since it would be unclear which one holds. The
// cookie's name depends on whether the server speaks TLS.
std::optional<std::string> Gateway::Routes::SessionToken(const Request& req) const {
  if (req.get_header_value_count("Cookie") != 1) return std::nullopt;
  return CookieValue(req.get_header_value("Cookie"),
                     g.m_server->IsTls() ? kTlsSessionCookie : kSessionCookie);
}

// Runs before routing. Handled means that the refusal is already in `res`; Unhandled lets the
// request go on to its route. The order matters: framing and length are settled first, then host
// and origin, and the session is looked up only for a request that is well formed and within its
// size limit.
Outcome Gateway::Routes::Guard(const Request& req, Response& res) {
  const bool hasLength = req.has_header("Content-Length");
  // The third argument says whether an unread body may still be on its way, in which case the
  // connection has to end with the refusal.
  auto refuse = [&](int status, const std::string& text, bool close) {
    ReplyError(res, status, text);
    if (close) CloseAfter(res);
    return Outcome::Handled;
  };
  if (const Connection* connection = Connection::Current(); connection && connection->Malformed())
    return refuse(400, texts::kBadRequest, true);
  // Bodies come with one length that is known before they are read, in the
  // clear: no chunks, no compression (nothing could bound them in advance).
  if (req.has_header("Transfer-Encoding")) return refuse(411, texts::kBadRequest, true);
  if (req.has_header("Content-Encoding")) return refuse(415, texts::kBadRequest, true);
  if (req.get_header_value_count("Content-Length") > 1 || req.get_header_value_count("Host") != 1)
    return refuse(400, texts::kBadRequest, true);
  // A name that only resolves to this machine (DNS rebinding) makes a page
  // of another site the gateway's own in the browser's eyes.
  if (!IsAcceptedHost(req.get_header_value("Host"), g.m_config.settings.hostNames))
    return refuse(421, texts::kForeignHost, true);
  uint64_t length = 0;
  if (hasLength) {
    auto value = ContentLength(req);
    if (!value) return refuse(400, texts::kBadRequest, true);
    length = *value;
  }
  const std::string& path = req.path;
  const bool post = req.method == "POST";
  // Only a POST may carry a body, and a POST must state its length, even if that is 0.
  if (!post && length > 0) return refuse(400, texts::kBadRequest, true);
  if (post && !hasLength) return refuse(411, texts::kBadRequest, true);
  if (post && !SameOrigin(req)) return refuse(403, texts::kForeignOrigin, true);
  // The limit is chosen by path before any of the body is read: the configured one for uploads,
  // fixed ones for login and say, and the small form limit for the rest.
  const uint64_t limit = path == "/api/upload"  ? g.m_config.settings.uploadLimit
                         : path == "/api/login" ? kMaxLoginBody
                         : path == "/api/say"   ? kMaxSayBody
                                                : kMaxFormBody;
  if (length > limit) return refuse(413, texts::kTooLarge, true);
  // The pages and the login itself need no session. Everything else under /api/ does, so a path
  // there that does not exist also answers 401 until the client has logged in.
  if (path.rfind("/api/", 0) != 0 || path == "/api/login") return Outcome::Unhandled;

  auto token = SessionToken(req);
  std::optional<std::string> csrf;
  if (token) csrf = g.m_sessions.Find(*token);
  // From here on the framing is known to be good, so a request without a body can be refused and
  // its connection kept for the next one.
  if (!csrf) return refuse(401, texts::kLoginNeeded, length > 0);
  // Requests that can change something must also repeat the session's CSRF value in a header. The
  // cookie alone is not enough, since a browser attaches it without the page's doing.
  if (req.method != "GET" && req.method != "HEAD") {
    if (req.get_header_value_count("X-CSRF-Token") != 1 ||
        !SameSecret(req.get_header_value("X-CSRF-Token"), *csrf))
      return refuse(403, texts::kBadCsrf, length > 0);
  }
  // Login passed through above without this call and makes it itself once its body is in.
  g.m_server->HoldCurrent();
  return Outcome::Unhandled;
}

std::string Gateway::Routes::SetCookie(const std::string& value, bool remove) const {
  // Over HTTPS a cookie of the browser's session alone (the server ends it
  // after its lifetime anyway); over HTTP it keeps the lifetime's Max-Age.
  const bool tls = g.m_server->IsTls();
  std::string cookie = std::string(tls ? kTlsSessionCookie : kSessionCookie) + "=" + value +
                       "; Path=/; HttpOnly; SameSite=Strict";
  // Max-Age=0 makes the browser drop the cookie at once. For that the name and path must be the
  // same as when it was set, which is why both cases share this function.
  if (remove) {
    cookie += "; Max-Age=0";
  } else if (!tls) {
    cookie += "; Max-Age=" + std::to_string(g.m_sessions.Limits().lifetime.count());
  }
  if (tls) cookie += "; Secure";
  return cookie;
}

// The cheap refusals come first: no usable password hash, then a malformed form. Only then does
// the throttle decide whether the costly password check may run, and a session is created only
// after that check succeeds.
void Gateway::Routes::Login(const Request& req, Response& res) {
  const std::string& hash = g.m_config.settings.passwordHash;
  std::string problem;
  if (!IsUsableHash(hash, problem)) return ReplyError(res, 503, texts::kNoPasswordSet);
  auto form = ParseForm(req.body, 4);
  if (!form || !form->contains("password")) return ReplyError(res, 400, texts::kBadRequest);
  const std::string& address = req.remote_addr;
  // Only now, its body read: a login that never sends one holds no place.
  g.m_server->HoldCurrent();
  std::chrono::milliseconds wait{0};
  // Only Check goes on to the password, and it must be matched by the End call below. The other
  // answers return here without one.
  switch (g.m_throttle.Begin(address, wait)) {
    case Admission::Check:
      break;
    case Admission::Slowed: {
      // Rounded up to whole seconds, so that the client is not told to come back too early: 1200
      // ms gives 2, and exactly 1000 ms gives 1.
      const long seconds = static_cast<long>((wait.count() + 999) / 1000);
      char text[160];
      std::snprintf(text, sizeof text, texts::kTooManyFailures, static_cast<int>(seconds));
      res.set_header("Retry-After", std::to_string(seconds));
      return Reply(res, 429, {{"error", text}, {"retryAfter", seconds}});
    }
    case Admission::InFlight:
      res.set_header("Retry-After", "1");
      return Reply(res, 429, {{"error", texts::kLoginInProgress}, {"retryAfter", 1}});
    case Admission::Full:
      res.set_header("Retry-After", "1");
      return ReplyError(res, 503, texts::kLoginsBusy);
  }
  // A check whose client has left by its turn is not run: its answer
  // would go nowhere, and the checks behind it would wait for it.
  Connection* connection = Connection::Current();
  bool gone = false;
  // The callback reports whether the check is still wanted and notes in `gone` why it was not.
  // Without a Connection to ask, the client counts as present.
  const bool right = CheckPassword(form->find("password")->second, hash, [&] {
    gone = connection && !connection->ClientStillThere();
    return !gone;
  });
  // Comes before the test of `gone`, so that an admitted check is reported as ended even when its
  // client has left. Otherwise the address would stay marked as having a login in progress.
  g.m_throttle.End(address, right);
  if (gone) {
    CloseAfter(res);
    return ReplyError(res, 503, texts::kLoginsBusy);
  }
  // Who logged in and who failed, for the school's IT person (the log of
  // the service); refused attempts that were not even checked are not logged.
  if (!right) {
    if (g.m_config.logLogins)
      std::fprintf(stderr, "cueweb: wrong password from %s\n", address.c_str());
    return ReplyError(res, 401, texts::kWrongPassword);
  }
  if (g.m_config.logLogins) std::fprintf(stderr, "cueweb: logged in from %s\n", address.c_str());
  // The token travels in a cookie that scripts cannot read, and the CSRF value in the body, where
  // the page's script can take it and send it back as a header.
  SessionStore::Session session = g.m_sessions.Create();
  res.set_header("Set-Cookie", SetCookie(session.token, false));
  Reply(res, 200, {{"csrf", session.csrf}});
}

// The session is removed on the server first, so the old token stops working even if the browser
// keeps the cookie.
void Gateway::Routes::Logout(const Request& req, Response& res) {
  if (auto token = SessionToken(req)) g.m_sessions.Remove(*token);
  res.set_header("Set-Cookie", SetCookie("", true));
  Reply(res, 200, Json::object());
}

// Gives the page what it needs to draw itself. The CSRF value is included so that a reloaded page,
// which has lost the one from the login, can go on sending commands.
void Gateway::Routes::State(const Request& req, Response& res) {
  // Guard found this session a moment ago, but it may have ended since, so it is looked up again
  // instead of being taken for granted.
  auto csrf = g.m_sessions.Find(SessionToken(req).value_or(""));
  if (!csrf) return ReplyError(res, 401, texts::kLoginNeeded);
  const remote_ini::CommonSettings& common = g.m_config.settings.common;
  const ServerTarget& target = g.m_exchanges.Target();
  Json json = {{"csrf", *csrf},
               {"schedules", Json::array()},
               {"common", Json::array()},
               {"list", Json::array()},
               {"server", target.host + ":" + std::to_string(target.port)}};
  for (const char* name : kScheduleNames) json["schedules"].push_back(name);
  for (const std::string& track : common.commonTracks) json["common"].push_back(Ansi(track));
  for (const std::string& track : common.listTracks) json["list"].push_back(Ansi(track));
  Reply(res, 200, json);
}

// Returns the number, or answers 400 and returns nullopt; a caller then only has to stop. A
// malformed form, a missing field and a number out of range all end the same way.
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

// The line is kept as a plain pointer and read after Run has returned, so `work` must return text
// that outlives the link it was given.
void Gateway::Routes::Exchange(Response& res,
                               const std::function<const char*(CControlLink&)>& work) {
  const char* line = nullptr;
  Turn turn = g.m_exchanges.Run([&](CControlLink& link) { line = work(link); });
  // Busy answers 503 with a hint to retry. NotConnected brings its own line in the turn, because
  // `work` had no link to produce one.
  if (turn.outcome == TurnOutcome::Busy) return ReplyBusy(res, texts::kBusy);
  if (turn.outcome == TurnOutcome::NotConnected) line = turn.line;
  ReplyLine(res, line);
}

// The body is the text itself, not a form. It must be clean UTF-8 and then fit the ANSI code page;
// both failures give the same line, and neither takes a turn on the link.
void Gateway::Routes::Say(const Request& req, Response& res) {
  if (!IsCleanUtf8(req.body)) return ReplyLine(res, status_lines::kTextNotEncodable);
  auto ansi = codepage::Utf8ToAnsi(req.body);
  if (!ansi) return ReplyLine(res, status_lines::kTextNotEncodable);
  // An empty text sends nothing and shows nothing.
  if (ansi->empty()) return ReplyLine(res, nullptr);
  Exchange(res, [&](CControlLink& link) { return commands::ReadText(link, *ansi).line; });
}

// Reads the status in one turn, with the number of entries capped by kMaxSongEntries. The line is
// sent along with whatever entries were read, and `ready` is null when the status holds none.
void Gateway::Routes::Songs(Response& res) {
  commands::StatusSnapshot status;
  const char* line = nullptr;
  Turn turn = g.m_exchanges.Run(
      [&](CControlLink& link) { line = commands::ReadStatus(link, status, kMaxSongEntries).line; });
  if (turn.outcome == TurnOutcome::Busy) return ReplyBusy(res, texts::kBusy);
  if (turn.outcome == TurnOutcome::NotConnected) return ReplyLine(res, turn.line);
  Json entries = Json::array();
  for (const std::string& entry : status.entries) entries.push_back(Ansi(entry));
  Reply(res, 200,
        {{"line", Line(line)},
         {"current", status.current},
         {"ready", status.ready ? Ansi(*status.ready) : Json(nullptr)},
         {"entries", std::move(entries)}});
}

// Reads the timetable from a file on this machine, so it takes no turn on the control link and
// works while the server is away.
void Gateway::Routes::Timetable(const Request& req, Response& res) {
  auto query = Query(req);
  std::optional<int> file;
  if (query) {
    if (auto it = query->find("file"); it != query->end()) file = ParseNumber(it->second, 0, 4);
  }
  if (!file) return ReplyError(res, 400, texts::kBadRequest);
  // As the handheld's 查看: the sunny-day file for 晴天作息表, the rainy-day
  // file for every other entry; from the folder of 作息表目录, else where
  // the handheld finds it.
  const char* name = *file == 0 ? "晴天.zxb" : "雨天.zxb";
  const std::string& folder = g.m_config.settings.scheduleFolder;
  // A configured folder is used as it stands; otherwise the search may find nothing, and the empty
  // path then skips the load below.
  std::optional<std::string> path =
      folder.empty() ? file_locations::FindTimetable(name, file_locations::ProgramFolder(),
                                                     CUEWEB_PACKAGE_DATA_DIR)
                     : std::optional<std::string>(folder + "/" + name);
  CZxb zxb;
  // A message does not always mean failure: a load can succeed and still report something, and
  // then the answer holds both the message and the items.
  const char* message = nullptr;
  zxb.SetReporter([&](ZxbMessage m) { message = ZxbMessageText(m); });
  const bool loaded = path && zxb.Load(codepage::Utf8ToUtf16(*path));
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // Handlers may run on several threads at once, so the variant that fills a caller's own struct
  // is used.
  localtime_r(&now, &local);
  // tm_wday counts from 0 for Sunday to 6, and the same number picks both the weekday's name and
  // the day in the timetable.
  const int weekday = local.tm_wday;
  if (!loaded && !message) message = texts::kNoSchedule;
  Json json = {{"file", name},
               {"weekday", weekday},
               {"weekdayName", texts::kWeekdays[weekday]},
               {"message", Line(message)}};
  if (loaded) {
    json["title"] = codepage::Utf16ToUtf8(ZxbTitleText(zxb));
    Json items = Json::array();
    for (const ZxbItem& item : *zxb.GetDay(static_cast<unsigned>(weekday))) {
      Json columns = Json::array();
      for (const auto& text : ZxbColumnTexts(item)) columns.push_back(codepage::Utf16ToUtf8(text));
      items.push_back(std::move(columns));
    }
    json["items"] = std::move(items);
  }
  Reply(res, 200, json);
}

const char* Gateway::Routes::Spool(Connection& connection, uint64_t size, BodySpool& spool,
                                   uint64_t& taken) {
  std::string problem;
  if (!spool.Open(SpoolFolder(), problem)) {
    std::fprintf(stderr, "cueweb: %s\n", problem.c_str());
    return texts::kUploadNoRoom;
  }
  // The floor: however slow the phone's network, the body is cut when it
  // has not arrived at the floor's rate after the grace.
  connection.SetBodyDeadline(std::chrono::steady_clock::now() + kUploadGrace +
                             std::chrono::seconds(size / kUploadFloor));
  // The body passes through in pieces of at most 64 KiB, so memory use does not grow with the
  // upload. A body of 150000 bytes is taken as 65536, 65536 and 18928.
  std::vector<char> buffer(64 * 1024);
  while (taken < size) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(size - taken, buffer.size()));
    if (!connection.ReadBody(buffer.data(), piece)) return texts::kUploadIncomplete;
    // Counted as soon as the piece has left the connection, before it is written: even if the disk
    // refuses it, `taken` tells how much of the body is no longer on the way.
    taken += piece;
    if (!spool.Write(buffer.data(), piece)) return texts::kUploadNoRoom;
  }
  return nullptr;
}

// Takes the whole body to disk first and only then asks for a turn on the link, so that a slow
// phone does not keep others from the control link. The name is checked before any of the body is
// read.
void Gateway::Routes::Upload(const Request& req, Response& res) {
  Connection* connection = Connection::Current();
  const uint64_t size = ContentLength(req).value_or(0);
  uint64_t taken = 0;
  // What the body still holds once the upload is over: read and dropped
  // when little is left, so the browser gets its answer; otherwise the
  // connection ends.
  auto finish = [&](const char* line) {
    // Up to 8 MiB are read and dropped; beyond that, or if skipping fails, the connection is
    // closed. With a refused name `taken` is still 0, so the whole body is what is left.
    const uint64_t left = size - taken;
    if (left > 0 && !(left <= (8u << 20) && connection && connection->SkipBody(left)))
      CloseAfter(res);
    ReplyLine(res, line);
  };
  auto query = Query(req);
  if (!query || !connection) {
    CloseAfter(res);
    return ReplyError(res, 400, texts::kBadRequest);
  }
  auto given = query->find("name");
  UploadName name = CheckUploadName(given == query->end() ? std::string_view() : given->second);
  if (!name.ansi) return finish(name.problem);

  // Each upload in progress may hold up to the upload limit on disk.
  if (g.m_uploading.fetch_add(1) >= kMaxUploadsAtOnce) {
    // fetch_add returns the count before this upload: with a limit of 2, the third one sees 2,
    // takes back its own increment and is turned away.
    g.m_uploading.fetch_sub(1);
    CloseAfter(res);
    return ReplyBusy(res, texts::kUploadsBusy);
  }
  // Gives the place back on every return from here on. It is declared before the spool, so the
  // spool is destroyed first and its disk space is free before another upload can be admitted.
  struct Done {
    std::atomic<size_t>& count;
    ~Done() { count.fetch_sub(1); }
  } done{g.m_uploading};
  BodySpool spool;
  // The body was not taken in full, so the connection cannot carry another request and ends with
  // this answer.
  if (const char* problem = Spool(*connection, size, spool, taken)) {
    CloseAfter(res);
    return ReplyLine(res, problem);
  }

  const char* line = nullptr;
  Turn turn = g.m_exchanges.Run([&](CControlLink& link) {
    // The command pulls its data from the spool piece by piece; false from Read tells it that the
    // data ended early or could not be read.
    line = commands::UploadFrom(link, size, *name.ansi, [&](char* buffer, size_t bytes) {
             return spool.Read(buffer, bytes);
           }).line;
  });
  if (turn.outcome == TurnOutcome::Busy) return ReplyBusy(res, texts::kBusy);
  if (turn.outcome == TurnOutcome::NotConnected) line = turn.line;
  ReplyLine(res, line);
}

// ------------------------------------------------------------------ Gateway

Gateway::Gateway(GatewayConfig config, TlsContext tls)
    : m_config(std::move(config)),
      m_server(std::make_unique<WebServer>(m_config.http, std::move(tls))),
      m_sessions(m_config.sessions),
      m_throttle(m_config.throttle),
      m_exchanges(ServerTarget{[&] {
                                 std::string host =
                                     codepage::AnsiToUtf8(m_config.settings.common.serverAddress);
                                 // Without a configured server address the control server is
                                 // looked for on this machine.
                                 return host.empty() ? std::string("127.0.0.1") : host;
                               }(),
                               m_config.settings.common.port, m_config.link},
                  m_config.queue),
      m_routes(std::make_unique<Routes>(*this)) {
  // The handlers use the sessions, throttle and exchanges through the Gateway, so they are
  // installed only when all of these exist.
  m_routes->Install(*m_server);
}

// Stopping here joins the server thread before any member its handlers use is destroyed.
Gateway::~Gateway() { Stop(); }

bool Gateway::Bind(std::string& problem) {
  const Endpoint& listen = m_config.settings.listen;
  // Port 0 lets the system choose a free one, and m_port then holds the real number. A failure of
  // either kind leaves m_port at -1 and gives the message below.
  if (listen.port == 0) {
    m_port = m_server->bind_to_any_port(listen.host);
  } else if (m_server->bind_to_port(listen.host, listen.port)) {
    m_port = listen.port;
  } else {
    m_port = -1;
  }
  if (m_port > 0) m_server->WidenBacklog();
  if (m_port <= 0) {
    problem = "cannot listen on " + listen.host + ":" + std::to_string(listen.port) +
              " (is the address this machine's, and the port free?)";
    return false;
  }
  return true;
}

std::string Gateway::Url() const {
  std::string host = m_config.settings.listen.host;
  // A colon marks an IPv6 address, which must stand in brackets in a URL. The brackets come first
  // because the next line compares the bracketed form: an address meaning all interfaces cannot be
  // visited, so loopback is shown instead.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  if (host == "0.0.0.0" || host == "[::]") host = "127.0.0.1";
  return std::string(m_server->IsTls() ? "https" : "http") + "://" + host + ":" +
         std::to_string(m_port) + "/";
}

// Blocks the calling thread until the server is shut down; Start does the same on a thread of its
// own.
void Gateway::Run() { m_server->listen_after_bind(); }

void Gateway::Start() {
  m_thread = std::thread([this] { Run(); });
}

// The shutdown has to come first, or join would wait for a server that keeps listening. After a
// first Stop the thread is no longer joinable, so the destructor's call does not join it twice.
void Gateway::Stop() {
  m_server->Shutdown();
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace cueweb
