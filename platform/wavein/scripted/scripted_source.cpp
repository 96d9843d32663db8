#include "platform/wavein/scripted/scripted_source.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

namespace wavein {
namespace {

constexpr uint32_t kFastChunkFrames = 16384;
constexpr uint64_t kMaxFileBytes = 1ull << 30;

// Holds a reference into the state's script, so m_state must stay declared before m_script: it is
// initialised first and keeps the script alive.
class ScriptedSource : public SampleSource {
 public:
  ScriptedSource(std::shared_ptr<ScriptState> state, const WAVEFORMATEX& format)
      : m_state(std::move(state)), m_script(m_state->script()), m_format(format) {}

  bool RealTime() const override { return m_script.pace == Pace::RealTime; }
  // At 44100 Hz a step is 441 frames; at 11025 Hz it is 110, the fraction being cut off. The lower
  // bound of 1 matters below 100 Hz, where the division gives 0.
  uint32_t ChunkFrames() const override {
    // Real time: 10 ms steps.
    return RealTime() ? std::max<uint32_t>(1, m_format.nSamplesPerSec / 100) : kFastChunkFrames;
  }

  void Begin() override {
    // The clock runs on from where the samples stand.
    m_begin = Clock::now() - Duration(static_cast<double>(m_frame) / m_format.nSamplesPerSec);
  }
  void Halt() override {}

  long Read(char* dst, uint32_t frames, Pacer& pacer) override {
    // The limit counts bytes generated here, whether or not a buffer took them. With a limit of
    // 1002 and 4-byte frames, 250 frames are given out; the 2 bytes left make no frame, and the
    // next read reports the end.
    if (m_script.limitBytes) {
      const uint64_t left = m_script.limitBytes > m_produced ? m_script.limitBytes - m_produced : 0;
      frames = static_cast<uint32_t>(std::min<uint64_t>(frames, left / m_format.nBlockAlign));
      if (frames == 0) return -1;
    }
    if (RealTime()) {
      const double end = static_cast<double>(m_frame + frames) / m_format.nSamplesPerSec;
      // The due time comes from the total frame count, so late wake-ups do not add up. An
      // abandoned wait returns before the position moves, and no samples are skipped.
      if (!pacer.WaitUntil(m_begin + Duration(end))) return 0;
    }
    Generate(dst, frames);
    m_produced += uint64_t{frames} * m_format.nBlockAlign;
    return frames;
  }

 private:
  static Clock::duration Duration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }

  void Generate(char* dst, uint32_t frames) {
    const int bytesPerSample = m_format.wBitsPerSample / 8;
    if (m_script.source == Source::File) {
      FromFile(dst, size_t{frames} * m_format.nBlockAlign);
      // File samples do not depend on m_frame, but the real-time clock does.
      m_frame += frames;
      return;
    }
    for (uint32_t i = 0; i < frames; ++i, ++m_frame) {
      for (int c = 0; c < m_format.nChannels; ++c) {
        Put(dst, bytesPerSample, c, Sample(c));
        dst += bytesPerSample;
      }
    }
  }

  // One sample as a value from -1 to 1, or (Ramp) as raw bits.
  double Sample(int channel) const {
    switch (m_script.source) {
      case Source::Sine: {
        const double hz =
            channel == 1 && m_script.sineHzRight > 0 ? m_script.sineHzRight : m_script.sineHz;
        // Only the fraction of a turn goes to sin, which keeps it accurate at high frame numbers.
        // For 1000 Hz at 48000 Hz, frame 12 is 0.25 of a turn, so the result is the full
        // amplitude.
        const double cycles =
            std::fmod(hz * static_cast<double>(m_frame) / m_format.nSamplesPerSec, 1.0);
        return m_script.sineAmplitude * std::sin(2 * std::numbers::pi * cycles);
      }
      // Ramp ends up here as well; Put ignores the value and works from m_frame.
      default:
        return 0;
    }
  }

  // Values must lie within -1 to 1: 8-bit samples then run from 1 to 255 around 128, and 16-bit
  // ones from -32767 to 32767. For an 8-bit ramp, frame 300 gives 44 on the left and 211 on the
  // right.
  void Put(char* dst, int bytesPerSample, int channel, double value) const {
    if (m_script.source == Source::Ramp) {
      const uint64_t bits = channel == 0 ? m_frame : ~m_frame;
      if (bytesPerSample == 1)
        *reinterpret_cast<uint8_t*>(dst) = static_cast<uint8_t>(bits);
      else
        qToLittleEndian(static_cast<uint16_t>(bits), dst);
    } else if (bytesPerSample == 1) {
      *reinterpret_cast<uint8_t*>(dst) = static_cast<uint8_t>(std::lround(128 + 127 * value));
    } else {
      qToLittleEndian(static_cast<int16_t>(std::lround(32767 * value)), dst);
    }
  }

