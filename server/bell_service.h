// What the server does with the remotes' messages: the protocol side
// (client_connection) reads and answers them, a BellService carries them
// out. All calls come from the one main loop, in the order the messages
// were received, one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace cuebell {

// What a message did: the reply bytes (empty: none) and a few words for
// its log line (empty: nothing to add).
struct Outcome {
  std::string reply;
  std::string effect;
};

// An upload being received: content goes in as it comes.
class UploadTarget {
 public:
  virtual ~UploadTarget() = default;
  // False once a write failed; the rest of the content is still read (the
  // stream must stay in step) but not kept.
  virtual bool Write(std::string_view bytes) = 0;
  // All content received: the file goes into place and plays. The words
  // for the log line.
  virtual std::string Finish() = 0;
  // The client went away inside the content: nothing is kept.
  virtual void Abandon() = 0;
};

class BellService {
 public:
  virtual ~BellService() = default;
  virtual Outcome Command(uint8_t code, uint8_t arg) = 0;
  virtual Outcome StatusQuery(uint16_t count) = 0;
  // The text in code page 936, without its NUL.
  virtual std::string ReadText(const std::string& ansi) = 0;
  // The name in code page 936 as sent. nullptr when the file cannot be
  // created ('E'); `why` then says so.
  virtual std::unique_ptr<UploadTarget> BeginUpload(const std::string& ansiName,
                                                    std::string& why) = 0;
};

}  // namespace cuebell
