// The scripted wave-input device for tests and benches: generated samples,
// real time or as fast as buffers are taken, injectable failures. It plugs
// into the service through device_hook.h; the selection applies to devices
// opened after it, devices already open keep what they were opened with.
//
//   wavein::Script s;
//   s.source = wavein::Source::Sine;   s.sineHz = 1000;
//   s.pace = wavein::Pace::RealTime;
//   s.failures = {{wavein::Call::Add, 3, 1, MMSYSERR_NOMEM}};  // the 3rd add fails once
//   wavein::UseScriptedDevice(s);
//   ... the recorder records from device 0 ...
//   wavein::ScriptCounts c = wavein::ScriptedCounts();
//   wavein::UseAlsaDevice();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wavein/device_hook.h"
#include "platform/wavein/wave_in.h"

namespace wavein {

// What the scripted device captures. Samples are full-scale 16-bit signed or
// 8-bit unsigned (128 = silence), in the opened format.
enum class Source {
  Silence,
  Sine,  // amplitude * full scale * sin(2 pi f n / rate), phase running on across buffers
  Ramp,  // left channel: frame index n (16 bits: int16_t(n), 8 bits: n & 0xFF);
         // right channel: its complement (~n)
  File,  // the file's PCM, taken as the opened format; a RIFF/WAVE file from its
         // "data" chunk, any other file whole. Then silence, or again from its start.
};

enum class Pace {
  RealTime,       // one buffer's worth of samples per buffer duration, filled in
                  // 10 ms steps; samples that fall due while no buffer is queued are
                  // lost, as on a sound card (ScriptCounts::framesDropped)
  AsFastAsTaken,  // every queued buffer is filled and returned at once
};

// The calls that can be made to fail: wavein::Call (device_hook.h).

// Call `call` fails from its `first` occurrence (1-based, counted since
// UseScriptedDevice) for `count` occurrences (0: every one from `first` on),
// returning `result` and doing nothing else. Except a failed close: the
// device stops capturing and lets go of its buffers without returning them
// (it never touches them again) and posts nothing, but its handle stays open,
// as a driver that refuses would leave it, until it is closed again or the
// next UseScriptedDevice / UseAlsaDevice closes it.
struct Failure {
  Call call;
  int first = 1;
  int count = 1;
  MMRESULT result = MMSYSERR_ERROR;
};

struct Script {
  Source source = Source::Silence;
  double sineHz = 440.0;       // left (or only) channel
  double sineHzRight = 0.0;    // right channel; 0: same as sineHz
  double sineAmplitude = 0.5;  // fraction of full scale
  std::string filePath;        // Source::File
  bool fileLoop = false;       // Source::File: start again at its end, else silence
  Pace pace = Pace::RealTime;
  // Each opened device stops capturing after this many bytes, in whole frames
  // (0: never): the buffer being filled comes back with what it holds and
  // later buffers stay queued until a reset or close.
  uint64_t limitBytes = 0;
  // Buffers are taken but never come back, not even by reset or close.
  bool neverReturnBuffers = false;
  std::vector<Failure> failures;
  UINT inputDevices = 1;   // waveInGetNumDevs
  UINT outputDevices = 1;  // waveOutGetNumDevs
};

// What the scripted device did since UseScriptedDevice.
struct ScriptCounts {
  int calls[7] = {};             // by Call, failed ones included
  int openDevices = 0;           // devices open now
  uint64_t blocksReturned = 0;   // MM_WIM_DATA events posted
  uint64_t bytesCaptured = 0;    // bytes written into buffers
  uint64_t framesDropped = 0;    // real time: frames lost while no buffer was queued
  WAVEFORMATEX lastFormat = {};  // format of the last open
  int Of(Call c) const { return calls[static_cast<int>(c)]; }
};

// Makes every device id below script.inputDevices (and WAVE_MAPPER) the
// scripted device, resets the counts and closes any device a failed close
// left open. False (with the reason in *error) when the script's file cannot
// be read; the selection is then unchanged.
// Back to ALSA: UseAlsaDevice (device_hook.h).
bool UseScriptedDevice(const Script& script, std::string* error = nullptr);
// The counts of the scripted device selected now (all zero under ALSA).
ScriptCounts ScriptedCounts();

}  // namespace wavein
