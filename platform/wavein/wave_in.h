// The wave-input service: the calls a recorder makes to capture PCM into a
// ring of its own buffers, shaped like the Windows multimedia wave-input API
// (same names, same result codes, same header flags), on Linux.
//
// Devices. Device 0 is ALSA's "default" capture device (on a desktop that is
// usually PulseAudio or PipeWire through ALSA's plugin). For tests the whole
// service can be switched to a stand-in device (device_hook.h), such as the
// scripted device of the wavein_scripted library (scripted/wave_in_script.h):
// generated samples, real-time or as fast as buffers are taken, injectable
// failures.
//
// Threads. Every call is made from the thread that owns the notification
// target (the GUI thread); the calls take a lock, so they are safe from any
// thread, but notifications always go to the target's thread. The capture
// itself runs on a thread of the service, like a driver: it fills the queued
// buffers in order and, for each full one, posts a WaveInEvent to the target.
// Posted events are delivered by every event loop, also by loops that exclude
// user input, so blocks keep coming during a blocking exchange.
//
// Buffers. The caller owns its headers and data. A header handed over by
// waveInAddBuffer belongs to the device (WHDR_INQUEUE) until it comes back in
// an MM_WIM_DATA event (WHDR_DONE set, WHDR_INQUEUE clear, dwBytesRecorded =
// bytes filled, always whole sample frames). While a header is queued the
// caller must not touch it or its data, nor free them. waveInReset returns
// every queued buffer at once (the one being filled with what it holds so
// far), each as an MM_WIM_DATA event posted before waveInReset returns;
// waveInClose does the same for buffers still queued, then posts
// MM_WIM_CLOSE. After waveInClose returns the device touches no header again.
//
// Events posted before a close are still delivered after it, in order: the
// buffers' MM_WIM_DATA, then MM_WIM_CLOSE. Their handle is closed by then,
// and every call with a closed or unknown handle returns
// MMSYSERR_INVALHANDLE (handles are never reused, so a stale one is always
// recognised). A caller that wants the returned blocks before it finishes
// its files can deliver them at once with
// QCoreApplication::sendPostedEvents(target, WaveInEvent::Type()).
//
// The target must outlive the open device: close the device before the
// target is destroyed (Qt drops events still posted to a destroyed object).
#pragma once

#include <QEvent>
#include <cstdint>

#include "platform/app/win_types.h"

class QObject;

using MMRESULT = uint32_t;

struct HWAVEIN__;
using HWAVEIN = HWAVEIN__*;

// Result codes.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;        // unspecified error
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;  // device id out of range
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;   // driver failed to enable
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;    // device already in use
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;  // handle closed or unknown
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;     // no device (driver) present
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;        // out of memory
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;     // format not supported
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;  // header still queued
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;    // header not prepared

// Device identifier of the wave mapper (the system's choice: device 0 here).
inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;

// waveInOpen flags: notifications go to the target object as posted events.
inline constexpr DWORD CALLBACK_NULL = 0x00000000;
inline constexpr DWORD CALLBACK_WINDOW = 0x00010000;

// Notification messages (the values of the multimedia notification range
// MM_WOM_OPEN .. MM_MOM_DONE, of which wave input uses three).
inline constexpr UINT MM_WOM_OPEN = 0x3BB;
inline constexpr UINT MM_WOM_CLOSE = 0x3BC;
inline constexpr UINT MM_WOM_DONE = 0x3BD;
inline constexpr UINT MM_WIM_OPEN = 0x3BE;   // posted by waveInOpen
inline constexpr UINT MM_WIM_CLOSE = 0x3BF;  // posted by waveInClose
inline constexpr UINT MM_WIM_DATA = 0x3C0;   // a buffer came back, header in the event
inline constexpr UINT MM_MOM_DONE = 0x3C9;

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
// The capture format: PCM, 1 or 2 channels, 8 (unsigned) or 16 (signed,
// little-endian) bits, 8000 to 192000 samples per second, nBlockAlign =
// channels * bits / 8, nAvgBytesPerSec = rate * nBlockAlign. 18 bytes.
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// Header flags.
inline constexpr DWORD WHDR_DONE = 0x00000001;      // the device returned the buffer
inline constexpr DWORD WHDR_PREPARED = 0x00000002;  // set by waveInPrepareHeader
inline constexpr DWORD WHDR_INQUEUE = 0x00000010;   // held by the device

