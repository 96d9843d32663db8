// The espeak-ng voice. Speak only puts the text on a queue and returns; the
// voice's worker thread synthesises each text with espeak-ng and plays the
// samples into its sink while they come.
//
// Cutting off: every purge (and the voice's end) raises a generation
// counter. Each queued text carries the generation it was queued in, and
// the utterance made from it is dropped as soon as the counter has moved
// on: espeak-ng's callback returns 1 to abort the synthesis, and the sink,
// which polls the same check while it waits on the device, stops and drops
// what it has buffered. The caller never waits for any of this, and
// espeak_Cancel is never used.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/speech/espeak_engine.h"
#include "platform/speech/speech_sink.h"
#include "platform/speech/speech_voice.h"

namespace {

class EspeakVoice final : public ISpeechVoice {
 public:
  EspeakVoice(std::unique_ptr<ISpeechSink> sink, int sampleRate)
      : m_sink(std::move(sink)), m_sampleRate(sampleRate) {
    m_worker = std::thread([this] { Run(); });
  }

  ~EspeakVoice() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
      m_queue.clear();
      m_generation.fetch_add(1);
    }
    m_wake.notify_all();
    m_worker.join();
  }

  // Every text is spoken asynchronously: the caller is the dialog's thread,
  // which must never wait for speech, so a call without SPF_ASYNC is treated
  // the same way. Without SPF_PURGEBEFORESPEAK the text is spoken after
  // those already queued.
  bool Speak(const std::u16string& text, unsigned flags) override {
    std::string utf8 = speech_engine::Utf16ToUtf8(text);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (flags & SPF_PURGEBEFORESPEAK) {
        m_queue.clear();
        m_generation.fetch_add(1);
      }
      if (!utf8.empty()) m_queue.push_back({std::move(utf8), m_generation.load()});
    }
    m_wake.notify_one();
    return true;
  }

 private:
  struct Utterance {
    std::string text;
    unsigned long long generation;
  };

  void Run() {
    for (;;) {
      Utterance next;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping) return;
        next = std::move(m_queue.front());
        m_queue.pop_front();
      }
      const unsigned long long generation = next.generation;
      const ISpeechSink::CancelCheck cancelled = [this, generation] {
        return m_generation.load() != generation;
      };
      if (cancelled()) continue;
      try {
        Say(next.text, cancelled);
      } catch (...) {
        // Out of memory or a failing sink: this utterance is lost, the
        // voice goes on with the next one.
      }
    }
  }

  void Say(const std::string& text, const ISpeechSink::CancelCheck& cancelled) {
    // No playback device: the text is dropped unheard, nothing synthesised.
    if (!m_sink->Begin(m_sampleRate)) return;
    bool completed = false;
    try {
      const auto outcome = speech_engine::Synthesize(
          text,
          [&](const short* samples, std::size_t count) {
            return m_sink->Write(samples, count, cancelled);
          },
          cancelled);
      completed = outcome == speech_engine::Outcome::kDone && !cancelled();
    } catch (...) {
      m_sink->End(false, cancelled);
      throw;
    }
    m_sink->End(completed, cancelled);
  }

  const std::unique_ptr<ISpeechSink> m_sink;
  const int m_sampleRate;

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Utterance> m_queue;
  bool m_stopping = false;
  std::atomic<unsigned long long> m_generation{0};

  std::thread m_worker;  // started in the constructor's body, after the members above
};

std::mutex g_factoryMutex;
std::function<std::unique_ptr<ISpeechVoice>()> g_factory;

}  // namespace

std::unique_ptr<ISpeechVoice> CreateSpeechVoiceWithSink(std::unique_ptr<ISpeechSink> sink) {
  if (!sink) return nullptr;
  // Sets espeak-ng up on the calling thread (once per process, some tens of
  // milliseconds), so that a missing engine or voice is reported here.
  const int sampleRate = speech_engine::Prepare();
  if (sampleRate <= 0) return nullptr;
  try {
    return std::make_unique<EspeakVoice>(std::move(sink), sampleRate);
  } catch (const std::system_error&) {
    return nullptr;  // no thread could be started
  }
}

std::unique_ptr<ISpeechVoice> CreateSpeechVoice() {
  std::function<std::unique_ptr<ISpeechVoice>()> factory;
  {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    factory = g_factory;
  }
  if (factory) return factory();
  return CreateSpeechVoiceWithSink(CreateAlsaSpeechSink("default"));
}

void SetSpeechVoiceFactory(std::function<std::unique_ptr<ISpeechVoice>()> factory) {
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  g_factory = std::move(factory);
}

bool SynthesizeToMemory(const std::u16string& text, std::vector<short>& samples, int& sampleRate) {
  samples.clear();
  const int rate = speech_engine::Prepare();
  if (rate <= 0) return false;
  const auto outcome =
      speech_engine::Synthesize(speech_engine::Utf16ToUtf8(text),
                                [&](const short* piece, std::size_t count) {
                                  samples.insert(samples.end(), piece, piece + count);
                                  return true;
                                },
                                {});
  if (outcome != speech_engine::Outcome::kDone) return false;
  sampleRate = rate;
  return true;
}
