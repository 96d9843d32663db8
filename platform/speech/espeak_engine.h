// espeak-ng is one process-wide engine with global state. Everything in
// this folder reaches it through these functions, which let one thread at a
// time use it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace speech_engine {

// The espeak-ng shared library, loaded by the first Prepare.
inline constexpr char kEngineLibrary[] = "libespeak-ng.so.1";

// Sets espeak-ng up once per process: loads its library, data from its installed path (or
// ESPEAK_DATA_PATH), output to memory only (never espeak-ng's own audio),
// Mandarin voice "cmn" at the engine's default rate and volume. Returns the
// sample rate, or 0 when the library, its data or the voice cannot be set
// up; the next call then tries again. After the first success it returns at
// once.
int Prepare();

// Which library Prepare loads (nullptr: kEngineLibrary). Has no effect once
// a library has been loaded. Tests name one that is missing.
void UseLibrary(const char* name);

// Samples as they are synthesised; returning false aborts the synthesis.
using SampleConsumer = std::function<bool(const short* samples, std::size_t count)>;

enum class Outcome { kDone, kAborted, kFailed };

// Synthesises UTF-8 `text` with the Mandarin voice, handing the samples to
// `consume` on the calling thread. Waits for the engine while another
// thread uses it; `giveUp` (may be empty) is polled during that wait, and
// kAborted is returned when it turns true. kFailed when the engine is not
// set up or espeak-ng reports an error.
Outcome Synthesize(const std::string& text, const SampleConsumer& consume,
                   const std::function<bool()>& giveUp);

// UTF-16 to UTF-8 as espeak-ng takes it. The text ends at its first NUL, as
// a C string would; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace speech_engine
