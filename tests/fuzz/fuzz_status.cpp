// The whole StatusReply reader: the input's first two bytes are the entry
// count the client asks with, the rest is what the server answers. The
// link's reading is checked against a plain model of the reply.
#include <string>
#include <vector>

#include "tests/fuzz/link_feed.h"

namespace {

struct Model {
  std::vector<std::string> events;
  StatusOutcome outcome = StatusOutcome::Done;
};

// What the client keeps of a field: characters up to the first NUL while
// they fit in 259 bytes; a double-byte character (lead byte 0x81 to 0xFE)
// that would not fit whole is left out.
std::string Keep(const std::string& field) {
  std::string kept;
  for (size_t i = 0; i < field.size() && field[i] != '\0';) {
    auto lead = static_cast<unsigned char>(field[i]);
    std::string character = field.substr(i, (lead >= 0x81 && lead <= 0xFE) ? 2 : 1);
    // A lead byte cut short by the NUL or the field's end is one byte wide.
    if (character.find('\0') != std::string::npos) character.resize(1);
    const size_t width = character.size();
    if (kept.size() + width > kStatusTextBuffer - 1) break;
    kept += character;
    i += character.size();
  }
  return kept;
}

Model Expected(const uint8_t* data, size_t size) {
  Model m;
  size_t at = 0;
  auto readInt = [&](int32_t& value) {
    if (size - at < 4) return false;
    value = wire::GetLe32Signed(data + at);
    at += 4;
    return true;
  };
  auto readField = [&](int32_t length, std::string& text) {
    if (size - at < static_cast<size_t>(length)) return false;
    text = Keep(std::string(reinterpret_cast<const char*>(data + at), length));
    at += static_cast<size_t>(length);
    return true;
  };
  auto end = [&](StatusOutcome outcome) {
    m.outcome = outcome;
    return m;
  };
  int32_t current;
  if (!readInt(current)) return end(StatusOutcome::ConnectionLost);
  m.events.push_back("current " + std::to_string(current));
  int32_t number;
  if (!readInt(number)) return end(StatusOutcome::ConnectionLost);
  if (current == -1) {
    if (number > kMaxStatusFieldLength) return end(StatusOutcome::BadReply);
    std::string text;
    if (number > 0) {
      if (!readField(number, text)) return end(StatusOutcome::ConnectionLost);
      m.events.push_back("text " + text);
    }
    return end(StatusOutcome::Done);
  }
  if (number > kMaxStatusEntries) return end(StatusOutcome::BadReply);
  if (number <= 0) return end(StatusOutcome::Done);
  m.events.push_back("begin " + std::to_string(number));
  for (int32_t i = 0; i < number; ++i) {
    int32_t length;
    if (!readInt(length)) return end(StatusOutcome::ConnectionLost);
    if (length == 0) break;
    if (length < 0 || length > kMaxStatusFieldLength) return end(StatusOutcome::BadReply);
    std::string text;
    if (!readField(length, text)) return end(StatusOutcome::ConnectionLost);
    m.events.push_back("entry " + text);
  }
  return end(StatusOutcome::Done);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int count = wire::GetLe16(data);
  FedLink fed(data + 2, size - 2);

  Model got;
  StatusHandlers handlers;
  handlers.current = [&](int32_t v) { got.events.push_back("current " + std::to_string(v)); };
  handlers.readyText = [&](std::string_view t) {
    FUZZ_CHECK(t.size() < kStatusTextBuffer && t.find('\0') == std::string_view::npos);
    got.events.push_back("text " + std::string(t));
  };
  handlers.entriesBegin = [&](int32_t n) {
    FUZZ_CHECK(n > 0 && n <= kMaxStatusEntries);
    got.events.push_back("begin " + std::to_string(n));
  };
  handlers.entries = [&](std::span<const std::string_view> run) {
    FUZZ_CHECK(!run.empty());
    for (std::string_view e : run) {
      FUZZ_CHECK(e.size() < kStatusTextBuffer && e.find('\0') == std::string_view::npos);
      got.events.push_back("entry " + std::string(e));
    }
  };
  got.outcome = fed.link.QueryStatus(count, handlers);
  CheckLinkState(fed);
  FUZZ_CHECK(fed.link.IsConnected() == (got.outcome == StatusOutcome::Done));

  Model expected = Expected(data + 2, fed.fed);
  FUZZ_CHECK(got.outcome == expected.outcome);
  FUZZ_CHECK(got.events == expected.events);
  return 0;
}
