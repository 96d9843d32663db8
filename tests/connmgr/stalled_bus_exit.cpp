// Asks for the data connection on the D-Bus bus at argv[1] (a daemon the test
// has paused) with a short limit, prints the outcome, and ends as handcue
// does: the test checks that the process ends.
#include <QCoreApplication>
#include <cstdio>

#include "platform/connmgr/connection_manager.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  bool granted = true;
  {
    QCoreApplication app(argc, argv);
    granted = ConnectGprs(*connmgr::CreateNetworkManagerAt(argv[1]), 300);
  }
  std::printf("%s\n", granted ? "granted" : "refused");
  connmgr::EndUnlessBusStalled(0);
  return 0;
}
