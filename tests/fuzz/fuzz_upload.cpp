// UploadReply: the input's first byte picks the file, the rest is what the
// server answers.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/fuzz/link_feed.h"

namespace {

// An empty file, then sizes on both sides of the 1000-byte step in which progress is reported, and
// one of several steps.
const size_t kSizes[] = {0, 1, 999, 1000, 1001, 2500};

// The files to upload, made once; each exchange reads one through a
// descriptor of its own.
int FileOfSize(size_t pick) {
  static const std::vector<int> files = [] {
    std::vector<int> fds;
    for (size_t size : kSizes) {
      std::FILE* f = std::tmpfile();
      FUZZ_CHECK(f);
      for (size_t i = 0; i < size; ++i) std::fputc(static_cast<int>(i & 0xFF), f);
      std::fflush(f);
      // A tmpfile is deleted when closed; the duplicate descriptor keeps its contents reachable
      // for the rest of the run.
      fds.push_back(dup(fileno(f)));
      std::fclose(f);
    }
    return fds;
  }();
  return files[pick];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t pick = data[0] % (sizeof kSizes / sizeof kSizes[0]);
  const uint8_t* reply = data + 1;
  FedLink fed(reply, size - 1);

  const int shared = FileOfSize(pick);
  // Duplicated descriptors share one file offset, which the previous exchange may have moved, so
  // it is set back to the start each time.
  lseek(shared, 0, SEEK_SET);
  std::FILE* file = fdopen(dup(shared), "rb");
  FUZZ_CHECK(file);
  // Noted before the link takes the file over, as the FILE can't be asked once it is closed.
  const int fd = fileno(file);
  bool accepted = false;
  uint64_t lastSent = 0;
  UploadHandlers handlers;
  handlers.accepted = [&](uint32_t n) {
    FUZZ_CHECK(!accepted && n == kSizes[pick]);
    accepted = true;
  };
  handlers.progress = [&](uint64_t sent, uint64_t total) {
    // Progress comes after accepted, in steps of 1000, and not for the end itself: 2500 bytes give
    // 1000 and 2000, while 1000 bytes give none.
    FUZZ_CHECK(accepted && total == kSizes[pick] && sent == lastSent + 1000 && total - sent > 0);
    lastSent = sent;
  };
  const UploadOutcome outcome = fed.link.UploadFile(UploadFilePtr(file), "a.mp3", handlers);
  FUZZ_CHECK(fcntl(fd, F_GETFD) == -1);  // the link closed the file
  CheckLinkState(fed);

  UploadOutcome expected;
  // With nothing fed the stream has already ended; otherwise the first byte alone decides the
  // outcome.
  if (fed.fed == 0) {
    expected = UploadOutcome::ConnectionLost;
  } else if (reply[0] == 'K') {
    expected = UploadOutcome::Done;
  } else if (reply[0] == 'E') {
    expected = UploadOutcome::Refused;
  } else {
    expected = UploadOutcome::OtherReply;
  }
  FUZZ_CHECK(outcome == expected);
  FUZZ_CHECK(accepted == (outcome == UploadOutcome::Done));
  // Size 0 is left out because 0 - 1 would wrap around. For 1001 the last report is 1000 / 1000 *
  // 1000 = 1000, for 1000 it is 999 / 1000 * 1000 = 0.
  if (outcome == UploadOutcome::Done && kSizes[pick] > 0) {
    FUZZ_CHECK(lastSent == (kSizes[pick] - 1) / 1000 * 1000);
  }
  FUZZ_CHECK(fed.link.IsConnected() == (outcome != UploadOutcome::ConnectionLost));
  return 0;
}
