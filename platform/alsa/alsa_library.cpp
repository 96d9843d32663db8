/*
 * Loads libasound at run time and fills a table of its functions, held in process-wide state under
 * one mutex. Library() tries once and keeps the outcome, a failure included; UseLibrary() sets the
 * name and clears that outcome, so the next call tries again.
 */
#include "platform/alsa/alsa_library.h"

#include <dlfcn.h>

#include <mutex>

namespace alsa {
namespace {

// The library's name with its ABI version: the one the header describes.
constexpr char kLibrary[] = "libasound.so.2";

std::mutex g_lock;
const char* g_name = kLibrary;
// Tells a failed load from one not yet tried, since g_api is null in both cases.
bool g_tried = false;
const Api* g_api = nullptr;

// F is deduced from the table's field, so the address gets that field's type. The compiler cannot
// check that the name matches the field.
template <class F>
bool Find(void* library, const char* name, F& entry) {
  entry = reinterpret_cast<F>(dlsym(library, name));
  return entry != nullptr;
}

const Api* Load(const char* name) {
  // RTLD_NOW resolves the library's own symbols here, so an unusable library gives null now
  // instead of failing at a later call.
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  Api api{};
  const bool found =
      Find(library, "snd_pcm_open", api.pcm_open) && Find(library, "snd_pcm_close", api.pcm_close) &&
      Find(library, "snd_pcm_set_params", api.pcm_set_params) &&
      Find(library, "snd_pcm_hw_params_malloc", api.pcm_hw_params_malloc) &&
      Find(library, "snd_pcm_hw_params_free", api.pcm_hw_params_free) &&
      Find(library, "snd_pcm_hw_params_any", api.pcm_hw_params_any) &&
      Find(library, "snd_pcm_hw_params_set_access", api.pcm_hw_params_set_access) &&
      Find(library, "snd_pcm_hw_params_set_format", api.pcm_hw_params_set_format) &&
      Find(library, "snd_pcm_hw_params_set_channels", api.pcm_hw_params_set_channels) &&
      Find(library, "snd_pcm_hw_params_set_rate_resample", api.pcm_hw_params_set_rate_resample) &&
      Find(library, "snd_pcm_hw_params_set_rate", api.pcm_hw_params_set_rate) &&
      Find(library, "snd_pcm_hw_params_set_buffer_time_near",
           api.pcm_hw_params_set_buffer_time_near) &&
      Find(library, "snd_pcm_hw_params_set_period_time_near",
           api.pcm_hw_params_set_period_time_near) &&
      Find(library, "snd_pcm_hw_params", api.pcm_hw_params) &&
      Find(library, "snd_pcm_hw_params_get_period_size", api.pcm_hw_params_get_period_size) &&
      Find(library, "snd_pcm_state", api.pcm_state) &&
      Find(library, "snd_pcm_prepare", api.pcm_prepare) &&
      Find(library, "snd_pcm_start", api.pcm_start) && Find(library, "snd_pcm_drop", api.pcm_drop) &&
      Find(library, "snd_pcm_recover", api.pcm_recover) &&
      Find(library, "snd_pcm_wait", api.pcm_wait) && Find(library, "snd_pcm_readi", api.pcm_readi) &&
      Find(library, "snd_pcm_writei", api.pcm_writei) &&
      Find(library, "snd_pcm_delay", api.pcm_delay) &&
      Find(library, "snd_lib_error_set_local", api.lib_error_set_local);
  // A library without one of them stays loaded (another user in the
  // process may hold it too); the table is not handed out.
  if (!found) return nullptr;
  // Static, so the pointer outlives this call. A load after UseLibrary() overwrites this same
  // object, and pointers handed out earlier then see the new functions. The caller's g_lock guards
  // the write.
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
  // Only the pointer is kept, so the string must stay valid until Load() has used it.
  g_name = name ? name : kLibrary;
  g_tried = false;
  g_api = nullptr;
}

}  // namespace alsa
