// One open wave-input device: the queue of the caller's buffers, the capture
// thread that fills them from a sample source, and the events it posts.
#pragma once

#include <QPointer>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/wavein/wave_in.h"

class QThread;

namespace wavein {

using Clock = std::chrono::steady_clock;

// Lets a source wait on the capture thread without holding up a reset or a
// close: WaitUntil returns false as soon as the read it serves is abandoned.
class Pacer {
 public:
  virtual ~Pacer() = default;
  virtual bool WaitUntil(Clock::time_point when) = 0;
};

// Where samples come from. Begin, Read and Halt run on the capture thread
// only; the constructor and destructor on the caller's.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // True when samples keep coming whether or not a buffer is queued (they
  // are lost meanwhile), false when the source waits for a buffer.
  virtual bool RealTime() const = 0;
  // Frames per read when no buffer bounds it.
  virtual uint32_t ChunkFrames() const = 0;
  // Capture begins (after waveInStart) or ends (after a reset or close).
  virtual void Begin() = 0;
  virtual void Halt() = 0;
  // Up to `frames` frames into dst. Returns the frames read (0 when none yet
  // or the read was abandoned), or -1 at the end of the source's samples.
  virtual long Read(char* dst, uint32_t frames, Pacer& pacer) = 0;
};

// Counters a scripted device reports; null for ALSA.
struct DeviceStats {
  virtual ~DeviceStats() = default;
  virtual void Captured(uint64_t bytes) = 0;
  virtual void Returned() = 0;
  virtual void Dropped(uint64_t frames) = 0;
};

class CaptureDevice : public Pacer {
 public:
  CaptureDevice(HWAVEIN handle, const WAVEFORMATEX& format, QObject* target,
                std::unique_ptr<SampleSource> source, std::shared_ptr<DeviceStats> stats,
                bool neverReturnBuffers);
  ~CaptureDevice() override;

  MMRESULT Prepare(WAVEHDR* header);
  MMRESULT Unprepare(WAVEHDR* header);
  MMRESULT Add(WAVEHDR* header);
  void Start();
  void Reset();
  // Stops the thread. With post, returns the queued buffers and posts
  // MM_WIM_CLOSE; without (a refused close), it only lets go of them.
  void Close(bool post);
  void PostOpen();

  bool WaitUntil(Clock::time_point when) override;

 private:
  void Run();
  void Deliver(const char* data, uint32_t frames);
  void ReturnFront();
  void ReturnAll();
  void Post(UINT message, WAVEHDR* header);
  DWORD Usable(const WAVEHDR* header) const;

  const HWAVEIN m_handle;
  const WAVEFORMATEX m_format;
  QObject* const m_target;
  // Seen from the target's own thread only: posts to a target already gone
  // (after a refused close) are dropped.
  const QPointer<QObject> m_targetGuard;
  QThread* const m_targetThread;
  const std::unique_ptr<SampleSource> m_source;
  const std::shared_ptr<DeviceStats> m_stats;
  const bool m_neverReturn;

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<WAVEHDR*> m_queue;
  bool m_started = false;
  bool m_quit = false;
  bool m_ended = false;       // the source has no more samples
  uint64_t m_generation = 0;  // +1 at every reset and close: abandons a read
  uint64_t m_readGeneration = 0;
  std::vector<char> m_scratch;
  std::thread m_thread;
};

}  // namespace wavein
