// Looking up the server's address within a time limit. The system's lookup
// (getaddrinfo) takes no limit and may wait for minutes on a name server that
// does not answer, so it runs on a helper thread that the caller stops
// waiting for at the deadline; the helper finishes on its own and its late
// answer is dropped.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct LookupResult {
  std::vector<sockaddr_in> addresses;  // IPv4 stream addresses, port filled in
  int error = 0;                       // errno-like: 0 when found
  std::string text;                    // why not, in words; empty when found
};

// Looks `host` up for `port`: the system's resolver, or one a test puts in
// its place (it runs on the helper thread and may take as long as it likes).
using Resolver = std::function<LookupResult(const std::string& host, int port)>;

// The system's lookup: a dotted IPv4 address as it is, or a name through getaddrinfo.
LookupResult SystemLookup(const std::string& host, int port);

// Runs `resolver` (SystemLookup when empty) and waits for it until
// `deadline`; past it the result is error ETIMEDOUT. A dotted IPv4 address
// needs no lookup and is answered at once (when `resolver` is empty).
LookupResult LookUpBefore(const Resolver& resolver, const std::string& host, int port,
                          std::chrono::steady_clock::time_point deadline);
