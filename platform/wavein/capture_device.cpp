/*
 * Moves samples from a source into the caller's queued buffers on one thread per device, and posts
 * an event for each buffer handed back. The caller's methods change the queue, the flags and the
 * started state under m_mutex, then wake the thread. The thread lets go of that mutex while it
 * reads, so a reset or close need not wait for samples. A generation number, noted before the read
 * and compared after it, tells whether what was read may still be delivered.
 */
#include "platform/wavein/capture_device.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cstring>

namespace wavein {

CaptureDevice::CaptureDevice(HWAVEIN handle, const WAVEFORMATEX& format, QObject* target,
                             std::unique_ptr<SampleSource> source,
                             std::shared_ptr<DeviceStats> stats, bool neverReturnBuffers)
    : m_handle(handle),
      m_format(format),
      m_target(target),
      m_targetGuard(target),
      m_targetThread(target ? target->thread() : nullptr),
      m_source(std::move(source)),
      m_stats(std::move(stats)),
      m_neverReturn(neverReturnBuffers) {
  // Room for the largest read Run asks for: 441 frames of 4 bytes make 1764 bytes.
  m_scratch.resize(size_t{m_source->ChunkFrames()} * m_format.nBlockAlign);
  // Started last, in the body, because Run uses the mutex, the queue and the scratch buffer at
  // once.
  m_thread = std::thread([this] { Run(); });
}

CaptureDevice::~CaptureDevice() { Close(false); }

// The part of a buffer that holds whole frames: with 4-byte frames, 1001 bytes give 1000 and 3
// bytes give 0, which Prepare and Add refuse.
DWORD CaptureDevice::Usable(const WAVEHDR* header) const {
  return header->dwBufferLength - header->dwBufferLength % m_format.nBlockAlign;
}

MMRESULT CaptureDevice::Prepare(WAVEHDR* header) {
  std::lock_guard lock(m_mutex);
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if (!header->lpData || Usable(header) == 0) return MMSYSERR_INVALPARAM;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT CaptureDevice::Unprepare(WAVEHDR* header) {
  std::lock_guard lock(m_mutex);
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT CaptureDevice::Add(WAVEHDR* header) {
  std::lock_guard lock(m_mutex);
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if (!header->lpData || Usable(header) == 0) return MMSYSERR_INVALPARAM;
  // WHDR_PREPARED stays set, so a returned buffer can be added again without another Prepare.
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  header->dwBytesRecorded = 0;
  m_queue.push_back(header);
  m_wake.notify_all();
  return MMSYSERR_NOERROR;
}

void CaptureDevice::Start() {
  std::lock_guard lock(m_mutex);
  m_started = true;
  m_wake.notify_all();
}

void CaptureDevice::Reset() {
  std::lock_guard lock(m_mutex);
  m_started = false;
  // Makes a read in progress stale: its samples belong to the time before the reset and must not
  // land in buffers added after it.
  ++m_generation;
  if (!m_neverReturn) ReturnAll();
  m_wake.notify_all();
}

// May run twice on one device, first for a refused close and then for the real one. The second run
// finds m_quit set and the queue empty, so it skips the join and at most posts the close event.
void CaptureDevice::Close(bool post) {
  bool running = false;
  {
    std::lock_guard lock(m_mutex);
    running = !m_quit;
    m_quit = true;
    m_started = false;
    ++m_generation;
    if (post && !m_neverReturn) ReturnAll();
    m_queue.clear();  // whatever is left is let go of, never touched again
    m_wake.notify_all();
  }
  // Joined without the lock, since the thread needs m_mutex to see m_quit and leave.
  if (running) m_thread.join();
  if (post) Post(MM_WIM_CLOSE, nullptr);
}

void CaptureDevice::PostOpen() { Post(MM_WIM_OPEN, nullptr); }

bool CaptureDevice::WaitUntil(Clock::time_point when) {
  std::unique_lock lock(m_mutex);
  // Compared with the generation Run noted, not the current one, so a reset between Run's unlock
  // and this wait is noticed too.
  const uint64_t generation = m_readGeneration;
  m_wake.wait_until(lock, when, [&] { return m_quit || m_generation != generation; });
  return !m_quit && m_generation == generation;
}

void CaptureDevice::Post(UINT message, WAVEHDR* header) {
  if (!m_target) return;
  if (QThread::currentThread() == m_targetThread && !m_targetGuard) return;
  QCoreApplication::postEvent(m_target, new WaveInEvent(message, m_handle, header));
}

// Under the lock.
void CaptureDevice::ReturnFront() {
  WAVEHDR* header = m_queue.front();
  m_queue.pop_front();
  // Flags change before the event is posted, so its receiver finds the header done and free to be
  // added again.
  header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  if (m_stats) m_stats->Returned();
  Post(MM_WIM_DATA, header);
}

// Under the lock.
void CaptureDevice::ReturnAll() {
  while (!m_queue.empty()) ReturnFront();
}

// Under the lock: copies captured frames into the queued buffers, returning
// each one that fills up; frames with no buffer to take them are lost.
void CaptureDevice::Deliver(const char* data, uint32_t frames) {
  size_t bytes = size_t{frames} * m_format.nBlockAlign;
  while (bytes > 0 && !m_queue.empty()) {
    WAVEHDR* header = m_queue.front();
    // One read can span buffers: if 1764 bytes were read while the queue was empty and two
    // 1000-byte buffers arrived meanwhile, the first takes 1000 and the second 764.
    const size_t room = Usable(header) - header->dwBytesRecorded;
    const size_t n = std::min(room, bytes);
    std::memcpy(header->lpData + header->dwBytesRecorded, data, n);
    header->dwBytesRecorded += static_cast<DWORD>(n);
    if (m_stats) m_stats->Captured(n);
    data += n;
    bytes -= n;
    if (header->dwBytesRecorded == Usable(header)) ReturnFront();
  }
  if (bytes > 0 && m_stats) m_stats->Dropped(bytes / m_format.nBlockAlign);
}

void CaptureDevice::Run() {
  std::unique_lock lock(m_mutex);
  bool running = false;
  while (!m_quit) {
    const bool wanted =
        m_started && !m_ended && !m_neverReturn && (m_source->RealTime() || !m_queue.empty());
    if (!wanted) {
      if (running) {
        lock.unlock();
        m_source->Halt();
        lock.lock();
        running = false;
        // The state may have changed while the lock was free, so it is tested again before
        // waiting.
        continue;
      }
      m_wake.wait(lock);
      continue;
    }
    uint32_t frames = m_source->ChunkFrames();
    if (!m_queue.empty()) {
      const WAVEHDR* front = m_queue.front();
      // Stops the read where the front buffer fills, so that it goes back without delay: with 900
      // of 1000 bytes recorded and 4-byte frames, 25 frames are asked for.
      frames = std::min<uint32_t>(frames,
                                  (Usable(front) - front->dwBytesRecorded) / m_format.nBlockAlign);
    }
    m_readGeneration = m_generation;
    lock.unlock();
    if (!running) {
      m_source->Begin();
      running = true;
    }
    const long got = m_source->Read(m_scratch.data(), frames, *this);
    lock.lock();
    if (m_quit || m_generation != m_readGeneration) continue;  // reset meanwhile: stale
    if (got < 0) {
      m_ended = true;
      // A partly filled buffer comes back with what it holds; the empty ones stay queued until
      // Reset or Close.
      if (!m_queue.empty() && m_queue.front()->dwBytesRecorded > 0) ReturnFront();
      continue;
    }
    Deliver(m_scratch.data(), static_cast<uint32_t>(got));
  }
  if (running) {
    lock.unlock();
    m_source->Halt();
  }
}

}  // namespace wavein
