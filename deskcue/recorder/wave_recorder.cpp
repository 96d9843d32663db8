// CWaveRecorder's capture core: the device, the ring of buffers, the way of
// each recorded block (outputs, ring, display), and the stop rules.
#include "deskcue/recorder/wave_recorder.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cstring>

CWaveRecorder::OutputSlot::OutputSlot(CWaveRecorder& recorder)
    : wav([&recorder](const QString& text) { recorder.Message(text); }),
      mp3([&recorder](const QString& text) { recorder.Message(text); }) {}

CWaveRecorder::CWaveRecorder()
    : m_slot{OutputSlot(*this), OutputSlot(*this)}, m_makeFile(&OutputFile::Create) {
  ResetOutputSlots();
  m_display.SetBackColor(qRgb(0, 0, 0));
}

CWaveRecorder::~CWaveRecorder() {
  m_onStopped = nullptr;  // the owner is going too
  // A recording still running is finished here, so its files are complete.
  CloseAll();
  // The window goes with the recorder (the meter with its figures); the
  // window's going finds nothing left to close.
  delete m_pWindow.data();
}

void CWaveRecorder::ReportError(MMRESULT code, const char* what) {
  char text[100] = {};
  waveInGetErrorText(code, text, sizeof text);
  Message(QString::asprintf("WAVEIN:%x:%s %s", unsigned(code), text, what));
}

BOOL CWaveRecorder::Initialize(UINT deviceId, DWORD bufferBytes, CWnd* parent, const QRect* rect,
                               RecorderNotifyProc notify, void* userData) {
  BusyScope busy(*this);
  CloseAll();
  m_nDeviceId = deviceId;
  // Greater than, not greater or equal: an id equal to the count is refused
  // when the device opens, with the device's own message.
  if (deviceId != kWaveMapper &&
      (deviceId > waveInGetNumDevs() || deviceId > waveOutGetNumDevs())) {
    Message(QStringLiteral("Error audio device"));
    return FALSE;
  }
  m_dwBufferBytes = bufferBytes;
  m_pfnNotify = std::move(notify);
  m_pNotifyData = userData;
  // The display window is made once for the recorder's life.
  if (!m_pWindow && !CreateDisplay(parent, rect)) return FALSE;
  // A window without a place is never seen: it gets no pens.
  if (parent && rect) {
    m_display.CreatePens();
    OnEraseBkgnd();  // the face with its midline
  }
  m_nStatus = StatusReady;
  return TRUE;
}

BOOL CWaveRecorder::StartRecording(int channelMode, DWORD samplesPerSec, WORD bitsPerSample) {
  BusyScope busy(*this);
  if (m_nStatus == StatusRecording) return TRUE;
  if (bitsPerSample > 16) bitsPerSample = 16;
  // A recording still being finished keeps its outputs until it is done.
  if (m_nStatus != StatusReady) {
    Message(QStringLiteral("Class status error"));
    return FALSE;
  }
  SetFormat(channelMode, samplesPerSec, bitsPerSample);
  AllocateBuffers();
  MMRESULT mr = waveInOpen(&m_hWaveIn, m_nDeviceId, &m_wfx, m_pWindow, 0, CALLBACK_WINDOW);
  if (mr != MMSYSERR_NOERROR) {
    m_hWaveIn = nullptr;
    ReportError(mr, "waveInOpen()");
    FreeBuffers();
    return FALSE;
  }
  // The whole ring, in order; a buffer that cannot be queued is left out.
  m_nOutstanding = 0;
  m_nInDevice = 0;
  for (int i = 0; i < m_wBufferCount; ++i) AddInputBuffer(i);
  // A device that does not start gives its buffers back and closes at
  // once, so the ring is free again and the status stays ready.
  mr = waveInStart(m_hWaveIn);
  if (mr != MMSYSERR_NOERROR) {
    ReportError(mr, "waveInStart() failed");
    waveInReset(m_hWaveIn);
    waveInClose(m_hWaveIn);
    m_hWaveIn = nullptr;
    m_nOutstanding = 0;
    return FALSE;
  }
  m_nStatus = StatusRecording;
  m_level.Start();
  UpdateMeter();
  // A device that stops delivering would leave the recording running with
  // nothing coming in: it is looked at a few times per bound.
  m_lastBlock.start();
  StartWindowTimer(&m_nWatchTimer, std::max(10, m_limits.silentDeviceMs / 4));
  return TRUE;
}

