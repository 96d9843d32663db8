// The shared cases of every operation's outcome (LinkFault).
#include "link/control_link.h"

namespace {
// Each operation's enum names the shared cases alike; any other case is the
// operation's own.
template <class Outcome>
LinkFault Shared(Outcome outcome) {
  switch (outcome) {
    case Outcome::NotConnected:
      return LinkFault::NotConnected;
    case Outcome::ConnectionLost:
      return LinkFault::ConnectionLost;
    case Outcome::TimedOut:
      return LinkFault::TimedOut;
    default:
      return LinkFault::None;
  }
}
}  // namespace

LinkFault FaultOf(SendOutcome outcome) { return Shared(outcome); }
LinkFault FaultOf(SwitchOutcome outcome) { return Shared(outcome); }
LinkFault FaultOf(StatusOutcome outcome) {
  return outcome == StatusOutcome::BadReply ? LinkFault::BadReply : Shared(outcome);
}
LinkFault FaultOf(ReadTextOutcome outcome) { return Shared(outcome); }
LinkFault FaultOf(UploadOutcome outcome) { return Shared(outcome); }
