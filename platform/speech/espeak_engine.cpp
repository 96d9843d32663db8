#include "platform/speech/espeak_engine.h"

#include "platform/codepage/unicode.h"
#include "platform/runtime_library/runtime_library.h"

#include <espeak-ng/espeak_ng.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace speech_engine {
namespace {

// espeak-ng hands samples to the callback in pieces of this length, which
// is also how often a playing sink gets to look at its cancel flag between
// pieces (it polls more often while it waits on the device).
constexpr int kPieceMilliseconds = 50;

// Whoever uses espeak-ng holds it through an EngineLock. A waiting worker
// looks at its give-up check every 20 ms, so a dropped utterance does not
// keep it waiting for another thread's synthesis.
std::mutex g_engineState;
std::condition_variable g_engineReleased;
bool g_engineBusy = false;

class EngineLock {
 public:
  explicit EngineLock(const std::function<bool()>& giveUp = {}) {
    std::unique_lock<std::mutex> lock(g_engineState);
    while (g_engineBusy) {
      if (giveUp && giveUp()) return;
      g_engineReleased.wait_for(lock, std::chrono::milliseconds(20));
    }
    g_engineBusy = true;
    m_owned = true;
  }
  ~EngineLock() { Release(); }
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;

  bool owned() const { return m_owned; }
  void Release() {
    if (!m_owned) return;
    {
      std::lock_guard<std::mutex> lock(g_engineState);
      g_engineBusy = false;
    }
    m_owned = false;
    g_engineReleased.notify_all();
  }

