// The espeak-ng voice: real Mandarin synthesis, and the voice's speaking and
// cutting off watched through a recording sink (no sound card needed).

#include "platform/speech/speech_voice.h"
#include "platform/alsa/alsa_library.h"
#include "platform/speech/espeak_engine.h"
#include "platform/speech/speech_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Measured on the steady clock, so a change of the system time during a test can't upset the time
// limits.
double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const std::u16string kAnnouncement = u"上课了，现在是八点零五分";
const std::u16string kShortText = u"同学们好，请安静。";

// About two minutes of speech: never finishes within a test.
std::u16string LongText() {
  std::u16string text;
  for (int i = 0; i < 30; ++i) text += u"上课了，现在是八点零五分。请同学们回到教室，准备上课。";
  return text;
}

// Synthesizes straight to memory, with no voice or sink, to get the sample count a whole utterance
// should reach. Tests call it before they make their voice, so that it doesn't compete with that
// voice for the engine. A failed synthesis fails the test but still returns a count.
std::size_t FullLength(const std::u16string& text) {
  std::vector<short> samples;
  int rate = 0;
  EXPECT_TRUE(SynthesizeToMemory(text, samples, rate));
  return samples.size();
}

// What a recording sink saw, shared with the test so that it outlives the voice.
struct SinkLog {
  // An utterance is kPlaying from an accepted Begin until End, which settles it as completed or
  // dropped.
  enum class State { kPlaying, kCompleted, kDropped };
  struct Utterance {
    std::size_t samples = 0;
    State state = State::kPlaying;
    Clock::time_point begun;
    Clock::time_point ended;
  };

  // Guards every field below. ForwardingSink also takes it for its own counters, so that one wait
  // can watch them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Utterance> utterances;
  // Counts refused Begins too, whereas utterances holds accepted ones only.
  int beginCalls = 0;
  int sampleRate = 0;
  int writesOutsideUtterance = 0;  // samples arriving after End or before Begin

  // The predicate runs with the mutex held, so it must read the fields directly: calling Snapshot
  // from it would lock the same mutex twice. On timeout the result is the predicate's last answer,
  // so a timeout of zero simply checks the state now.
  template <class Pred>
  bool WaitFor(Pred pred, milliseconds timeout = milliseconds(10000)) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return pred(*this); });
  }
  // Copies under the lock, so that a test can look through the utterances while the sink goes on
  // recording.
  std::vector<Utterance> Snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return utterances;
  }
};

// Takes samples like a device playing `speed` times faster than real time
// (0: instantly), looking at the cancel flag every 2 ms while it "plays".
class RecordingSink : public ISpeechSink {
 public:
  RecordingSink(std::shared_ptr<SinkLog> log, double speed, int refuseFirst = 0)
      : m_log(std::move(log)), m_speed(speed), m_refuse(refuseFirst) {}

  // Counts and announces the call before deciding whether to refuse it, so a test can wait for an
  // attempt that opens nothing.
  bool Begin(int sampleRate) override {
    std::lock_guard<std::mutex> lock(m_log->mutex);
    ++m_log->beginCalls;
    m_log->changed.notify_all();
    // The first refuseFirst calls fail like a device that won't open; they leave no utterance
    // behind.
    if (m_refuse > 0) {
      --m_refuse;
      return false;
    }
    m_log->sampleRate = sampleRate;
    SinkLog::Utterance u;
    u.begun = Clock::now();
    m_log->utterances.push_back(u);
    return true;
  }

