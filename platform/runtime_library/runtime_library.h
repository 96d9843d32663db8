// A shared library loaded by name at run time (the sound card's, the speech
// engine's, the MP3 encoder's), so a program starts without them and says
// what is missing when it first needs one. One rule for every loader here:
// a library is used only when every entry point its caller needs was found;
// one that lacks any is closed again at once, so nothing of it is ever half
// there. A complete one is closed with its owner, or kept for the life of
// the process (Keep) when it may hold threads and state of its own.
//
//   std::optional<RuntimeLibrary> lib = RuntimeLibrary::Open("libasound.so.2");
//   if (!lib || !lib->Bind("snd_pcm_open", api.pcm_open) || ...) return nullptr;
//   lib->Keep();
#pragma once

#include <optional>
#include <string>
#include <utility>

class RuntimeLibrary {
 public:
  // Binding::Lazy resolves what the library itself calls when it first
  // calls it (most of a large library is never reached); Now, at once.
  enum class Binding { Now, Lazy };

  // The library file `name` (a bare name: from the system's library path);
  // nothing when it cannot be loaded.
  static std::optional<RuntimeLibrary> Open(const std::string& name,
                                            Binding binding = Binding::Now);

  RuntimeLibrary(RuntimeLibrary&& other) noexcept
      : m_handle(std::exchange(other.m_handle, nullptr)) {}
  RuntimeLibrary& operator=(RuntimeLibrary&& other) noexcept;
  RuntimeLibrary(const RuntimeLibrary&) = delete;
  RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;
  ~RuntimeLibrary();

  // Sets `entry` to the library's function `name`; false (and `entry` null)
  // when the library has none.
  template <class F>
  bool Bind(const char* name, F& entry) const {
    entry = reinterpret_cast<F>(Symbol(name));
    return entry != nullptr;
  }
  // Leaves the library loaded for the rest of the process: its functions
  // stay valid after this object has gone.
  void Keep() { m_handle = nullptr; }

 private:
  explicit RuntimeLibrary(void* handle) : m_handle(handle) {}
  void* Symbol(const char* name) const;
  void* m_handle = nullptr;
};
