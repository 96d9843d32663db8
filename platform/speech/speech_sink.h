// Where the speech voice's samples go. The system voice plays them through
// ALSA; tests give the voice a sink of their own to watch what it plays.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/speech/speech_voice.h"

class ISpeechSink {
 public:
  // True once the utterance being played has been dropped (a new text, a
  // purge or the voice ending). Cheap; sinks poll it while they wait.
  using CancelCheck = std::function<bool()>;

  virtual ~ISpeechSink() = default;
  // Called on the voice's worker before each utterance with espeak-ng's
  // sample rate (16-bit mono). False (no playback device) drops the
  // utterance unheard; the voice goes on working.
  virtual bool Begin(int sampleRate) = 0;
  // Plays `count` samples. May take as long as playing them takes, but
  // returns promptly, false, once `cancelled()` is true. False also when
  // playback failed: the rest of the utterance is then dropped.
  virtual bool Write(const short* samples, std::size_t count, const CancelCheck& cancelled) = 0;
  // Ends the utterance begun by a successful Begin. `completed`: every
  // sample was written; wait until they have been heard, or until
  // `cancelled()`. Otherwise drop whatever is still buffered at once.
  virtual void End(bool completed, const CancelCheck& cancelled) = 0;
};

// Plays through the ALSA PCM `device` ("default" for the system voice),
// opened for each utterance and closed after it.
std::unique_ptr<ISpeechSink> CreateAlsaSpeechSink(const char* device);

// The espeak-ng Mandarin voice playing into `sink`; nullptr when espeak-ng
// or its Mandarin voice cannot be set up. CreateSpeechVoice's real factory
// is this with CreateAlsaSpeechSink("default").
std::unique_ptr<ISpeechVoice> CreateSpeechVoiceWithSink(std::unique_ptr<ISpeechSink> sink);
