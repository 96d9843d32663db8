// The wave-input calls: a table of open devices by handle, and the checks
// every call makes before it reaches its device.
#include "platform/wavein/wave_in.h"

#include <QObject>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/wavein/alsa_source.h"
#include "platform/wavein/capture_device.h"
#include "platform/wavein/device_hook.h"

namespace wavein {
namespace {

// Copies of an entry share the device, so a call that has copied one keeps the device alive even
// if another thread closes the handle meanwhile.
struct OpenDevice {
  std::shared_ptr<CaptureDevice> device;
  std::shared_ptr<StandInDevice> standIn;  // null for ALSA
  bool refused = false;                    // its close was refused
};

// Handles are numbers that are never reused, so a stale handle is always
// told apart from an open one.
std::mutex g_tableMutex;
std::map<uintptr_t, OpenDevice> g_devices;
// Guarded by g_tableMutex and raised before use, so the first handle is 1 and a null handle never
// matches an entry.
uintptr_t g_lastHandle = 0;

// What devices are opened from: a stand-in, or (null) ALSA's alsaName.
struct Selection {
  std::shared_ptr<StandInDevice> standIn;
  std::string alsaName;
};
std::mutex g_selectionMutex;
Selection g_selection{nullptr, "default"};

// Returns a copy, so a caller works with one consistent choice even if another thread switches
// devices halfway through.
Selection CurrentSelection() {
  std::lock_guard lock(g_selectionMutex);
  return g_selection;
}

HWAVEIN ToHandle(uintptr_t id) { return reinterpret_cast<HWAVEIN>(id); }

// Copies the entry out so that the table is not locked while the device does its work.
bool Find(HWAVEIN hwi, OpenDevice* out) {
  std::lock_guard lock(g_tableMutex);
  auto it = g_devices.find(reinterpret_cast<uintptr_t>(hwi));
  if (it == g_devices.end()) return false;
  *out = it->second;
  return true;
}

// The checks of a call on an open device: handle, then the stand-in's answer.
MMRESULT Enter(HWAVEIN hwi, Call call, OpenDevice* out) {
  if (!Find(hwi, out)) return MMSYSERR_INVALHANDLE;
  return out->standIn ? out->standIn->Call(call) : MMSYSERR_NOERROR;
}

// The derived fields must agree with the basic ones: 16-bit stereo at 44100 Hz needs nBlockAlign 2
// * 16 / 8 = 4 and nAvgBytesPerSec 44100 * 4 = 176400.
bool FormatValid(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
         (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec >= 8000 &&
         f.nSamplesPerSec <= 192000 && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
         f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

struct ErrorText {
  MMRESULT code;
  const char* text;
};
// In Chinese, as the rest of the programs' windows: the recorder shows them
// whatever the locale. UTF-8.
constexpr ErrorText kErrorTexts[] = {
    {MMSYSERR_NOERROR, "命令已成功执行。"},
    {MMSYSERR_ERROR, "录音设备发生了未指明的错误。"},
    {MMSYSERR_BADDEVICEID, "录音设备编号超出范围。"},
    {MMSYSERR_NOTENABLED, "无法启用录音设备。"},
    {MMSYSERR_ALLOCATED, "录音设备正被另一个程序使用。"},
    {MMSYSERR_INVALHANDLE, "录音设备没有打开。"},
    {MMSYSERR_NODRIVER, "没有可用的录音设备。"},
    {MMSYSERR_NOMEM, "内存不足，无法使用录音设备。"},
    {MMSYSERR_NOTSUPPORTED, "录音设备不支持此功能。"},
    {MMSYSERR_BADERRNUM, "未知的错误编号。"},
    {MMSYSERR_INVALFLAG, "传递了无效的标志。"},
    {MMSYSERR_INVALPARAM, "传递了无效的参数。"},
    {WAVERR_BADFORMAT, "录音设备不支持此录音格式。"},
    {WAVERR_STILLPLAYING, "缓冲区仍在录音设备的队列中。"},
    {WAVERR_UNPREPARED, "缓冲区没有准备好。"},
};

// Closes the devices whose close was refused; their events are not posted.
void CloseRefusedDevices() {
  // Entries leave the table under the lock but are closed after it is released, so other handles
  // stay usable while a capture thread is being stopped.
  std::vector<OpenDevice> refused;
  {
    std::lock_guard lock(g_tableMutex);
    for (auto it = g_devices.begin(); it != g_devices.end();) {
      if (it->second.refused) {
        refused.push_back(it->second);
        it = g_devices.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (OpenDevice& d : refused) {
    d.device->Close(false);
    if (d.standIn) d.standIn->Closed();
  }
}

}  // namespace

void UseStandInDevice(std::shared_ptr<StandInDevice> device) {
  // Runs before g_selectionMutex is taken, so the table lock and the selection lock are never held
  // together.
  CloseRefusedDevices();
  std::lock_guard lock(g_selectionMutex);
  g_selection.standIn = std::move(device);
}

std::shared_ptr<StandInDevice> CurrentStandInDevice() { return CurrentSelection().standIn; }

void UseAlsaDevice(const std::string& pcmName) {
  CloseRefusedDevices();
  std::lock_guard lock(g_selectionMutex);
  g_selection = Selection{nullptr, pcmName};
}

}  // namespace wavein

using namespace wavein;

QEvent::Type WaveInEvent::Type() {
  // Registered once, on first use; every later call must give the same number, or receivers could
  // not recognise the event.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

UINT waveInGetNumDevs() {
  const Selection s = CurrentSelection();
  return s.standIn ? s.standIn->InputDevices() : 1;
}

UINT waveOutGetNumDevs() {
  const Selection s = CurrentSelection();
  return s.standIn ? s.standIn->OutputDevices() : 1;
}

MMRESULT waveInOpen(HWAVEIN* phwi, UINT deviceId, const WAVEFORMATEX* format, QObject* callback,
                    DWORD_PTR instance, DWORD flags) {
  (void)instance;
  if (!phwi || !format) return MMSYSERR_INVALPARAM;
  *phwi = nullptr;
  if (flags != CALLBACK_NULL && flags != CALLBACK_WINDOW) return MMSYSERR_INVALFLAG;
  if (flags == CALLBACK_WINDOW && !callback) return MMSYSERR_INVALFLAG;
  QObject* target = flags == CALLBACK_WINDOW ? callback : nullptr;

  const Selection selection = CurrentSelection();
  if (selection.standIn) {
    if (const MMRESULT injected = selection.standIn->Call(Call::Open)) return injected;
  }
  const UINT devices = selection.standIn ? selection.standIn->InputDevices() : 1;
  if (deviceId == WAVE_MAPPER) deviceId = 0;
  // With no devices at all, WAVE_MAPPER ends here too, since 0 >= 0.
  if (deviceId >= devices) return MMSYSERR_BADDEVICEID;
  if (!FormatValid(*format)) return WAVERR_BADFORMAT;

  std::unique_ptr<SampleSource> source;
  if (selection.standIn) {
    source = selection.standIn->MakeSource(*format);
  } else {
    MMRESULT result = MMSYSERR_ERROR;
    source = OpenAlsaSource(selection.alsaName, *format, &result);
    if (!source) return result;
  }
  OpenDevice entry;
  entry.standIn = selection.standIn;
  // Held until the entry is in the table. PostOpen announces the handle before that, so a receiver
  // on another thread that uses it at once waits in Find instead of being told the handle is
  // invalid.
  std::lock_guard lock(g_tableMutex);
  const HWAVEIN handle = ToHandle(++g_lastHandle);
  entry.device =
      std::make_shared<CaptureDevice>(handle, *format, target, std::move(source), entry.standIn,
                                      entry.standIn && entry.standIn->NeverReturnBuffers());
  if (entry.standIn) entry.standIn->Opened(*format);
  entry.device->PostOpen();
  g_devices.emplace(reinterpret_cast<uintptr_t>(handle), entry);
  *phwi = handle;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
  OpenDevice d;
  if (const MMRESULT r = Enter(hwi, Call::Prepare, &d)) return r;
  if (!pwh || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  return d.device->Prepare(pwh);
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
  OpenDevice d;
  if (const MMRESULT r = Enter(hwi, Call::Add, &d)) return r;
  if (!pwh || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  return d.device->Add(pwh);
}

MMRESULT waveInStart(HWAVEIN hwi) {
  OpenDevice d;
  if (const MMRESULT r = Enter(hwi, Call::Start, &d)) return r;
  d.device->Start();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN hwi) {
  OpenDevice d;
  if (const MMRESULT r = Enter(hwi, Call::Reset, &d)) return r;
  d.device->Reset();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
  OpenDevice d;
  if (const MMRESULT r = Enter(hwi, Call::Unprepare, &d)) return r;
  if (!pwh || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  return d.device->Unprepare(pwh);
}

MMRESULT waveInClose(HWAVEIN hwi) {
  OpenDevice d;
  if (const MMRESULT r = Enter(hwi, Call::Close, &d)) {
    if (r != MMSYSERR_INVALHANDLE) {
      // A refused close: the device lets go of its buffers at once (it never
      // touches them again) but stays open until closed again.
      d.device->Close(false);
      std::lock_guard lock(g_tableMutex);
      // Looked up again because the lock was not held during Close, and another thread may have
      // removed the entry by now.
      auto it = g_devices.find(reinterpret_cast<uintptr_t>(hwi));
      if (it != g_devices.end()) it->second.refused = true;
    }
    return r;
  }
  {
    std::lock_guard lock(g_tableMutex);
    // The erase decides between two closes racing on one handle: only the one that removes the
    // entry goes on to post the close event, and the other gets MMSYSERR_INVALHANDLE.
    if (g_devices.erase(reinterpret_cast<uintptr_t>(hwi)) == 0) return MMSYSERR_INVALHANDLE;
  }
  d.device->Close(true);
  if (d.standIn) d.standIn->Closed();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInGetErrorText(MMRESULT err, char* text, UINT cchText) {
  if (!text || cchText == 0) return MMSYSERR_INVALPARAM;
  const auto it = std::find_if(std::begin(kErrorTexts), std::end(kErrorTexts),
                               [&](const ErrorText& e) { return e.code == err; });
  if (it == std::end(kErrorTexts)) {
    // An unknown code still leaves a valid, empty string in the caller's buffer.
    text[0] = '\0';
    return MMSYSERR_BADERRNUM;
  }
  // cchText counts bytes, one of them for the final zero. With cchText 6 and three-byte
  // characters, n starts at 5, inside the second character; bytes 5 and 4 are continuation bytes,
  // so n falls to 3 and one whole character is copied.
  size_t n = std::min<size_t>(std::strlen(it->text), cchText - 1);
  // A text cut to fit ends before a character, never inside one.
  if (n < std::strlen(it->text))
    while (n > 0 && (static_cast<unsigned char>(it->text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(text, it->text, n);
  text[n] = '\0';
  return MMSYSERR_NOERROR;
}
