// The ALSA calls the programs make, from libasound loaded when the first
// sound device is opened (a recording, a local announcement), not at start:
// linked in, the dynamic loader would map and relocate libasound in every
// start of deskcue, although most sessions never open a sound device.
//
// Library() loads it once, on whichever thread asks first; after that every
// thread gets the same table. Nothing is ever unloaded.
#pragma once

#include <cstdarg>  // error.h's handlers take a va_list

// ALSA 1.2.8 declares snd_lib_error_set_local after its header's extern "C"
// block has closed; included this way first, it gets C linkage as it should.
extern "C" {
#include <alsa/error.h>
}
#include <alsa/asoundlib.h>

namespace alsa {

struct Api {
  decltype(&snd_pcm_open) pcm_open;
  decltype(&snd_pcm_close) pcm_close;
  decltype(&snd_pcm_set_params) pcm_set_params;
  decltype(&snd_pcm_hw_params_malloc) pcm_hw_params_malloc;
  decltype(&snd_pcm_hw_params_free) pcm_hw_params_free;
  decltype(&snd_pcm_hw_params_any) pcm_hw_params_any;
  decltype(&snd_pcm_hw_params_set_access) pcm_hw_params_set_access;
  decltype(&snd_pcm_hw_params_set_format) pcm_hw_params_set_format;
  decltype(&snd_pcm_hw_params_set_channels) pcm_hw_params_set_channels;
  decltype(&snd_pcm_hw_params_set_rate_resample) pcm_hw_params_set_rate_resample;
  decltype(&snd_pcm_hw_params_set_rate) pcm_hw_params_set_rate;
  decltype(&snd_pcm_hw_params_set_buffer_time_near) pcm_hw_params_set_buffer_time_near;
  decltype(&snd_pcm_hw_params_set_period_time_near) pcm_hw_params_set_period_time_near;
  decltype(&snd_pcm_hw_params) pcm_hw_params;
  decltype(&snd_pcm_hw_params_get_period_size) pcm_hw_params_get_period_size;
  decltype(&snd_pcm_state) pcm_state;
  decltype(&snd_pcm_prepare) pcm_prepare;
  decltype(&snd_pcm_start) pcm_start;
  decltype(&snd_pcm_drop) pcm_drop;
  decltype(&snd_pcm_recover) pcm_recover;
  decltype(&snd_pcm_wait) pcm_wait;
  decltype(&snd_pcm_readi) pcm_readi;
  decltype(&snd_pcm_writei) pcm_writei;
  decltype(&snd_pcm_delay) pcm_delay;
  decltype(&snd_lib_error_set_local) lib_error_set_local;
};

// The loaded calls; nullptr when libasound or one of these calls is missing
// (a machine without ALSA: opening a device then fails as with no card).
const Api* Library();

// Tests: the library file Library() loads from now on (nullptr: libasound
// again), looked for afresh at the next call. Not while a device is open.
void UseLibrary(const char* name);

}  // namespace alsa
