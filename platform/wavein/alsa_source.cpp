#include "platform/wavein/alsa_source.h"

#include "platform/alsa/alsa_library.h"

#include <cerrno>

namespace wavein {
namespace {

// The device's own buffer and the reads from it.
constexpr unsigned kPeriodMicroseconds = 20'000;
constexpr unsigned kBufferMicroseconds = 250'000;
// How long one wait for samples may last before the thread looks again.
constexpr int kPollMilliseconds = 100;
// A device may run ahead of the system clock by this much (its own clock
// drifting, samples it held) before it is held back. Devices that produce
// samples at once, as ALSA's "null" does, are held to this pace.
constexpr double kAheadSeconds = 0.25;
constexpr double kAheadRatio = 1.02;

class AlsaSource : public SampleSource {
 public:
  AlsaSource(const alsa::Api& alsa, snd_pcm_t* pcm, const WAVEFORMATEX& format,
             snd_pcm_uframes_t period)
      : m_alsa(alsa), m_pcm(pcm), m_rate(format.nSamplesPerSec), m_period(period) {}
  ~AlsaSource() override { m_alsa.pcm_close(m_pcm); }

  bool RealTime() const override { return true; }
  uint32_t ChunkFrames() const override { return static_cast<uint32_t>(m_period); }

  void Begin() override {
    // A device just opened is prepared already (setting its format did
    // it): preparing it again would make PulseAudio's plugin build its
    // stream anew, and the first frame would come that much later. After a
    // stop (Halt dropped it) or a failure it is prepared here.
    if (m_alsa.pcm_state(m_pcm) != SND_PCM_STATE_PREPARED) {
      m_alsa.pcm_drop(m_pcm);
      m_alsa.pcm_prepare(m_pcm);
    }
    m_alsa.pcm_start(m_pcm);
    m_begin = Clock::now();
    m_frames = 0;
  }

  void Halt() override { m_alsa.pcm_drop(m_pcm); }

  long Read(char* dst, uint32_t frames, Pacer& pacer) override {
    if (!HoldBack(pacer)) return 0;
    const snd_pcm_sframes_t got = m_alsa.pcm_readi(m_pcm, dst, frames);
    if (got > 0) {
      m_frames += static_cast<uint64_t>(got);
      return static_cast<long>(got);
    }
    if (got == 0 || got == -EAGAIN) {
      if (m_alsa.pcm_wait(m_pcm, kPollMilliseconds) < 0) Recover(-EIO, pacer);
      return 0;
    }
    Recover(static_cast<int>(got), pacer);
    return 0;
  }

 private:
  // Waits while the device is ahead of the clock; false when abandoned.
  bool HoldBack(Pacer& pacer) {
    const double due = (static_cast<double>(m_frames) / m_rate - kAheadSeconds) / kAheadRatio;
    const auto when =
        m_begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(due));
    if (when <= Clock::now()) return true;
    return pacer.WaitUntil(when);
  }

  // After an overrun or a suspend the device is set going again; a device
  // that keeps failing is tried again after a pause, never in a tight loop.
  void Recover(int error, Pacer& pacer) {
    if (m_alsa.pcm_recover(m_pcm, error, 1) == 0 && m_alsa.pcm_start(m_pcm) >= 0) return;
    if (!pacer.WaitUntil(Clock::now() + std::chrono::milliseconds(kPollMilliseconds))) return;
    m_alsa.pcm_drop(m_pcm);
    m_alsa.pcm_prepare(m_pcm);
    m_alsa.pcm_start(m_pcm);
  }

  const alsa::Api& m_alsa;
  snd_pcm_t* const m_pcm;
  const double m_rate;
  const snd_pcm_uframes_t m_period;
  Clock::time_point m_begin;
  uint64_t m_frames = 0;
};

MMRESULT OpenResult(int error) {
  switch (-error) {
    case EBUSY:
      return MMSYSERR_ALLOCATED;
    case ENOMEM:
      return MMSYSERR_NOMEM;
    default:
      return MMSYSERR_NODRIVER;
  }
}

}  // namespace

std::unique_ptr<SampleSource> OpenAlsaSource(const std::string& pcmName, const WAVEFORMATEX& format,
                                             MMRESULT* result) {
  // Without ALSA on the machine there is no capture device.
  const alsa::Api* const loaded = alsa::Library();
  if (!loaded) {
    *result = MMSYSERR_NODRIVER;
    return nullptr;
  }
  const alsa::Api& a = *loaded;
  snd_pcm_t* pcm = nullptr;
  int error = a.pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (error < 0) {
    *result = OpenResult(error);
    return nullptr;
  }
  snd_pcm_hw_params_t* hw = nullptr;
  if (a.pcm_hw_params_malloc(&hw) < 0) {
    a.pcm_close(pcm);
    *result = MMSYSERR_NOMEM;
    return nullptr;
  }
  const std::unique_ptr<snd_pcm_hw_params_t, void (*)(snd_pcm_hw_params_t*)> hwOwner(
      hw, a.pcm_hw_params_free);
  unsigned buffer = kBufferMicroseconds, period = kPeriodMicroseconds;
  int dir = 0;
  snd_pcm_uframes_t periodFrames = 0;
  const bool formatTaken =
      a.pcm_hw_params_any(pcm, hw) >= 0 &&
      a.pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
      a.pcm_hw_params_set_format(
          pcm, hw, format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE) >= 0 &&
      a.pcm_hw_params_set_channels(pcm, hw, format.nChannels) >= 0 &&
      a.pcm_hw_params_set_rate_resample(pcm, hw, 1) >= 0 &&
      a.pcm_hw_params_set_rate(pcm, hw, format.nSamplesPerSec, 0) >= 0;
  if (!formatTaken) {
    a.pcm_close(pcm);
    *result = WAVERR_BADFORMAT;
    return nullptr;
  }
  a.pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, &dir);
  a.pcm_hw_params_set_period_time_near(pcm, hw, &period, &dir);
  if ((error = a.pcm_hw_params(pcm, hw)) < 0 ||
      a.pcm_hw_params_get_period_size(hw, &periodFrames, &dir) < 0 || periodFrames == 0) {
    a.pcm_close(pcm);
    *result = error == -EBUSY ? MMSYSERR_ALLOCATED : WAVERR_BADFORMAT;
    return nullptr;
  }
  *result = MMSYSERR_NOERROR;
  return std::make_unique<AlsaSource>(a, pcm, format, periodFrames);
}

}  // namespace wavein
