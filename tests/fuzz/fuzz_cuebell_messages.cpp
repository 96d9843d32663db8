// The broadcast server's reading of the remotes' messages: any bytes, taken
// message by message as a connection takes them. A message is never read
// past the bytes given, a complete one takes at least one byte, a partial
// one never asks for more than the longest message, and the texts stay
// within what their length fields carry.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/message_parser.h"
#include "server/server_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const cuebell::ParseResult r = cuebell::ParseMessage(input);
    if (r.status == cuebell::ParseStatus::NeedMore) {
      if (input.size() >= cuebell::kMaxMessageBytes + 7 + cuebell::kMaxUploadNameLength) abort();
      break;
    }
    if (r.status == cuebell::ParseStatus::Malformed) {
      if (r.problem.empty()) abort();
      break;
    }
    if (r.consumed == 0 || r.consumed > input.size()) abort();
    if (r.message.text.size() >= r.consumed) abort();
    if (r.message.text.find('\0') != std::string::npos) abort();
    input.remove_prefix(r.consumed);
  }
  return 0;
}
