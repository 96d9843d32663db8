// Which device the wave-input calls open: ALSA (the default), or a stand-in
// device that a test or bench plugs in here (the scripted device of
// wave_in_script.h, in the wavein_scripted library, is the one we have).
// wave_in.cpp owns the selection; a stand-in only answers what it is asked.
// The selection applies to devices opened after it; devices already open
// keep what they were opened with.
#pragma once

#include <memory>
#include <string>

#include "platform/wavein/capture_device.h"
#include "platform/wavein/wave_in.h"

namespace wavein {

// The calls a stand-in device sees (and may make fail).
enum class Call { Open, Start, Prepare, Add, Unprepare, Reset, Close };

// A device in place of ALSA. Its counters (DeviceStats) are fed by every
// device opened from it. Every member may be called from any thread.
class StandInDevice : public DeviceStats {
 public:
  virtual UINT InputDevices() const = 0;   // waveInGetNumDevs
  virtual UINT OutputDevices() const = 0;  // waveOutGetNumDevs
  // Counts a call before the call does anything; a result other than
  // MMSYSERR_NOERROR is returned as the call's, and the call does nothing
  // else; a refused close leaves its device open until it is closed again
  // or the next selection closes it.
  virtual MMRESULT Call(wavein::Call call) = 0;
  // The samples of one device opened in format (already checked).
  virtual std::unique_ptr<SampleSource> MakeSource(const WAVEFORMATEX& format) = 0;
  // Buffers are taken but never come back, not even by reset or close.
  virtual bool NeverReturnBuffers() const = 0;
  virtual void Opened(const WAVEFORMATEX& format) = 0;
  virtual void Closed() = 0;
};

// Devices opened from now on come from device. Closes first any device
// whose close was refused (its events are not posted).
void UseStandInDevice(std::shared_ptr<StandInDevice> device);
// The stand-in opened devices come from now, or null for ALSA.
std::shared_ptr<StandInDevice> CurrentStandInDevice();
// Back to ALSA, device 0 = pcmName ("default" unless a test asks for another,
// e.g. "null"). Closes first any device whose close was refused.
void UseAlsaDevice(const std::string& pcmName = "default");

}  // namespace wavein