void CWaveRecorder::SetFormat(int channelMode, DWORD samplesPerSec, WORD bitsPerSample) {
  std::memset(&m_wfx, 0, sizeof m_wfx);
  m_wfx.wFormatTag = WAVE_FORMAT_PCM;
  m_wfx.nChannels = channelMode == 0 ? 1 : 2;
  m_wfx.nSamplesPerSec = samplesPerSec;
  m_wfx.wBitsPerSample = bitsPerSample;
  m_wfx.nBlockAlign = WORD((bitsPerSample / 8) * m_wfx.nChannels);
  m_wfx.nAvgBytesPerSec = samplesPerSec * m_wfx.nBlockAlign;
  m_wfx.cbSize = 0;
  m_nChannelMode = channelMode;
}

void CWaveRecorder::AllocateBuffers() {
  // The device is closed here, so nothing holds the old ring.
  FreeBuffers();
  // Faster or wider formats get more buffers: 7 for mono 16-bit 44.1 kHz.
  m_wBufferCount = WORD(m_wfx.nSamplesPerSec / 11025 + m_wfx.wBitsPerSample / 8 + m_wfx.nChannels);
  // All zero-filled; running out of memory throws std::bad_alloc.
  m_ppBuffers.assign(m_wBufferCount, std::vector<uint8_t>(m_dwBufferBytes));
  m_ppHeaders.assign(m_wBufferCount, WAVEHDR{});
  m_pLeft.assign(m_dwBufferBytes, 0);
  m_pRight.assign(m_dwBufferBytes, 0);
}

void CWaveRecorder::FreeBuffers() {
  // Buffers the device may still hold stay.
  if (m_hWaveIn) return;
  m_ppBuffers = {};
  m_ppHeaders = {};
  m_pLeft = {};
  m_pRight = {};
}

BOOL CWaveRecorder::AddInputBuffer(int i) {
  WAVEHDR* h = &m_ppHeaders[size_t(i)];
  *h = WAVEHDR{};
  h->lpData = reinterpret_cast<char*>(m_ppBuffers[size_t(i)].data());
  h->dwBufferLength = m_dwBufferBytes;
  MMRESULT mr = waveInPrepareHeader(m_hWaveIn, h, sizeof *h);
  if (mr != MMSYSERR_NOERROR) {
    ReportError(mr, "AddInputBufferToQueue Failed");
    return FALSE;
  }
  mr = waveInAddBuffer(m_hWaveIn, h, sizeof *h);
  if (mr != MMSYSERR_NOERROR) {
    ReportError(mr, "waveInAddBuffer() failed");
    return FALSE;
  }
  m_nOutstanding += 1;
  GaveRoom();
  return TRUE;
}

void CWaveRecorder::OnBlockRecorded(WAVEHDR* header) {
  // A buffer that cannot be unprepared leaves the ring.
  MMRESULT mr = waveInUnprepareHeader(m_hWaveIn, header, sizeof *header);
  if (mr != MMSYSERR_NOERROR) {
    m_nOutstanding -= 1;
    ReportError(mr, "waveInUnprepareHeader() failed");
    return;
  }
  const uint8_t* data = reinterpret_cast<const uint8_t*>(header->lpData);
  const DWORD bytes = std::min(header->dwBytesRecorded, m_dwBufferBytes);
  const bool recording = m_nStatus == StatusRecording;
  const DWORD channelBytes = SplitChannels(m_wfx.wBitsPerSample, data, bytes);
  // Every output still writing gets the block, whatever happened to another.
  const bool wavFailed = !WriteOutputs(data, bytes, channelBytes);
  m_level.Count(bytes);
  if (!recording) {
    // While stopping, the block was recorded before the stop and is kept
    // (written above), but the buffer is not queued again; the last one to
    // come back closes the device.
    if (m_nOutstanding == 1 && !m_bClosing)
      CloseCapture();
    else
      m_nOutstanding -= 1;
    UpdateMeter();  // the take's time with its last blocks
    if (wavFailed) Message(QStringLiteral("Write file failed"));
    return;
  }
  // A WAV file that cannot be written stops the recording; this buffer
  // leaves the ring.
  if (wavFailed) {
    StopByItself();
    m_nOutstanding -= 1;
    Message(QStringLiteral("Write file failed"));
    return;
  }
  // The same buffer back into the ring before the block is drawn.
  if (!RequeueBuffer(header)) return;
  DrawWave(int(channelBytes));
}

