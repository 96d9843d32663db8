// A ring of capture buffers driven the way the recorder drives it, and a
// receiver that collects the device's events on the test's thread.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

#include "platform/wavein/wave_in.h"

namespace wavein_test {

struct Received {
  UINT message;
  HWAVEIN handle;
  WAVEHDR* header;
  DWORD bytes;  // dwBytesRecorded when it arrived
  DWORD flags;
};

// Collects every WaveInEvent; onData, when set, runs for MM_WIM_DATA.
class Receiver : public QObject {
 public:
  std::vector<Received> events;
  std::function<void(WAVEHDR*)> onData;

  bool event(QEvent* e) override {
    if (e->type() != WaveInEvent::Type()) return QObject::event(e);
    auto* w = static_cast<WaveInEvent*>(e);
    WAVEHDR* h = w->header();
    events.push_back(
        {w->message(), w->handle(), h, h ? h->dwBytesRecorded : 0, h ? h->dwFlags : 0});
    if (w->message() == MM_WIM_DATA && onData) onData(h);
    return true;
  }
  int Count(UINT message) const {
    int n = 0;
    for (const auto& r : events) n += r.message == message;
    return n;
  }
};

// Runs the event loop as the dialog kit's exchange runner does (no user
// input), sleeping while nothing happens, until done() or the time is up;
// true when done() came true.
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > milliseconds) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  return true;
}

inline void PumpFor(int milliseconds) {
  PumpUntil([] { return false; }, milliseconds);
}

inline WAVEFORMATEX Format(uint16_t channels, uint32_t rate, uint16_t bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// Buffers and headers of a ring.
struct Ring {
  std::vector<std::vector<char>> data;
  std::vector<WAVEHDR> headers;
  Ring(int count, DWORD bytes) : data(count, std::vector<char>(bytes)), headers(count) {
    for (int i = 0; i < count; ++i) {
      headers[i] = WAVEHDR{};
      headers[i].lpData = data[i].data();
      headers[i].dwBufferLength = bytes;
    }
  }
};

// Opens device 0, queues the ring and starts; every returned block is
// appended to `captured` and re-queued (unprepare, prepare, add) while
// `requeue` is true.
struct Capture {
  Receiver receiver;
  HWAVEIN hwi = nullptr;
  Ring ring;
  std::vector<char> captured;
  bool requeue = true;
  MMRESULT openResult = MMSYSERR_ERROR;

  Capture(const WAVEFORMATEX& format, int buffers = 7, DWORD bytes = 4096) : ring(buffers, bytes) {
    receiver.onData = [this](WAVEHDR* h) {
      if (h->dwFlags & WHDR_INQUEUE) return;  // not ours to touch
      captured.insert(captured.end(), h->lpData, h->lpData + h->dwBytesRecorded);
      if (!requeue) return;
      if (waveInUnprepareHeader(hwi, h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return;
      if (waveInPrepareHeader(hwi, h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return;
      waveInAddBuffer(hwi, h, sizeof(WAVEHDR));
    };
    openResult = waveInOpen(&hwi, 0, &format, &receiver, 0, CALLBACK_WINDOW);
  }
  MMRESULT QueueAllAndStart() {
    for (auto& h : ring.headers) {
      if (MMRESULT r = waveInPrepareHeader(hwi, &h, sizeof h)) return r;
      if (MMRESULT r = waveInAddBuffer(hwi, &h, sizeof h)) return r;
    }
    return waveInStart(hwi);
  }
  // Reset and close, then deliver what they posted.
  void Finish() {
    if (!hwi) return;
    requeue = false;
    waveInReset(hwi);
    waveInClose(hwi);
    hwi = nullptr;
    PumpUntil([this] { return receiver.Count(MM_WIM_CLOSE) > 0; }, 2000);
  }
  ~Capture() {
    if (hwi) {
      requeue = false;
      waveInReset(hwi);
      waveInClose(hwi);
    }
    QCoreApplication::removePostedEvents(&receiver);
  }
};

}  // namespace wavein_test
