// The speech voice: speaks UTF-16 text asynchronously inside the platform.
// Speak never blocks the caller: speaking, and cutting speech off, happen
// on the voice's own worker.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr unsigned SPF_ASYNC = 1;
inline constexpr unsigned SPF_PURGEBEFORESPEAK = 2;

class ISpeechVoice {
 public:
  virtual ~ISpeechVoice() = default;
  // flags SPF_ASYNC | SPF_PURGEBEFORESPEAK speaks `text` after dropping what
  // is being spoken; an empty text with SPF_PURGEBEFORESPEAK only stops.
  // Returns false when the text could not be queued.
  virtual bool Speak(const std::u16string& text, unsigned flags) = 0;
};

// Creates the system voice (espeak-ng, Mandarin); nullptr when it cannot be made.
std::unique_ptr<ISpeechVoice> CreateSpeechVoice();
// Tests replace the factory (nullptr restores the real one).
void SetSpeechVoiceFactory(std::function<std::unique_ptr<ISpeechVoice>()> factory);

// Synthesises `text` with espeak-ng's Mandarin voice into 16-bit mono samples
// in memory (no playback). Returns false when espeak-ng cannot be initialised.
bool SynthesizeToMemory(const std::u16string& text, std::vector<short>& samples, int& sampleRate);