BOOL CWaveRecorder::RequeueBuffer(WAVEHDR* header) {
  MMRESULT mr = waveInPrepareHeader(m_hWaveIn, header, sizeof *header);
  if (mr != MMSYSERR_NOERROR) {
    m_nOutstanding -= 1;
    ReportError(mr, "waveInPrepareHeader() failed");
    return FALSE;
  }
  mr = waveInAddBuffer(m_hWaveIn, header, sizeof *header);
  if (mr != MMSYSERR_NOERROR) {
    m_nOutstanding -= 1;
    ReportError(mr, "waveInAddBuffer() failed");
    return FALSE;
  }
  GaveRoom();
  return TRUE;
}

DWORD CWaveRecorder::SplitChannels(WORD bitsPerSample, const uint8_t* data, DWORD bytes) {
  if (m_wfx.nChannels == 1) {
    std::memcpy(m_pLeft.data(), data, bytes);
    std::memcpy(m_pRight.data(), data, bytes);
    return bytes;
  }
  const DWORD sample = bitsPerSample / 8, frame = 2 * sample;
  DWORD out = 0;
  for (DWORD at = 0; at + frame <= bytes; at += frame, out += sample) {
    std::memcpy(m_pLeft.data() + out, data + at, sample);
    std::memcpy(m_pRight.data() + out, data + at + sample, sample);
  }
  return out;
}

void CWaveRecorder::StopRecording() {
  BusyScope busy(*this);
  if (m_nStatus != StatusRecording) return;
  KillWindowTimer(&m_nWatchTimer);
  StartWindowTimer(&m_nGuardTimer, m_limits.stopGuardMs);
  OnEraseBkgnd();
  m_nStatus = StatusStopping;
  UpdateMeter();
  // The capture ends here: every queued buffer comes back now with what it
  // holds, recorded before the stop.
  waveInReset(m_hWaveIn);
}

void CWaveRecorder::CloseCapture() {
  if (!m_hWaveIn || (m_nStatus != StatusRecording && m_nStatus != StatusStopping)) return;
  BusyScope busy(*this);
  // The guard's work is done once the capture closes; a tick left over must
  // not close the next recording.
  KillWindowTimer(&m_nGuardTimer);
  KillWindowTimer(&m_nWatchTimer);
  m_bTimerDue = false;
  m_nStatus = StatusStopping;
  m_bClosing = true;
  MMRESULT mr = waveInReset(m_hWaveIn);
  if (mr != MMSYSERR_NOERROR) ReportError(mr, "waveInReset() failed");
  QThread::msleep(10);
  // The blocks the device gave back go into the files before they close:
  // those still posted join the ones that waited for the recorder (it is at
  // work, so none is handled inside another), and a message box shown for
  // one of them only adds to the queue.
  if (m_pWindow) QCoreApplication::sendPostedEvents(m_pWindow, WaveInEvent::Type());
  while (!m_deferred.empty()) {
    const Notification n = m_deferred.front();
    m_deferred.pop_front();
    OnNotification(n);
  }
  CloseOutputs();
  m_hClosedDevice = m_hWaveIn;
  mr = waveInClose(m_hWaveIn);
  m_hWaveIn = nullptr;
  if (mr != MMSYSERR_NOERROR) {
    // No close notification will come for a device that refused to close:
    // the recorder is ready again all the same.
    ReportError(mr, "waveInClose() failed");
    m_hClosedDevice = nullptr;
    m_nStatus = StatusReady;
    m_nOutstanding = 0;
  }
  // Every recording loads the encoder library afresh.
  UnloadEncoder();
  m_bClosing = false;
}

void CWaveRecorder::CloseAll() {
  BusyScope busy(*this);
  if (m_hWaveIn) CloseCapture();
  FreeBuffers();
}
