// The scripted device's state (one per UseScriptedDevice) and its samples.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wavein/device_hook.h"
#include "platform/wavein/scripted/wave_in_script.h"

namespace wavein {

// Shared by the selection, the open devices and their sources, so it lives until the last of them
// lets go. Script and file are const and read without a lock.
class ScriptState : public StandInDevice, public std::enable_shared_from_this<ScriptState> {
 public:
  ScriptState(Script script, std::vector<char> file)
      : m_script(std::move(script)), m_file(std::move(file)) {}

  // The reference is good for as long as this object lives; a holder must keep a share of it.
  const Script& script() const { return m_script; }
  const std::vector<char>& file() const { return m_file; }

  ScriptCounts Counts();

  UINT InputDevices() const override { return m_script.inputDevices; }
  UINT OutputDevices() const override { return m_script.outputDevices; }
  // Counts a call and answers what the script makes it return.
  MMRESULT Call(wavein::Call call) override;
  std::unique_ptr<SampleSource> MakeSource(const WAVEFORMATEX& format) override;
  bool NeverReturnBuffers() const override { return m_script.neverReturnBuffers; }
  void Opened(const WAVEFORMATEX& format) override;
  void Closed() override;

  void Captured(uint64_t bytes) override;
  void Returned() override;
  void Dropped(uint64_t frames) override;

 private:
  const Script m_script;
  const std::vector<char> m_file;
  // Guards m_counts, which callers and capture threads both change. Capture devices report while
  // holding their own mutex, so code under this one must not call back into a device.
  std::mutex m_mutex;
  ScriptCounts m_counts;
};

}  // namespace wavein