  // The sample values are ignored; only their number is recorded, and only once the whole chunk
  // has "played".
  bool Write(const short*, std::size_t count, const CancelCheck& cancelled) override {
    if (m_speed > 0) {
      // The time this chunk takes at the chosen speed: 2205 samples at 22050 Hz and speed 4 last
      // 2205 / 88200 s, or 25 ms. The lock isn't held during the wait, so tests can read the log
      // meanwhile.
      const auto playEnd =
          Clock::now() + std::chrono::duration<double>(count / (m_log->sampleRate * m_speed));
      while (Clock::now() < playEnd) {
        if (cancelled()) return false;
        std::this_thread::sleep_for(milliseconds(2));
      }
    }
    // The only look at the flag when the speed is 0. Otherwise it catches a cancel that came after
    // the last look in the loop. A cancelled chunk adds nothing to the count.
    if (cancelled()) return false;
    std::lock_guard<std::mutex> lock(m_log->mutex);
    // A chunk that arrives when no utterance is open is counted apart instead of being added to
    // the finished one, so that late samples of a cut-off text show up.
    if (m_log->utterances.empty() || m_log->utterances.back().state != SinkLog::State::kPlaying) {
      ++m_log->writesOutsideUtterance;
    } else {
      m_log->utterances.back().samples += count;
    }
    m_log->changed.notify_all();
    return true;
  }

  void End(bool completed, const CancelCheck&) override {
    std::lock_guard<std::mutex> lock(m_log->mutex);
    // With no accepted Begin so far there is nothing to close.
    if (m_log->utterances.empty()) return;
    auto& u = m_log->utterances.back();
    u.state = completed ? SinkLog::State::kCompleted : SinkLog::State::kDropped;
    u.ended = Clock::now();
    m_log->changed.notify_all();
  }

 private:
  std::shared_ptr<SinkLog> m_log;
  const double m_speed;
  int m_refuse;
};

// Call with the log's mutex held, as WaitFor does. The size is checked first because the utterance
// may not have begun yet. The default of one sample means a Begin alone isn't enough: a chunk must
// have been taken.
bool Playing(SinkLog& log, std::size_t index, std::size_t minSamples = 1) {
  return log.utterances.size() > index && log.utterances[index].samples >= minSamples &&
         log.utterances[index].state == SinkLog::State::kPlaying;
}

// Call with the mutex held. True for completed and dropped alike, so tests check the state
// afterwards.
bool Ended(SinkLog& log, std::size_t index) {
  return log.utterances.size() > index && log.utterances[index].state != SinkLog::State::kPlaying;
}

// --- espeak-ng itself ----------------------------------------------------

TEST(SpeechSynthesis, SpeaksAChineseAnnouncementIntoMemory) {
  std::vector<short> samples;
  int rate = 0;
  ASSERT_TRUE(SynthesizeToMemory(kAnnouncement, samples, rate));
  ASSERT_GT(rate, 0);
  // Each sample counts as one moment in time, so 44100 samples at 22050 Hz are 2 seconds.
  const double seconds = static_cast<double>(samples.size()) / rate;
  // Twelve syllables of Mandarin at the engine's default rate.
  EXPECT_GT(seconds, 1.5);
  EXPECT_LT(seconds, 10.0);

  // Speech, not silence: loud enough and with a real spread of values.
  double energy = 0;
  int peak = 0;
  for (short s : samples) {
    // Summed as double: a sample of 30000 squared is 900 million, and three of those would already
    // overflow a 32-bit int.
    energy += static_cast<double>(s) * s;
    // Taken as int because the lowest short, -32768, has no positive counterpart in a short.
    peak = std::max(peak, std::abs(static_cast<int>(s)));
  }
  const double rms = std::sqrt(energy / samples.size());
  EXPECT_GT(peak, 3000);
  EXPECT_GT(rms, 300);
  std::printf("[ figures  ] \"%s\": %zu samples at %d Hz = %.2f s, peak %d, rms %.0f\n",
              "上课了，现在是八点零五分", samples.size(), rate, seconds, peak, rms);

  // The text reaches espeak-ng whole: twice the text, about twice the speech.
  std::vector<short> twice;
  ASSERT_TRUE(SynthesizeToMemory(kAnnouncement + u"。" + kAnnouncement, twice, rate));
  // Multiplied before dividing, to keep the integer arithmetic exact enough: for 50000 samples the
  // doubled text must give more than 85000 and fewer than 125000. Text cut short or spoken only
  // once falls below the lower bound.
  EXPECT_GT(twice.size(), samples.size() * 17 / 10);
  EXPECT_LT(twice.size(), samples.size() * 25 / 10);
}

