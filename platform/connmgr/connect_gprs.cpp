#include "platform/connmgr/connection_manager.h"

bool ConnectGprs(connmgr::IConnectionManager& manager, int timeoutMs) {
  using namespace connmgr;
  // 1. The request: the Internet, any proxy, user-interactive, shared.
  ConnectionInfo info;
  info.size = 64;
  info.params = kParamDestinationNetwork;
  info.flags = kFlagProxyHttp | kFlagProxyWap | kFlagProxySocks4 | kFlagProxySocks5;
  info.priority = kPriorityUserInteractive;
  info.exclusive = false;
  info.disabled = false;
  info.destinationNetwork = kDestinationInternet;
  // 2. and 3. The synchronous request; failure, refusal and time-out alike are false.
  return manager.EstablishConnectionSync(info, timeoutMs) >= 0;
}