 private:
  bool m_owned = false;
};

// espeak-ng is loaded when the first voice is made, not when the program
// starts: linked in, it would have the dynamic loader pull its whole audio
// stack (its own sound output and every codec that comes with it) into
// every start of the program, although most sessions never speak.
const char* g_libraryName = kEngineLibrary;

// The entry points used here, from the loaded library.
struct Api {
  decltype(&espeak_ng_InitializePath) InitializePath;
  decltype(&espeak_Info) Info;
  decltype(&espeak_ng_Initialize) Initialize;
  decltype(&espeak_ng_ClearErrorContext) ClearErrorContext;
  decltype(&espeak_ng_InitializeOutput) InitializeOutput;
  decltype(&espeak_ng_Terminate) Terminate;
  decltype(&espeak_SetSynthCallback) SetSynthCallback;
  decltype(&espeak_ng_SetVoiceByName) SetVoiceByName;
  decltype(&espeak_ng_GetSampleRate) GetSampleRate;
  decltype(&espeak_ng_Synthesize) Synthesize;
};
// Set once the library and every entry point were found (under an
// EngineLock), then kept for the life of the process: espeak-ng is never
// unloaded, since it may hold threads and state of its own.
const Api* g_api = nullptr;

// Loads the library; nullptr when it or one of its entry points is missing
// (the next call tries again).
const Api* LoadApi() {
  if (g_api) return g_api;
  // Lazy binding, as for a library linked in: most of what espeak-ng pulls
  // in (its own sound output, codecs) is never called here, so resolving
  // all of it up front would only lengthen the first press.
  std::optional<RuntimeLibrary> library =
      RuntimeLibrary::Open(g_libraryName, RuntimeLibrary::Binding::Lazy);
  if (!library) return nullptr;
  auto Resolve = [&](const char* symbol, auto& entry) { return library->Bind(symbol, entry); };
  static Api api;
  const bool complete = Resolve("espeak_ng_InitializePath", api.InitializePath) &&
                        Resolve("espeak_Info", api.Info) &&
                        Resolve("espeak_ng_Initialize", api.Initialize) &&
                        Resolve("espeak_ng_ClearErrorContext", api.ClearErrorContext) &&
                        Resolve("espeak_ng_InitializeOutput", api.InitializeOutput) &&
                        Resolve("espeak_ng_Terminate", api.Terminate) &&
                        Resolve("espeak_SetSynthCallback", api.SetSynthCallback) &&
                        Resolve("espeak_ng_SetVoiceByName", api.SetVoiceByName) &&
                        Resolve("espeak_ng_GetSampleRate", api.GetSampleRate) &&
                        Resolve("espeak_ng_Synthesize", api.Synthesize);
  if (!complete) return nullptr;  // closed again with `library`
  library->Keep();
  g_api = &api;
  return g_api;
}

// Sample rate once espeak-ng and the voice are set up; 0 before.
std::atomic<int> g_sampleRate{0};

// The synthesis in progress (only touched under an EngineLock).
struct Run {
  const SampleConsumer* consume = nullptr;
  bool aborted = false;
  std::exception_ptr error;
};
Run* g_run = nullptr;

int OnSamples(short* samples, int count, espeak_EVENT* /*events*/) {
  Run* run = g_run;
  if (run == nullptr || samples == nullptr || count <= 0) return 0;
  try {
    if (!(*run->consume)(samples, static_cast<std::size_t>(count))) {
      run->aborted = true;
      return 1;
    }
  } catch (...) {
    // Never let an exception run through espeak-ng's C frames.
    run->error = std::current_exception();
    run->aborted = true;
    return 1;
  }
  return 0;
}

// Whether the data folder espeak-ng will use holds its phoneme tables and
// the Mandarin voice with its dictionary. Checked before espeak-ng is set up:
// tearing it down again right after a failed setup can hang inside the
// library (its queue thread may not have started waiting yet).
bool MandarinDataPresent(const Api& api) {
  api.InitializePath(nullptr);
  const char* folder = nullptr;
  api.Info(&folder);
  if (folder == nullptr) return false;
  const std::string base(folder);
  for (const char* name : {"/phontab", "/cmn_dict", "/lang/sit/cmn"}) {
    struct stat info {};
    if (stat((base + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  }
  return true;
}

}  // namespace

int Prepare() {
  if (int rate = g_sampleRate.load(std::memory_order_acquire); rate > 0) return rate;
  EngineLock lock;
  if (int rate = g_sampleRate.load(std::memory_order_acquire); rate > 0) return rate;

  const Api* loaded = LoadApi();
  if (!loaded) return 0;
  const Api& api = *loaded;
  if (!MandarinDataPresent(api)) return 0;
  espeak_ng_ERROR_CONTEXT context = nullptr;
  if (api.Initialize(&context) != ENS_OK) {
    api.ClearErrorContext(&context);
    return 0;
  }
  // Synchronous output without ENOUTPUT_MODE_SPEAK_AUDIO: samples come to
  // the callback only, espeak-ng never opens a sound device of its own.
  if (api.InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, kPieceMilliseconds, nullptr) != ENS_OK) {
    api.Terminate();
    return 0;
  }
  api.SetSynthCallback(OnSamples);
  // espeak-ng keeps its voice list until it is terminated, so after a
  // failed selection it is terminated for the next try to look afresh.
  if (api.SetVoiceByName("cmn") != ENS_OK) {
    api.Terminate();
    return 0;
  }
  const int rate = api.GetSampleRate();
  if (rate <= 0) {
    api.Terminate();
    return 0;
  }
  g_sampleRate.store(rate, std::memory_order_release);
  return rate;
}

Outcome Synthesize(const std::string& text, const SampleConsumer& consume,
                   const std::function<bool()>& giveUp) {
  if (g_sampleRate.load(std::memory_order_acquire) <= 0) return Outcome::kFailed;
  EngineLock lock(giveUp);
  if (!lock.owned() || (giveUp && giveUp())) return Outcome::kAborted;

  Run run;
  run.consume = &consume;
  g_run = &run;
  const espeak_ng_STATUS status = g_api->Synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER,
                                                    0, espeakCHARS_UTF8, nullptr, nullptr);
  g_run = nullptr;
  lock.Release();

  if (run.error) std::rethrow_exception(run.error);
  if (run.aborted || status == ENS_SPEECH_STOPPED) return Outcome::kAborted;
  return status == ENS_OK ? Outcome::kDone : Outcome::kFailed;
}

void UseLibrary(const char* name) {
  EngineLock lock;
  // Once espeak-ng is set up it stays: the name only matters before.
  if (g_sampleRate.load(std::memory_order_acquire) <= 0 && !g_api)
    g_libraryName = name ? name : kEngineLibrary;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  return codepage::Utf16ToUtf8(std::u16string_view(text).substr(0, text.find(u'\0')));
}

}  // namespace speech_engine
