/*
 * Requests a connection to the Internet destination through the given manager, synchronously, and
 * reports only whether it was granted.
 */
#include "platform/connmgr/connection_manager.h"

bool ConnectGprs(connmgr::IConnectionManager& manager, int timeoutMs) {
  using namespace connmgr;
  ConnectionInfo info;
  info.params = kParamDestinationNetwork;
  info.destinationNetwork = kDestinationInternet;
  // Failure, refusal and time-out alike are false.
  return manager.EstablishConnectionSync(info, timeoutMs) == RequestOutcome::Granted;
}