// Empty text is a success, not a failure, and may give up to a fifth of a second of sound: fewer
// than 4410 samples at 22050 Hz. The strict comparison also needs the rate to be set, since no
// size is below 0.
TEST(SpeechSynthesis, EmptyTextGivesNoSpeech) {
  std::vector<short> samples(5, 1);
  int rate = 0;
  ASSERT_TRUE(SynthesizeToMemory(u"", samples, rate));
  EXPECT_LT(samples.size(), static_cast<std::size_t>(rate / 5));
}

// The name becomes the end of the test's name, so it must be unique and made of characters
// googletest accepts there, which rules out spaces and dashes.
struct Utf8Case {
  const char* name;
  std::u16string utf16;
  std::string utf8;
};

class Utf16ToUtf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf16ToUtf8Test, Converts) {
  EXPECT_EQ(speech_engine::Utf16ToUtf8(GetParam().utf16), GetParam().utf8);
}

// U+07FF is the last code point that fits two bytes: its eleven one bits split into 11111 and
// 111111, giving DF BF. A surrogate without its partner becomes U+FFFD (EF BF BD) and the text
// after it is kept, while a NUL ends the text. The expected "b" is a literal of its own because it
// would otherwise be read as another hex digit of the escape before it.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16ToUtf8Test,
    testing::Values(
        Utf8Case{"Empty", u"", ""}, Utf8Case{"Ascii", u"8:05 OK", "8:05 OK"},
        Utf8Case{"Chinese", u"上课了，八点零五分", "上课了，八点零五分"},
        Utf8Case{"TwoByteForms", u"\u00e9\u07ff", "\xc3\xa9\xdf\xbf"},
        Utf8Case{"SurrogatePair", u"\U00020000\U0010FFFF", "\xf0\xa0\x80\x80\xf4\x8f\xbf\xbf"},
        Utf8Case{"LoneHighSurrogate", std::u16string{u'a', char16_t(0xD800), u'b'},
                 "a\xef\xbf\xbd"
                 "b"},
        Utf8Case{"LoneLowSurrogateAtEnd", std::u16string{u'a', char16_t(0xDC00)}, "a\xef\xbf\xbd"},
        Utf8Case{"EndsAtNul", std::u16string{u'上', u'\0', u'课'}, "上"}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });

// --- the voice -------------------------------------------------------------

TEST(SpeechVoice, SpeaksATextWholeWithoutBlocking) {
  const std::size_t full = FullLength(kShortText);
  auto log = std::make_shared<SinkLog>();
  auto voice = CreateSpeechVoiceWithSink(std::make_unique<RecordingSink>(log, 0));
  ASSERT_NE(voice, nullptr);

  const auto start = Clock::now();
  EXPECT_TRUE(voice->Speak(kShortText, SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  // The sink takes no time here, so what is limited is Speak itself: it must return without
  // waiting for the speech.
  EXPECT_LT(MillisecondsSince(start), 100);

  ASSERT_TRUE(log->WaitFor([](SinkLog& l) { return Ended(l, 0); }));
  const auto u = log->Snapshot();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].state, SinkLog::State::kCompleted);
  EXPECT_GT(log->sampleRate, 0);
  // espeak-ng varies its output by a few samples from run to run.
  EXPECT_NEAR(static_cast<double>(u[0].samples), static_cast<double>(full), full * 0.05);
}

