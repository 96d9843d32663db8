// Plays the voice's samples through ALSA. The device is opened for each
// utterance (a headset plugged in later is used; the device is not held
// while nothing is spoken) and in non-blocking mode, so the worker wakes
// every few milliseconds while it waits for room and sees a cut-off at once.

#include <cstdarg>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "platform/alsa/alsa_library.h"
#include "platform/speech/speech_sink.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kLatencyMicroseconds = 100000;  // ALSA buffer: what a cut-off drops
constexpr std::size_t kChunkFrames = 512;          // about 23 ms at espeak-ng's 22050 Hz
constexpr int kPollMilliseconds = 10;  // how often a waiting write looks at the cancel flag
constexpr auto kStallLimit =
    std::chrono::seconds(2);  // a device that takes nothing for this long has failed

void Quiet(const char*, int, const char*, int, const char*, va_list) {}

class AlsaSpeechSink final : public ISpeechSink {
 public:
  explicit AlsaSpeechSink(std::string device) : m_device(std::move(device)) {}
  ~AlsaSpeechSink() override { Close(); }

  bool Begin(int sampleRate) override {
    Close();
    if (sampleRate <= 0) return false;
    // Without ALSA on the machine there is nothing to play on.
    m_alsa = alsa::Library();
    if (m_alsa == nullptr) return false;
    // With no sound card every open would print ALSA's configuration
    // errors; speech is then dropped silently, so keep ALSA quiet on this
    // thread (other users of ALSA in the process keep their messages).
    const snd_local_error_handler_t previous = m_alsa->lib_error_set_local(Quiet);
    snd_pcm_t* pcm = nullptr;
    int err = m_alsa->pcm_open(&pcm, m_device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) pcm = nullptr;
    if (err >= 0) {
      err = m_alsa->pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                   static_cast<unsigned>(sampleRate), 1, kLatencyMicroseconds);
    }
    m_alsa->lib_error_set_local(previous);
    if (err < 0) {
      if (pcm != nullptr) m_alsa->pcm_close(pcm);
      return false;
    }
    m_pcm = pcm;
    m_sampleRate = sampleRate;
    return true;
  }

  bool Write(const short* samples, std::size_t count, const CancelCheck& cancelled) override {
    if (m_pcm == nullptr) return false;
    auto lastProgress = Clock::now();
    while (count > 0) {
      if (cancelled()) return false;
      if (Clock::now() - lastProgress > kStallLimit) return false;
      const auto frames = static_cast<snd_pcm_uframes_t>(std::min(count, kChunkFrames));
      const snd_pcm_sframes_t written = m_alsa->pcm_writei(m_pcm, samples, frames);
      if (written == -EAGAIN || written == 0) {
        m_alsa->pcm_wait(m_pcm, kPollMilliseconds);
        continue;
      }
      if (written < 0) {
        // Underrun or suspend: prepare the device again and go on.
        if (m_alsa->pcm_recover(m_pcm, static_cast<int>(written), 1) < 0) return false;
        continue;
      }
      samples += written;
      count -= static_cast<std::size_t>(written);
      lastProgress = Clock::now();
    }
    return true;
  }

  void End(bool completed, const CancelCheck& cancelled) override {
    if (m_pcm == nullptr) return;
    if (completed) PlayOut(cancelled);
    m_alsa->pcm_drop(m_pcm);
    Close();
  }

 private:
  // Waits until what is buffered has been heard, the utterance is dropped,
  // or the device stops taking it.
  void PlayOut(const CancelCheck& cancelled) {
    snd_pcm_sframes_t delay = 0;
    if (m_alsa->pcm_delay(m_pcm, &delay) < 0 || delay <= 0) return;
    // A text shorter than the start threshold has not started playing yet.
    if (m_alsa->pcm_state(m_pcm) == SND_PCM_STATE_PREPARED) m_alsa->pcm_start(m_pcm);
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(delay * 1000 / m_sampleRate) + kStallLimit;
    while (!cancelled() && Clock::now() < deadline) {
      if (m_alsa->pcm_state(m_pcm) != SND_PCM_STATE_RUNNING) return;
      if (m_alsa->pcm_delay(m_pcm, &delay) < 0 || delay <= 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
    }
  }

  void Close() {
    if (m_pcm != nullptr) m_alsa->pcm_close(m_pcm);
    m_pcm = nullptr;
  }

  const std::string m_device;
  const alsa::Api* m_alsa = nullptr;  // set by Begin, before m_pcm is
  snd_pcm_t* m_pcm = nullptr;
  int m_sampleRate = 0;
};

}  // namespace

std::unique_ptr<ISpeechSink> CreateAlsaSpeechSink(const char* device) {
  return std::make_unique<AlsaSpeechSink>(device != nullptr ? device : "default");
}
