// SwitchReply: the input's first byte is the schedule index (as a signed
// byte), the rest is what the server answers.
#include <optional>

#include "tests/fuzz/link_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int index = static_cast<int8_t>(data[0]);
  const uint8_t* reply = data + 1;
  FedLink fed(reply, size - 1);
  const SwitchOutcome outcome = fed.link.SwitchSchedule(index);
  CheckLinkState(fed);

  const size_t available = fed.fed;
  const std::optional<uint8_t> argument = CommandArgument(index);
  SwitchOutcome expected;
  if (!argument) {
    expected = SwitchOutcome::BadArgument;  // below -1: no byte, nothing sent
  } else if (available == 0) {
    expected = SwitchOutcome::ConnectionLost;  // the server has closed: noticed first
  } else if (index > 2) {
    expected = SwitchOutcome::Done;  // 3, 4 and past them get no reply; -1 (0xFF) gets one
  } else if (available < 2) {
    expected = SwitchOutcome::ConnectionLost;
  } else if (reply[0] == 'O' && reply[1] == 'K') {
    expected = SwitchOutcome::Done;
  } else if (reply[0] == 'E' && reply[1] == '1') {
    expected = SwitchOutcome::ScheduleEmpty;
  } else if (reply[0] == 'E' && reply[1] == '2') {
    expected = SwitchOutcome::Failed;
  } else {
    expected = SwitchOutcome::Other;
  }
  FUZZ_CHECK(outcome == expected);
  FUZZ_CHECK(fed.link.IsConnected() == (outcome != SwitchOutcome::ConnectionLost));
  return 0;
}