TEST(SpeechVoice, NewTextCutsTheOldOneOffAndStartsFromTheBeginning) {
  const std::size_t fullShort = FullLength(kShortText);
  const std::u16string longText = LongText();
  auto log = std::make_shared<SinkLog>();
  // Played at four times real time: the long text goes on for half a minute.
  auto voice = CreateSpeechVoiceWithSink(std::make_unique<RecordingSink>(log, 4.0));
  ASSERT_NE(voice, nullptr);

  auto start = Clock::now();
  EXPECT_TRUE(voice->Speak(longText, SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  const double longSpeakMs = MillisecondsSince(start);
  EXPECT_LT(longSpeakMs, 100);

  // Wait until the long text is well under way (half a second of speech).
  ASSERT_TRUE(log->WaitFor([&](SinkLog& l) { return Playing(l, 0, l.sampleRate / 2); }));

  // Restarted just before the second Speak, so the cut-off and the new start are both measured
  // from that call.
  start = Clock::now();
  EXPECT_TRUE(voice->Speak(kShortText, SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  const double secondSpeakMs = MillisecondsSince(start);
  EXPECT_LT(secondSpeakMs, 100);

  ASSERT_TRUE(log->WaitFor([](SinkLog& l) { return Ended(l, 1); }));
  const auto u = log->Snapshot();
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0].state, SinkLog::State::kDropped);
  // An upper bound far below the whole long text: 20 seconds of its roughly two minutes.
  EXPECT_LT(u[0].samples, static_cast<std::size_t>(log->sampleRate) * 20);
  // The old utterance must be closed before the sink is begun again, as both use the same device.
  EXPECT_LE(u[0].ended, u[1].begun);
  EXPECT_EQ(u[1].state, SinkLog::State::kCompleted);
  EXPECT_NEAR(static_cast<double>(u[1].samples), static_cast<double>(fullShort), fullShort * 0.05);
  // No chunk of the old text may reach the sink after its End.
  EXPECT_EQ(log->writesOutsideUtterance, 0);

  const double cutOffMs = std::chrono::duration<double, std::milli>(u[0].ended - start).count();
  const double newStartMs = std::chrono::duration<double, std::milli>(u[1].begun - start).count();
  EXPECT_LT(cutOffMs, 500);
  std::printf(
      "[ figures  ] Speak(long text) %.3f ms, Speak(second text) %.3f ms, "
      "first cut off after %.3f ms, second begun after %.3f ms\n",
      longSpeakMs, secondSpeakMs, cutOffMs, newStartMs);
}

TEST(SpeechVoice, EmptyTextWithPurgeOnlyStops) {
  auto log = std::make_shared<SinkLog>();
  auto voice = CreateSpeechVoiceWithSink(std::make_unique<RecordingSink>(log, 8.0));
  ASSERT_NE(voice, nullptr);
  ASSERT_TRUE(voice->Speak(LongText(), SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  ASSERT_TRUE(log->WaitFor([](SinkLog& l) { return Playing(l, 0); }));

  const auto start = Clock::now();
  // Without SPF_ASYNC as well, an empty purge must come back at once and not wait for anything to
  // be spoken.
  EXPECT_TRUE(voice->Speak(u"", SPF_PURGEBEFORESPEAK));
  EXPECT_LT(MillisecondsSince(start), 100);

  ASSERT_TRUE(log->WaitFor([](SinkLog& l) { return Ended(l, 0); }));
  // Time for an utterance that shouldn't exist to show itself: without this pause, a Begin for the
  // empty text could come after the checks.
  std::this_thread::sleep_for(milliseconds(200));
  const auto u = log->Snapshot();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].state, SinkLog::State::kDropped);
  // Stricter than the number of utterances, since it also rules out a Begin that was refused.
  EXPECT_EQ(log->beginCalls, 1);

  // The voice still speaks afterwards.
  EXPECT_TRUE(voice->Speak(kShortText, SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  EXPECT_TRUE(log->WaitFor([](SinkLog& l) { return Ended(l, 1); }));
  EXPECT_EQ(log->Snapshot().back().state, SinkLog::State::kCompleted);
}

TEST(SpeechVoice, PurgeDropsQueuedTextsAndPlainAsyncQueues) {
  auto log = std::make_shared<SinkLog>();
  auto voice = CreateSpeechVoiceWithSink(std::make_unique<RecordingSink>(log, 8.0));
  ASSERT_NE(voice, nullptr);
  // Without purge, texts wait their turn behind the one being spoken...
  ASSERT_TRUE(voice->Speak(LongText(), SPF_ASYNC));
  ASSERT_TRUE(voice->Speak(u"第一", SPF_ASYNC));
  ASSERT_TRUE(voice->Speak(u"第二", SPF_ASYNC));
  ASSERT_TRUE(log->WaitFor([](SinkLog& l) { return Playing(l, 0); }));
  // Leaves the queued texts time to start wrongly, while the long text, at eight times real time,
  // still has many seconds to go.
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(log->Snapshot().size(), 1u);
  // ...and a purge drops them together with the one being spoken.
  ASSERT_TRUE(voice->Speak(kShortText, SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  ASSERT_TRUE(log->WaitFor([](SinkLog& l) { return Ended(l, 1); }));
  // A queued text that survived the purge would begin during this pause and make more than two
  // utterances.
  std::this_thread::sleep_for(milliseconds(200));
  const auto u = log->Snapshot();
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0].state, SinkLog::State::kDropped);
  EXPECT_EQ(u[1].state, SinkLog::State::kCompleted);
}

TEST(SpeechVoice, QueuedTextsAreSpokenInOrder) {
  // The two texts differ clearly in length, so the sample counts below tell them apart and a
  // swapped order fails.
  const std::size_t a = FullLength(u"第一");
  const std::size_t b = FullLength(kAnnouncement);
  auto log = std::make_shared<SinkLog>();
  auto voice = CreateSpeechVoiceWithSink(std::make_unique<RecordingSink>(log, 0));
  ASSERT_NE(voice, nullptr);
  ASSERT_TRUE(voice->Speak(u"第一", SPF_ASYNC));
  ASSERT_TRUE(voice->Speak(kAnnouncement, SPF_ASYNC));
  ASSERT_TRUE(log->WaitFor([](SinkLog& l) { return Ended(l, 1); }));
  const auto u = log->Snapshot();
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0].state, SinkLog::State::kCompleted);
  EXPECT_EQ(u[1].state, SinkLog::State::kCompleted);
  EXPECT_NEAR(static_cast<double>(u[0].samples), static_cast<double>(a), a * 0.05);
  EXPECT_NEAR(static_cast<double>(u[1].samples), static_cast<double>(b), b * 0.05);
}

TEST(SpeechVoice, EndingTheVoiceWhileSpeakingReturnsPromptly) {
  auto log = std::make_shared<SinkLog>();
  auto voice = CreateSpeechVoiceWithSink(std::make_unique<RecordingSink>(log, 1.0));
  ASSERT_NE(voice, nullptr);
  ASSERT_TRUE(voice->Speak(LongText(), SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  // Queued behind the long text; ending the voice must drop it too, which the single utterance
  // below confirms.
  ASSERT_TRUE(voice->Speak(kShortText, SPF_ASYNC));
  ASSERT_TRUE(log->WaitFor([](SinkLog& l) { return Playing(l, 0); }));

  const auto start = Clock::now();
  voice.reset();
  const double ms = MillisecondsSince(start);
  EXPECT_LT(ms, 500);
  std::printf("[ figures  ] voice ended while speaking in %.1f ms\n", ms);
  // Read without waiting: the sink's End must have come before the voice's destructor returned.
  // The log is still there because the test shares it.
  const auto u = log->Snapshot();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].state, SinkLog::State::kDropped);
}

// espeak-ng serves one synthesis at a time. A voice whose text waits for
// another voice's speech still drops it, and ends, at once.
TEST(SpeechVoice, AVoiceWaitingForTheEngineStillStopsAndEndsPromptly) {
  // Voice A plays in real time and so keeps the engine busy for the whole test; voice B's sink
  // takes no time, so B can only be held up by the engine.
  auto logA = std::make_shared<SinkLog>();
  auto logB = std::make_shared<SinkLog>();
  auto voiceA = CreateSpeechVoiceWithSink(std::make_unique<RecordingSink>(logA, 1.0));
  auto voiceB = CreateSpeechVoiceWithSink(std::make_unique<RecordingSink>(logB, 0));
  ASSERT_NE(voiceA, nullptr);
  ASSERT_NE(voiceB, nullptr);
  ASSERT_TRUE(voiceA->Speak(LongText(), SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  ASSERT_TRUE(logA->WaitFor([](SinkLog& l) { return Playing(l, 0); }));

  // B's text waits for the engine; a purge drops it without a sample.
  ASSERT_TRUE(voiceB->Speak(kAnnouncement, SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  // B's sink is begun before B gets the engine, so this Begin marks the point where B is waiting.
  // That is also why the purged text leaves a dropped utterance with 0 samples instead of none.
  ASSERT_TRUE(logB->WaitFor([](SinkLog& l) { return l.beginCalls == 1; }));
  auto start = Clock::now();
  ASSERT_TRUE(voiceB->Speak(u"", SPF_PURGEBEFORESPEAK));
  ASSERT_TRUE(logB->WaitFor([](SinkLog& l) { return Ended(l, 0); }, milliseconds(500)));
  EXPECT_LT(MillisecondsSince(start), 500);
  EXPECT_EQ(logB->Snapshot()[0].state, SinkLog::State::kDropped);
  EXPECT_EQ(logB->Snapshot()[0].samples, 0u);

  // Waiting again, B ends promptly too.
  ASSERT_TRUE(voiceB->Speak(kAnnouncement, SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  // The second Begin shows that B is waiting for the engine again, so the reset below ends it in
  // the middle of that wait.
  ASSERT_TRUE(logB->WaitFor([](SinkLog& l) { return l.beginCalls == 2; }));
  start = Clock::now();
  voiceB.reset();
  EXPECT_LT(MillisecondsSince(start), 500);
  // A timeout of zero checks the state now: neither B's purge nor its end may have stopped A.
  EXPECT_TRUE(logA->WaitFor([](SinkLog& l) { return Playing(l, 0); }, milliseconds(0)));
}

TEST(SpeechVoice, WithoutAPlaybackDeviceSpeechIsDroppedAndTheVoiceGoesOn) {
  auto log = std::make_shared<SinkLog>();
  // The device fails to open twice, then opens.
  auto voice = CreateSpeechVoiceWithSink(std::make_unique<RecordingSink>(log, 0, 2));
  ASSERT_NE(voice, nullptr);
  EXPECT_TRUE(voice->Speak(kAnnouncement, SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  // Each refused Begin is awaited before the next Speak. Otherwise the purge could drop a text
  // before it reached the sink, and the two refusals wouldn't be used up by the first two texts.
  ASSERT_TRUE(log->WaitFor([](SinkLog& l) { return l.beginCalls == 1; }));
  EXPECT_TRUE(voice->Speak(kAnnouncement, SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  ASSERT_TRUE(log->WaitFor([](SinkLog& l) { return l.beginCalls == 2; }));
  EXPECT_TRUE(log->Snapshot().empty());
  EXPECT_TRUE(voice->Speak(kAnnouncement, SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  // Index 0 is the third text, since the refused ones were never recorded.
  ASSERT_TRUE(log->WaitFor([](SinkLog& l) { return Ended(l, 0); }));
  EXPECT_EQ(log->Snapshot()[0].state, SinkLog::State::kCompleted);
  EXPECT_EQ(log->writesOutsideUtterance, 0);
}

// --- the factory and the system voice ----------------------------------------

class NullVoice : public ISpeechVoice {
 public:
  // The counter stays with the test and must outlive the voice.
  explicit NullVoice(int* calls) : m_calls(calls) {}
  bool Speak(const std::u16string&, unsigned) override {
    ++*m_calls;
    return true;
  }

 private:
  int* m_calls;
};

TEST(SpeechVoiceFactory, TestsCanReplaceTheVoiceAndRestoreTheRealOne) {
  int calls = 0;
  // The factory is shared by the whole process and refers to a local variable here, so it must be
  // replaced before the test returns.
  SetSpeechVoiceFactory([&calls] { return std::make_unique<NullVoice>(&calls); });
  auto fake = CreateSpeechVoice();
  ASSERT_NE(fake, nullptr);
  fake->Speak(u"x", SPF_ASYNC);
  EXPECT_EQ(calls, 1);

  // A factory that gives no voice is passed on as such; CreateSpeechVoice doesn't fall back to the
  // real one.
  SetSpeechVoiceFactory([] { return std::unique_ptr<ISpeechVoice>(); });
  EXPECT_EQ(CreateSpeechVoice(), nullptr);

  // An empty factory brings back the built-in voice, for the tests that follow as well.
  SetSpeechVoiceFactory(nullptr);
  auto real = CreateSpeechVoice();
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(dynamic_cast<NullVoice*>(real.get()), nullptr);
}

// The system voice plays through ALSA's "default" device. On a machine
// without a sound card that does not open: speech is dropped silently and
// everything still works. Where it opens, the text is cut off at once.
TEST(SystemVoice, SpeaksStopsAndEndsPromptlyWithOrWithoutASoundCard) {
  // Makes sure of the real voice, whatever factory an earlier test set.
  SetSpeechVoiceFactory(nullptr);
  const auto createStart = Clock::now();
  auto voice = CreateSpeechVoice();
  std::printf("[ figures  ] CreateSpeechVoice %.1f ms\n", MillisecondsSince(createStart));
  ASSERT_NE(voice, nullptr);
  auto start = Clock::now();
  EXPECT_TRUE(voice->Speak(LongText(), SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  EXPECT_TRUE(voice->Speak(kAnnouncement, SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  EXPECT_TRUE(voice->Speak(u"", SPF_PURGEBEFORESPEAK));
  // One limit for all three calls together, so neither opening the device nor cutting off the
  // earlier text may hold up the caller.
  EXPECT_LT(MillisecondsSince(start), 100);
  EXPECT_TRUE(voice->Speak(LongText(), SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  // Lets the voice get to work on the long text, so that the reset has something to interrupt.
  std::this_thread::sleep_for(milliseconds(100));
  start = Clock::now();
  voice.reset();
  EXPECT_LT(MillisecondsSince(start), 500);
}

// A sink that passes everything on to the ALSA sink and notes its answers.
class ForwardingSink : public ISpeechSink {
 public:
  // Protected by the log's mutex, not one of its own. The counts go up only after the inner sink's
  // call has returned.
  struct Record {
    int begins = 0, opened = 0, writes = 0, failedWrites = 0, completedEnds = 0, droppedEnds = 0;
  };
  ForwardingSink(std::unique_ptr<ISpeechSink> inner, std::shared_ptr<Record> record,
                 std::shared_ptr<SinkLog> log)
      : m_inner(std::move(inner)), m_record(std::move(record)), m_log(std::move(log)) {}
  bool Begin(int rate) override {
    // The inner sink is called outside the lock, since a device may take its time and the test
    // must be able to look at the counts meanwhile.
    const bool ok = m_inner->Begin(rate);
    Note([&](Record& r) {
      ++r.begins;
      // Adds 1 for a Begin that succeeded and 0 otherwise, so begins minus opened is the number of
      // refusals.
      r.opened += ok;
    });
    return ok;
  }
  bool Write(const short* s, std::size_t n, const CancelCheck& c) override {
    const bool ok = m_inner->Write(s, n, c);
    Note([&](Record& r) {
      ++r.writes;
      r.failedWrites += !ok;
    });
    return ok;
  }
  void End(bool completed, const CancelCheck& c) override {
    m_inner->End(completed, c);
    Note([&](Record& r) { ++(completed ? r.completedEnds : r.droppedEnds); });
  }

 private:
  // Runs f under the log's mutex and then wakes WaitFor, which lets a test wait on the Record. The
  // log's own fields stay untouched with this sink.
  template <class F>
  void Note(F f) {
    std::lock_guard<std::mutex> lock(m_log->mutex);
    f(*m_record);
    m_log->changed.notify_all();
  }
  std::unique_ptr<ISpeechSink> m_inner;
  std::shared_ptr<Record> m_record;
  std::shared_ptr<SinkLog> m_log;
};

// ALSA's "null" device takes samples without a sound card (at once, not in
// real time), which runs the ALSA sink's whole path.
TEST(AlsaSpeechSink, PlaysWholeTextsIntoTheNullDevice) {
  auto record = std::make_shared<ForwardingSink::Record>();
  auto log = std::make_shared<SinkLog>();
  auto voice = CreateSpeechVoiceWithSink(
      std::make_unique<ForwardingSink>(CreateAlsaSpeechSink("null"), record, log));
  ASSERT_NE(voice, nullptr);
  ASSERT_TRUE(voice->Speak(kAnnouncement, SPF_ASYNC | SPF_PURGEBEFORESPEAK));
  ASSERT_TRUE(
      log->WaitFor([&](SinkLog&) { return record->completedEnds + record->droppedEnds == 1; }));
  // Sent without a purge after the first text has ended, so both must be played whole.
  ASSERT_TRUE(voice->Speak(kShortText, SPF_ASYNC));
  ASSERT_TRUE(
      log->WaitFor([&](SinkLog&) { return record->completedEnds + record->droppedEnds == 2; }));
  // The counters are read directly, so the lock is needed. It is declared after the voice and so
  // released before the voice is destroyed, whose thread could otherwise wait for it.
  std::lock_guard<std::mutex> lock(log->mutex);
  EXPECT_EQ(record->opened, 2);
  // Speech must arrive in many chunks rather than one block per text, which is what leaves room to
  // cancel in between.
  EXPECT_GT(record->writes, 20);
  EXPECT_EQ(record->failedWrites, 0);
  EXPECT_EQ(record->completedEnds, 2);
}

TEST(AlsaSpeechSink, AMissingDeviceDoesNotOpen) {
  auto sink = CreateAlsaSpeechSink("cue_no_such_device");
  EXPECT_FALSE(sink->Begin(22050));
  const short samples[4] = {};
  // The check says "not cancelled", so this failure comes from the device that isn't open. Write
  // and End after a failed Begin must both be harmless.
  EXPECT_FALSE(sink->Write(samples, 4, [] { return false; }));
  sink->End(true, [] { return false; });
}

// libasound is loaded when the first utterance opens the device; without
// it nothing opens, and with it back the same sink plays.
TEST(AlsaSpeechSink, WithoutLibasoundNothingOpens) {
  // Made before the library is switched: creating a sink doesn't need libasound, only Begin does.
  auto sink = CreateAlsaSpeechSink("null");
  alsa::UseLibrary("libcue-no-such-asound.so.2");
  EXPECT_FALSE(sink->Begin(22050));
  const short samples[4] = {};
  EXPECT_FALSE(sink->Write(samples, 4, [] { return false; }));
  sink->End(true, [] { return false; });
  // Back to the usual library, for later tests too. The checks above are EXPECTs, which don't
  // leave the test when they fail, so this line is still reached.
  alsa::UseLibrary(nullptr);
  ASSERT_TRUE(sink->Begin(22050));
  EXPECT_TRUE(sink->Write(samples, 4, [] { return false; }));
  // Ends as dropped, not completed, and so takes the other way out of an open device than whole
  // texts do.
  sink->End(false, [] { return false; });
}

}  // namespace
