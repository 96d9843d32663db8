// A run of operations on one connection, so that every reader meets the
// stream in whatever state the one before left it. The input's first byte
// gives the number of operations (1 to 8), the next bytes pick them; the
// rest is what the server sends, all of it, up front.
#include <unistd.h>

#include <string>

#include "tests/fuzz/link_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The byte 10 gives 10 % 8 + 1 = 3 operations, picked by bytes 1 to 3; the server's stream
  // starts at byte 4 and may be empty.
  const size_t operations = data[0] % 8 + 1;
  if (size < 1 + operations) return 0;
  const uint8_t* picks = data + 1;
  FedLink fed(data + 1 + operations, size - 1 - operations);
  CControlLink& link = fed.link;

  for (size_t i = 0; i < operations; ++i) {
    const uint8_t pick = picks[i];
    // Taken before the operation, which may close the link itself. The loop goes on after a loss,
    // so later picks also run on a closed link.
    const bool wasOpen = link.IsConnected();
    bool lost = false;
    bool notConnected = false;
    switch (pick % 6) {
      case 0: {
        // The same byte picks the operation by its remainder and gives the argument from its upper
        // five bits, 0 to 31.
        SendOutcome o = link.SendCommand(PlayerControl, pick >> 3);
        lost = o == SendOutcome::ConnectionLost || o == SendOutcome::TimedOut;
        notConnected = o == SendOutcome::NotConnected;
        break;
      }
      case 1: {
        // Gives -1 to 4: a pick of 49 comes here (49 % 6 = 1), and 49 >> 3 = 6, 6 % 6 - 1 = -1.
        SwitchOutcome o = link.SwitchSchedule((pick >> 3) % 6 - 1);
        lost = o == SwitchOutcome::ConnectionLost || o == SwitchOutcome::TimedOut;
        notConnected = o == SwitchOutcome::NotConnected;
        break;
      }
      case 2: {
        StatusHandlers h;
        h.entries = [](std::span<const std::string_view> run) {
          for (std::string_view e : run) FUZZ_CHECK(e.size() < kStatusTextBuffer);
        };
        h.readyText = [](std::string_view t) { FUZZ_CHECK(t.size() < kStatusTextBuffer); };
        StatusOutcome o = link.QueryStatus(pick, h);
        // A bad reply counts as lost: the check after the switch wants the link closed after it
        // too.
        lost = o == StatusOutcome::ConnectionLost || o == StatusOutcome::BadReply ||
               o == StatusOutcome::TimedOut;
        notConnected = o == StatusOutcome::NotConnected;
        break;
      }
      case 3: {
        ReadTextOutcome o = link.ReadText(std::string(pick >> 3, 't'));
        lost = o == ReadTextOutcome::ConnectionLost || o == ReadTextOutcome::TimedOut;
        notConnected = o == ReadTextOutcome::NotConnected;
        break;
      }
      case 4: {
        std::FILE* file = std::tmpfile();
        FUZZ_CHECK(file);
        // Picks that come here are 4, 10 and so on up to 250, so the file holds 44 to 2750 bytes
        // and is never empty.
        std::string content(static_cast<size_t>(pick) * 11, 'c');
        std::fwrite(content.data(), 1, content.size(), file);
        // Without this the upload would start reading at the end of what was just written.
        std::rewind(file);
        UploadOutcome o = link.UploadFile(UploadFilePtr(file), "x", {});
        lost = o == UploadOutcome::ConnectionLost || o == UploadOutcome::ReadFailed ||
               o == UploadOutcome::TimedOut;
        notConnected = o == UploadOutcome::NotConnected;
        break;
      }
      case 5: {
        bool left = link.Leave();
        FUZZ_CHECK(left == wasOpen);
        break;
      }
    }
    CheckLinkState(fed);
    // NotConnected must come back exactly when the link was closed beforehand. Leave has no such
    // outcome and is checked in its own case.
    FUZZ_CHECK(notConnected == !wasOpen || pick % 6 == 5);
    // One way only: a link can also be closed with nothing lost, as after Leave.
    if (lost) FUZZ_CHECK(!link.IsConnected());
  }
  return 0;
}