// One capture buffer. The caller sets lpData and dwBufferLength (and may use
// dwUser); the device sets dwBytesRecorded and dwFlags.
struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};

// The notification posted to the target of an open device. message is
// MM_WIM_OPEN, MM_WIM_DATA or MM_WIM_CLOSE; handle is the device's; header is
// the returned buffer for MM_WIM_DATA, null otherwise. Handle it by type:
//   if (e->type() == WaveInEvent::Type()) { auto* w = static_cast<WaveInEvent*>(e); ... }
class WaveInEvent : public QEvent {
 public:
  WaveInEvent(UINT message, HWAVEIN handle, WAVEHDR* header)
      : QEvent(Type()), m_message(message), m_handle(handle), m_header(header) {}
  // The event type, registered once for the process.
  static QEvent::Type Type();

  UINT message() const { return m_message; }
  HWAVEIN handle() const { return m_handle; }
  WAVEHDR* header() const { return m_header; }

 private:
  UINT m_message;
  HWAVEIN m_handle;
  WAVEHDR* m_header;
};

// Number of wave-input devices (1: ALSA's "default"; the scripted device's
// count when it is selected).
UINT waveInGetNumDevs();
// Number of wave-output devices, for callers that check both counts (1, or
// the scripted count).
UINT waveOutGetNumDevs();

// Opens device deviceId (or WAVE_MAPPER) for capture in format. With
// CALLBACK_WINDOW, callback is the QObject that receives the WaveInEvents (it
// must live in the calling thread); with CALLBACK_NULL nothing is posted.
// instance is unused (kept for the shape). Posts MM_WIM_OPEN. Results:
// NOERROR; BADDEVICEID (no such device); INVALPARAM (null phwi or format);
// INVALFLAG (other flags, or CALLBACK_WINDOW without a target); BADFORMAT;
// ALLOCATED (device busy); NODRIVER (the device cannot be opened); ERROR.
MMRESULT waveInOpen(HWAVEIN* phwi, UINT deviceId, const WAVEFORMATEX* format, QObject* callback,
                    DWORD_PTR instance, DWORD flags);
// Marks a header prepared (WHDR_PREPARED). INVALPARAM when the header is null,
// its data is null, its length holds no whole sample frame or cbwh is smaller
// than a WAVEHDR; STILLPLAYING when it is queued. Preparing twice is allowed.
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
// Queues a prepared buffer (UNPREPARED if it is not, STILLPLAYING if it is
// queued already): clears WHDR_DONE, sets WHDR_INQUEUE, dwBytesRecorded = 0.
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
// Starts capturing into the queued buffers (again after a reset). Starting a
// started device does nothing.
MMRESULT waveInStart(HWAVEIN hwi);
// Stops capturing and returns every queued buffer (see Buffers above).
MMRESULT waveInReset(HWAVEIN hwi);
// Clears WHDR_PREPARED. STILLPLAYING when the header is queued.
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
// Stops, returns queued buffers, stops the capture thread, posts
// MM_WIM_CLOSE; the handle is invalid afterwards.
MMRESULT waveInClose(HWAVEIN hwi);
// Copies the text for a result code into text: Chinese, in UTF-8, cchText
// bytes including the NUL, cut to fit before a character, never inside one.
// BADERRNUM for an unknown code, INVALPARAM for a null or empty buffer.
MMRESULT waveInGetErrorText(MMRESULT err, char* text, UINT cchText);
