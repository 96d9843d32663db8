#include "platform/app/socket_init.h"

#include <csignal>

bool AfxSocketInit() { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }
