/*
 * Takes one message off the front of a byte buffer, choosing its form by the first byte. Fields
 * are read only after a size check covers them. When bytes are still missing, the result is a
 * default ParseResult, meaning NeedMore with nothing consumed, so the same bytes must be passed
 * again from their start with more behind them. Once a message is whole, the consumed count tells
 * where the next one begins.
 */
#include "server/message_parser.h"

#include <cstdio>
#include <cstring>

#include "link/wire.h"
#include "server/server_limits.h"

namespace cuebell {

namespace {

ParseResult Malformed(std::string problem) {
  ParseResult r;
  r.status = ParseStatus::Malformed;
  r.problem = std::move(problem);
  return r;
}

ParseResult Complete(size_t consumed, ClientMessage message) {
  ParseResult r;
  r.status = ParseStatus::Complete;
  r.consumed = consumed;
  r.message = std::move(message);
  return r;
}

// A fixed text such as "TOLQ": malformed as soon as a byte differs, so a
// wrong byte is not waited on.
bool PrefixDiffers(std::string_view input, std::string_view expected) {
  // Only the bytes both sides have are compared: "TO" can still become the greeting, while "TX" is
  // refused at its second byte.
  const size_t n = std::min(input.size(), expected.size());
  return input.substr(0, n) != expected.substr(0, n);
}

// The text before the first NUL of `bytes`.
void TakeText(std::string_view bytes, ClientMessage& m) {
  // Without a NUL, find gives npos and substr(0, npos) takes all the bytes, so the text is kept
  // and only the flag tells the difference.
  const size_t nul = bytes.find('\0');
  m.nulMissing = nul == std::string_view::npos;
  m.text.assign(bytes.substr(0, nul));
}

}  // namespace

const char* MessageKindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::Greeting:
      return "Greeting";
    case MessageKind::Command:
      return "Command";
    case MessageKind::StatusQuery:
      return "StatusQuery";
    case MessageKind::ReadText:
      return "ReadText";
    case MessageKind::UploadHead:
      return "Upload";
    case MessageKind::Leave:
      return "Leave";
  }
  return "?";
}

ParseResult ParseMessage(std::string_view input) {
  if (input.empty()) return {};
  const auto* b = reinterpret_cast<const unsigned char*>(input.data());
  ClientMessage m;
  switch (b[0]) {
    case 'T': {
      if (PrefixDiffers(input, kGreeting)) return Malformed("\"TOLQ\" expected");
      if (input.size() < 4) return {};
      m.kind = MessageKind::Greeting;
      return Complete(4, std::move(m));
    }
    case 'Q': {
      if (PrefixDiffers(input, kLeave)) return Malformed("\"QQQ\" expected");
      if (input.size() < 3) return {};
      m.kind = MessageKind::Leave;
      return Complete(3, std::move(m));
    }
    case kCommandPacket: {
      if (input.size() < 3) return {};
      m.kind = MessageKind::Command;
      m.code = b[1];
      m.arg = b[2];
      return Complete(3, std::move(m));
    }
    case kStatusQuery: {
      if (input.size() < 3) return {};
      m.kind = MessageKind::StatusQuery;
      m.count = wire::GetLe16(b + 1);
      return Complete(3, std::move(m));
    }
    case kReadText: {
      if (input.size() < 3) return {};
      m.kind = MessageKind::ReadText;
      m.count = wire::GetLe16(b + 1);
      // The length is known only after the first three bytes, hence a second check: a length of 5
      // needs 8 bytes in all. A length of 0 completes at once with empty text and nulMissing set.
      if (input.size() < 3u + m.count) return {};
      TakeText(input.substr(3, m.count), m);
      return Complete(3u + m.count, std::move(m));
    }
    case 'U': {
      if (PrefixDiffers(input, kUploadHeader)) return Malformed("\"UPF\" expected");
      if (input.size() < 7) return {};
      const uint32_t nameLength = wire::GetLe32(b + 3);
      // Checked before waiting for the name, so an oversized length is refused after seven bytes
      // instead of being buffered for. The bound also keeps 7u + nameLength from wrapping: it is
      // at most 4103.
      if (nameLength == 0 || nameLength > kMaxUploadNameLength)
        return Malformed("upload name length " + std::to_string(nameLength));
      if (input.size() < 7u + nameLength) return {};
      m.kind = MessageKind::UploadHead;
      TakeText(input.substr(7, nameLength), m);
      return Complete(7u + nameLength, std::move(m));
    }
    default: {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", b[0]);
      return Malformed(std::string("unknown first byte ") + hex);
    }
  }
}

}  // namespace cuebell