  void FromFile(char* dst, size_t bytes) {
    const std::vector<char>& file = m_state->file();
    while (bytes > 0) {
      if (m_fileOffset >= file.size()) {
        // The test for an empty file also ends the looping case, which would otherwise copy 0
        // bytes forever.
        if (!m_script.fileLoop || file.empty()) {
          std::memset(dst, m_format.wBitsPerSample == 8 ? 0x80 : 0, bytes);
          return;
        }
        m_fileOffset = 0;
      }
      // A looped 6-byte file fills 8 bytes in two passes, 6 and then 2, and the next call goes on
      // from offset 2.
      const size_t n = std::min(bytes, file.size() - m_fileOffset);
      std::memcpy(dst, file.data() + m_fileOffset, n);
      m_fileOffset += n;
      dst += n;
      bytes -= n;
    }
  }

  const std::shared_ptr<ScriptState> m_state;
  const Script& m_script;
  const WAVEFORMATEX m_format;
  Clock::time_point m_begin;
  uint64_t m_frame = 0;
  uint64_t m_produced = 0;
  size_t m_fileOffset = 0;
};

// A RIFF/WAVE file's "data" chunk, or the whole file.
bool ReadSamples(const std::string& path, std::vector<char>* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  in.seekg(0, std::ios::end);
  const auto size = static_cast<uint64_t>(in.tellg());
  // A failed tellg gives -1, which becomes a huge unsigned number and is refused here too.
  if (size > kMaxFileBytes) {
    if (error) *error = path + " is too large";
    return false;
  }
  in.seekg(0);
  std::vector<char> bytes(size);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  if (size >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
      std::memcmp(bytes.data() + 8, "WAVE", 4) == 0) {
    size_t at = 12;
    while (at + 8 <= size) {
      const uint32_t length = qFromLittleEndian<uint32_t>(bytes.data() + at + 4);
      const size_t body = at + 8;
      if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
        // A length that runs past the end of the file is cut to the bytes present.
        const size_t n = std::min<uint64_t>(length, size - body);
        out->assign(bytes.begin() + static_cast<long>(body),
                    bytes.begin() + static_cast<long>(body + n));
        return true;
      }
      // Chunks start at even offsets, so an odd length has a pad byte after it: a body of 5 bytes
      // is stepped over as 6.
      at = body + length + (length & 1);
    }
    if (error) *error = path + " has no data chunk";
    return false;
  }
  *out = std::move(bytes);
  return true;
}

}  // namespace

MMRESULT ScriptState::Call(wavein::Call call) {
  std::lock_guard lock(m_mutex);
  const int n = ++m_counts.calls[static_cast<int>(call)];
  for (const Failure& f : m_script.failures) {
    // With first 3 and count 2, calls 3 and 4 fail and call 5 succeeds. Where several entries
    // match, the earliest in the list decides.
    if (f.call == call && n >= f.first && (f.count == 0 || n < f.first + f.count)) return f.result;
  }
  return MMSYSERR_NOERROR;
}

void ScriptState::Opened(const WAVEFORMATEX& format) {
  std::lock_guard lock(m_mutex);
  ++m_counts.openDevices;
  m_counts.lastFormat = format;
}

void ScriptState::Closed() {
  std::lock_guard lock(m_mutex);
  --m_counts.openDevices;
}

ScriptCounts ScriptState::Counts() {
  std::lock_guard lock(m_mutex);
  return m_counts;
}

void ScriptState::Captured(uint64_t bytes) {
  std::lock_guard lock(m_mutex);
  m_counts.bytesCaptured += bytes;
}

void ScriptState::Returned() {
  std::lock_guard lock(m_mutex);
  ++m_counts.blocksReturned;
}

void ScriptState::Dropped(uint64_t frames) {
  std::lock_guard lock(m_mutex);
  m_counts.framesDropped += frames;
}

std::unique_ptr<SampleSource> ScriptState::MakeSource(const WAVEFORMATEX& format) {
  // shared_from_this needs a state owned by a shared_ptr, as UseScriptedDevice makes it. The
  // source's share keeps the state alive after another device is selected.
  return std::make_unique<ScriptedSource>(shared_from_this(), format);
}

bool UseScriptedDevice(const Script& script, std::string* error) {
  std::vector<char> file;
  if (script.source == Source::File && !ReadSamples(script.filePath, &file, error)) return false;
  UseStandInDevice(std::make_shared<ScriptState>(script, std::move(file)));
  return true;
}

ScriptCounts ScriptedCounts() {
  const auto state = std::dynamic_pointer_cast<ScriptState>(CurrentStandInDevice());
  return state ? state->Counts() : ScriptCounts{};
}

}  // namespace wavein
