// The scripted device's state (one per UseScriptedDevice) and its samples.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wavein/capture_device.h"
#include "platform/wavein/wave_in_script.h"

namespace wavein {

class ScriptState : public DeviceStats {
 public:
  ScriptState(Script script, std::vector<char> file)
      : m_script(std::move(script)), m_file(std::move(file)) {}

  const Script& script() const { return m_script; }
  const std::vector<char>& file() const { return m_file; }

  // Counts a call and answers what the script makes it return.
  MMRESULT Call(wavein::Call call);
  void Opened(const WAVEFORMATEX& format);
  void Closed();
  ScriptCounts Counts();

  void Captured(uint64_t bytes) override;
  void Returned() override;
  void Dropped(uint64_t frames) override;

 private:
  const Script m_script;
  const std::vector<char> m_file;
  std::mutex m_mutex;
  ScriptCounts m_counts;
};

std::unique_ptr<SampleSource> MakeScriptedSource(std::shared_ptr<ScriptState> state,
                                                 const WAVEFORMATEX& format);

// The current selection: a script, or null for ALSA with this device name.
struct Selection {
  std::shared_ptr<ScriptState> script;
  std::string alsaName;
};
Selection CurrentSelection();

// Closes the devices whose close was refused (wave_in.cpp).
void CloseRefusedDevices();

}  // namespace wavein
