// Reading the remotes' messages out of the bytes a connection has received
// so far. Pure: no socket, no state beyond the bytes given, so the fuzz
// target and the tests drive it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cuebell {

enum class MessageKind { Greeting, Command, StatusQuery, ReadText, UploadHead, Leave };

const char* MessageKindName(MessageKind kind);

struct ClientMessage {
  MessageKind kind = MessageKind::Greeting;
  uint8_t code = 0;    // Command
  uint8_t arg = 0;     // Command
  uint16_t count = 0;  // StatusQuery: the client's entry count; ReadText: the length field
  std::string text;    // ReadText: the text; UploadHead: the name (code page 936, up to the NUL)
  bool nulMissing = false;  // ReadText/UploadHead: the bytes held no NUL
};

enum class ParseStatus {
  NeedMore,   // a message has begun but not all of it is here yet
  Complete,   // `message` is whole; `consumed` bytes belong to it
  Malformed,  // no message of the protocol: the connection closes
};

struct ParseResult {
  ParseStatus status = ParseStatus::NeedMore;
  size_t consumed = 0;
  ClientMessage message;
  std::string problem;  // Malformed: what was wrong, for the log
};

// Reads the first message of `input`. An upload is read up to its name
// (the server answers before the client sends more); its length and
// content follow outside this parser. NeedMore never needs more than
// kMaxMessageBytes in all.
ParseResult ParseMessage(std::string_view input);

// The longest message: ReadText with a 16-bit length.
inline constexpr size_t kMaxMessageBytes = 3 + 0xFFFF;

}  // namespace cuebell
