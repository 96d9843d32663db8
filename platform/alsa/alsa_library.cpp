/*
 * Binds the ALSA calls at run time and hands them out as one table of function pointers. Library()
 * runs Load() at the first request and remembers the outcome; UseLibrary() forgets it, so that the
 * next request loads again. The name, the flag and the outcome are shared between threads under
 * one mutex.
 */
#include "platform/alsa/alsa_library.h"

#include <mutex>

#include "platform/runtime_library/runtime_library.h"

namespace alsa {
namespace {

// The library's name with its ABI version: the one the header describes.
constexpr char kLibrary[] = "libasound.so.2";

std::mutex g_lock;
// Keeps the caller's pointer, not a copy: the string must stay valid until Library() has loaded
// from it.
const char* g_name = kLibrary;
// Set after a failed load too, so a null g_api is then an answer and not a reason to search again.
bool g_tried = false;
const Api* g_api = nullptr;

const Api* Load(const char* name) {
  std::optional<RuntimeLibrary> library = RuntimeLibrary::Open(name);
  if (!library) return nullptr;
  auto Find = [&](const char* symbol, auto& entry) { return library->Bind(symbol, entry); };
  // Filled locally, so a library that lacks one call leaves the shared table untouched.
  Api api{};
  const bool found =
      Find("snd_pcm_open", api.pcm_open) && Find("snd_pcm_close", api.pcm_close) &&
      Find("snd_pcm_set_params", api.pcm_set_params) &&
      Find("snd_pcm_hw_params_malloc", api.pcm_hw_params_malloc) &&
      Find("snd_pcm_hw_params_free", api.pcm_hw_params_free) &&
      Find("snd_pcm_hw_params_any", api.pcm_hw_params_any) &&
      Find("snd_pcm_hw_params_set_access", api.pcm_hw_params_set_access) &&
      Find("snd_pcm_hw_params_set_format", api.pcm_hw_params_set_format) &&
      Find("snd_pcm_hw_params_set_channels", api.pcm_hw_params_set_channels) &&
      Find("snd_pcm_hw_params_set_rate_resample", api.pcm_hw_params_set_rate_resample) &&
      Find("snd_pcm_hw_params_set_rate", api.pcm_hw_params_set_rate) &&
      Find("snd_pcm_hw_params_set_buffer_time_near", api.pcm_hw_params_set_buffer_time_near) &&
      Find("snd_pcm_hw_params_set_period_time_near", api.pcm_hw_params_set_period_time_near) &&
      Find("snd_pcm_hw_params", api.pcm_hw_params) &&
      Find("snd_pcm_hw_params_get_period_size", api.pcm_hw_params_get_period_size) &&
      Find("snd_pcm_state", api.pcm_state) && Find("snd_pcm_prepare", api.pcm_prepare) &&
      Find("snd_pcm_start", api.pcm_start) && Find("snd_pcm_drop", api.pcm_drop) &&
      Find("snd_pcm_recover", api.pcm_recover) && Find("snd_pcm_wait", api.pcm_wait) &&
      Find("snd_pcm_readi", api.pcm_readi) && Find("snd_pcm_writei", api.pcm_writei) &&
      Find("snd_pcm_delay", api.pcm_delay) &&
      Find("snd_lib_error_set_local", api.lib_error_set_local);
  if (!found) return nullptr;  // closed again with `library`
  library->Keep();             // nothing is ever unloaded
  // One table serves every load: loading again after UseLibrary() overwrites it in place, and
  // pointers handed out earlier then lead to the new calls.
  static Api loaded;
  loaded = api;
  return &loaded;
}

}  // namespace

const Api* Library() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_tried) {
    g_api = Load(g_name);
    g_tried = true;
  }
  return g_api;
}

void UseLibrary(const char* name) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_name = name ? name : kLibrary;
  g_tried = false;
  g_api = nullptr;
}

}  // namespace alsa
