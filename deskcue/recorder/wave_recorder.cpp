// CWaveRecorder's capture core: the device, the ring of buffers, the route
// of each recorded block to the output slots, and the stop rules.
#include "deskcue/recorder/wave_recorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <cstring>

#include "deskcue/recorder/recorder_window.h"
#include "platform/ui/message_box.h"

CWaveRecorder::CWaveRecorder() {
  ResetOutputSlots();
  SetBackColor(qRgb(0, 0, 0));
}

CWaveRecorder::~CWaveRecorder() {
  // A recording still running is finished here, so its files are complete;
  // so is an output opened without a recording.
  CloseAll();
  for (int slot = 0; slot < 2; ++slot) {
    CloseOutput(slot, QStringLiteral("mp3"));
    CloseOutput(slot, QStringLiteral("wav"));
  }
  UnloadEncoder();
  FreeBuffers();
  if (m_pWindow) {
    m_pWindow->m_recorderGone = true;
    delete m_pWindow;
    m_pWindow = nullptr;
  }
}

void CWaveRecorder::Message(const QString& text) {
  ShowMessageBox(m_pWindow ? m_pWindow->window() : nullptr, text, {}, MB_OK);
}

void CWaveRecorder::ReportError(MMRESULT code, const char* what) {
  char text[100] = {};
  waveInGetErrorText(code, text, sizeof text);
  Message(QString::asprintf("WAVEIN:%x:%s %s", unsigned(code), text, what));
}

BOOL CWaveRecorder::Initialize(UINT deviceId, DWORD bufferBytes, CWnd* parent, const QRect* rect,
                               RecorderNotifyProc notify, void* userData) {
  BusyScope busy(*this);
  // 1.
  CloseAll();
  m_nDeviceId = deviceId;
  // 2. (Greater than: a count that equals the id fails when the device opens.)
  if (deviceId != kWaveMapper &&
      (deviceId > waveInGetNumDevs() || deviceId > waveOutGetNumDevs())) {
    Message(QStringLiteral("Error audio device"));
    return FALSE;
  }
  // 3.
  m_dwBufferBytes = bufferBytes;
  m_pfnNotify = std::move(notify);
  m_pNotifyData = userData;
  // 4. The display window (one for the recorder's life).
  if (!m_pWindow && !CreateDisplay(parent, rect)) return FALSE;
  // 5.
  if (parent && rect) {
    CreatePens();
    OnEraseBkgnd();  // the face with its midline
  }
  // 6.
  m_nStatus = StatusReady;
  return TRUE;
}

BOOL CWaveRecorder::StartRecording(int channelMode, DWORD samplesPerSec, WORD bitsPerSample) {
  BusyScope busy(*this);
  // 1.
  if (m_nStatus == StatusRecording) return TRUE;
  // 2.
  if (bitsPerSample > 16) bitsPerSample = 16;
  // 3. (A recording being finished keeps its outputs.)
  if (m_nStatus != StatusReady) {
    Message(QStringLiteral("Class status error"));
    return FALSE;
  }
  // 4-5.
  SetFormat(channelMode, samplesPerSec, bitsPerSample);
  AllocateBuffers();
  // 6. Notifications go to the recorder's window.
  MMRESULT mr = waveInOpen(&m_hWaveIn, m_nDeviceId, &m_wfx, m_pWindow, 0, CALLBACK_WINDOW);
  if (mr != MMSYSERR_NOERROR) {
    m_hWaveIn = nullptr;
    ReportError(mr, "waveInOpen()");
    FreeBuffers();
    return FALSE;
  }
  // 7. The whole ring, in order; a buffer that cannot be queued is left out.
  m_nOutstanding = 0;
  for (int i = 0; i < m_wBufferCount; ++i) AddInputBuffer(i);
  // 8. A device that does not start gives its buffers back and closes at
  //    once, so the ring is free again and the status stays ready.
  mr = waveInStart(m_hWaveIn);
  if (mr != MMSYSERR_NOERROR) {
    ReportError(mr, "waveInStart() failed");
    waveInReset(m_hWaveIn);
    waveInClose(m_hWaveIn);
    m_hWaveIn = nullptr;
    m_nOutstanding = 0;
    return FALSE;
  }
  // 9.
  m_nStatus = StatusRecording;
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
  // 1. (The device is closed here: an output left open from before a
  //    recording does not keep the old ring.)
  ReleaseRing();
  // 2. Faster or wider formats get more buffers: 7 for mono 16-bit 44.1 kHz.
  m_wBufferCount = WORD(m_wfx.nSamplesPerSec / 11025 + m_wfx.wBitsPerSample / 8 + m_wfx.nChannels);
  // 3. All zero-filled; running out of memory throws std::bad_alloc.
  m_ppBuffers = new uint8_t*[m_wBufferCount]();
  m_pLeft = new uint8_t[m_dwBufferBytes]();
  m_pRight = new uint8_t[m_dwBufferBytes]();
  m_ppHeaders = new WAVEHDR*[m_wBufferCount]();
  for (int i = 0; i < m_wBufferCount; ++i) {
    m_ppBuffers[i] = new uint8_t[m_dwBufferBytes]();
    m_ppHeaders[i] = new WAVEHDR();
  }
}

void CWaveRecorder::FreeBuffers() {
  for (const OutputSlot& s : m_slot)
    if (s.m_hWav || s.m_fpMp3) return;
  ReleaseRing();
}

void CWaveRecorder::ReleaseRing() {
  if (m_ppBuffers)
    for (int i = 0; i < m_wBufferCount; ++i) delete[] m_ppBuffers[i];
  if (m_ppHeaders)
    for (int i = 0; i < m_wBufferCount; ++i) delete m_ppHeaders[i];
  delete[] m_ppBuffers;
  delete[] m_ppHeaders;
  delete[] m_pLeft;
  delete[] m_pRight;
  m_ppBuffers = nullptr;
  m_ppHeaders = nullptr;
  m_pLeft = m_pRight = nullptr;
}

BOOL CWaveRecorder::AddInputBuffer(int i) {
  WAVEHDR* h = m_ppHeaders[i];
  std::memset(h, 0, sizeof *h);
  h->lpData = reinterpret_cast<char*>(m_ppBuffers[i]);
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
  return TRUE;
}

BOOL CWaveRecorder::OpenOutput(int slot, const CString& fileName) {
  BusyScope busy(*this);
  if (slot < 0 || slot > 1) return FALSE;
  // 1. The file's own name in lower case; its folder stays as it is.
  const int cut = int(fileName.lastIndexOf('/')) + 1;
  const CString name = fileName.left(cut) + fileName.mid(cut).toLower();
  // 2. MP3.
  if (name.endsWith(QStringLiteral(".mp3"))) {
    if (m_wfx.wBitsPerSample == 8) {
      Message(QStringLiteral("Cannot record 8 bits mp3"));
      return FALSE;
    }
    return LoadEncoder() && OpenMp3Output(name, slot);
  }
  // 3. Any other name: WAV.
  return OpenWavOutput(name, slot);
}

bool CWaveRecorder::PreTranslateMessage(QEvent* event) {
  if (event->type() != WaveInEvent::Type()) return false;
  auto* e = static_cast<WaveInEvent*>(event);
  const Notification n{e->message(), e->handle(), e->header()};
  if (m_nBusy > 0 && !m_bDirect) {
    m_deferred.push_back(n);
    return true;
  }
  BusyScope busy(*this);
  OnNotification(n);
  return true;
}

void CWaveRecorder::OnNotification(const Notification& n) {
  if (n.message < MM_WOM_OPEN || n.message > MM_MOM_DONE) return;
  if (n.message == MM_WIM_DATA) {
    // Only the open device's blocks: a block of a device closed since
    // (its header already given back) is not looked at.
    if (n.handle && n.handle == m_hWaveIn) OnBlockRecorded(n.header);
  } else if (n.message == MM_WIM_CLOSE) {
    if (n.handle == m_hClosedDevice) {
      m_hClosedDevice = nullptr;
      m_nStatus = StatusReady;
      m_nOutstanding = 0;
    }
  }
  if (m_pfnNotify) m_pfnNotify(n.message, m_pNotifyData);
}

CWaveRecorder::BusyScope::~BusyScope() {
  if (--m_r.m_nBusy == 0) m_r.RunDeferred();
}

void CWaveRecorder::RunDeferred() {
  if (m_bRunningDeferred) return;
  m_bRunningDeferred = true;
  while (!m_deferred.empty() || m_bTimerDue) {
    ++m_nBusy;
    if (!m_deferred.empty()) {
      const Notification n = m_deferred.front();
      m_deferred.pop_front();
      OnNotification(n);
    } else {
      m_bTimerDue = false;
      OnGuardTimer();
    }
    --m_nBusy;
  }
  m_bRunningDeferred = false;
}

void CWaveRecorder::OnBlockRecorded(WAVEHDR* header) {
  // 1. A buffer that cannot be unprepared leaves the ring.
  MMRESULT mr = waveInUnprepareHeader(m_hWaveIn, header, sizeof *header);
  if (mr != MMSYSERR_NOERROR) {
    m_nOutstanding -= 1;
    ReportError(mr, "waveInUnprepareHeader() failed");
    return;
  }
  const uint8_t* data = reinterpret_cast<const uint8_t*>(header->lpData);
  const DWORD bytes = std::min(header->dwBytesRecorded, m_dwBufferBytes);
  const bool recording = m_nStatus == StatusRecording;
  // 3. The channels.
  const DWORD channelBytes = SplitChannels(m_wfx.wBitsPerSample, data, bytes);
  // 4. What each slot receives.
  const uint8_t* slotData[2] = {data, data};
  DWORD slotBytes[2] = {bytes, bytes};
  if (m_nChannelMode == 2) {
    slotData[0] = m_pLeft;
    slotData[1] = m_pRight;
    slotBytes[0] = slotBytes[1] = channelBytes;
  }
  // 5. WAV writers, slot 0 first. A short write stops the recording; this
  //    buffer leaves the ring, and that writer is not written again.
  for (int slot = 0; slot < 2; ++slot) {
    OutputSlot& s = m_slot[slot];
    if (!s.m_hWav || s.m_bWavFailed || slotBytes[slot] == 0) continue;
    if (WriteWav(slot, slotData[slot], slotBytes[slot]) < slotBytes[slot]) {
      s.m_bWavFailed = true;
      if (recording) {
        StopRecording();
        m_nOutstanding -= 1;
        Message(QStringLiteral("Write file failed"));
        return;
      }
      Message(QStringLiteral("Write file failed"));
    }
  }
  // 6. MP3 writers, slot 0 first.
  if (m_hLame) {
    for (int slot = 0; slot < 2; ++slot)
      if (m_slot[slot].m_fpMp3 && slotBytes[slot] > 0)
        StageAndEncode(slot, slotData[slot], slotBytes[slot]);
  }
  // 2. While stopping, the block was recorded before the stop and is kept
  //    (written above), but the buffer is not queued again; the last one to
  //    come back closes the device.
  if (!recording) {
    if (m_nOutstanding == 1 && !m_bClosing)
      CloseCapture();
    else
      m_nOutstanding -= 1;
    return;
  }
  // 7. The same buffer back into the ring.
  mr = waveInPrepareHeader(m_hWaveIn, header, sizeof *header);
  if (mr != MMSYSERR_NOERROR) {
    m_nOutstanding -= 1;
    ReportError(mr, "waveInPrepareHeader() failed");
    return;
  }
  mr = waveInAddBuffer(m_hWaveIn, header, sizeof *header);
  if (mr != MMSYSERR_NOERROR) {
    m_nOutstanding -= 1;
    ReportError(mr, "waveInAddBuffer() failed");
    return;
  }
  // 8.
  DrawWave(int(channelBytes));
}

DWORD CWaveRecorder::SplitChannels(WORD bitsPerSample, const uint8_t* data, DWORD bytes) {
  if (m_wfx.nChannels == 1) {
    std::memcpy(m_pLeft, data, bytes);
    std::memcpy(m_pRight, data, bytes);
    return bytes;
  }
  const DWORD sample = bitsPerSample / 8, frame = 2 * sample;
  DWORD out = 0;
  for (DWORD at = 0; at + frame <= bytes; at += frame, out += sample) {
    std::memcpy(m_pLeft + out, data + at, sample);
    std::memcpy(m_pRight + out, data + at + sample, sample);
  }
  return out;
}

void CWaveRecorder::StopRecording() {
  BusyScope busy(*this);
  if (m_nStatus != StatusRecording) return;
  m_nGuardTimer = m_pWindow ? m_pWindow->startTimer(kStopGuardMs) : 0;
  OnEraseBkgnd();
  m_nStatus = StatusStopping;
  // The capture ends here: every queued buffer comes back now with what it
  // holds, recorded before the stop.
  waveInReset(m_hWaveIn);
}

void CWaveRecorder::OnTimer(int id) {
  if (id != kStopGuardTimer) return;
  if (m_nBusy > 0) {
    m_bTimerDue = true;
    return;
  }
  BusyScope busy(*this);
  OnGuardTimer();
}

void CWaveRecorder::OnGuardTimer() {
  if (m_pWindow && m_nGuardTimer) m_pWindow->killTimer(m_nGuardTimer);
  m_nGuardTimer = 0;
  CloseCapture();
}

void CWaveRecorder::CloseCapture() {
  if (!m_hWaveIn || (m_nStatus != StatusRecording && m_nStatus != StatusStopping)) return;
  // The guard's work is done once the capture closes; a tick left over must
  // not close the next recording.
  if (m_pWindow && m_nGuardTimer) m_pWindow->killTimer(m_nGuardTimer);
  m_nGuardTimer = 0;
  m_bTimerDue = false;
  m_nStatus = StatusStopping;
  m_bClosing = true;
  // 1.
  MMRESULT mr = waveInReset(m_hWaveIn);
  if (mr != MMSYSERR_NOERROR) ReportError(mr, "waveInReset() failed");
  // 2.
  QThread::msleep(10);
  // The blocks the device gave back go into the files before they close:
  // those that waited for the recorder, then those the reset posted.
  while (!m_deferred.empty()) {
    const Notification n = m_deferred.front();
    m_deferred.pop_front();
    OnNotification(n);
  }
  m_bDirect = true;
  if (m_pWindow) QCoreApplication::sendPostedEvents(m_pWindow, WaveInEvent::Type());
  m_bDirect = false;
  // 3.
  for (int slot = 0; slot < 2; ++slot) {
    CloseOutput(slot, QStringLiteral("mp3"));
    CloseOutput(slot, QStringLiteral("wav"));
  }
  // 4.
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
  // 5.
  UnloadEncoder();
  m_bClosing = false;
}

void CWaveRecorder::CloseOutput(int slot, const CString& kind) {
  const CString k = kind.toLower();
  if (k == QStringLiteral("wav")) {
    CloseWavOutput(slot);
  } else if (k == QStringLiteral("mp3")) {
    if (m_hLame) FinishMp3Output(slot);
  }
}

void CWaveRecorder::CloseAll() {
  BusyScope busy(*this);
  if (m_hWaveIn) CloseCapture();
  FreeBuffers();
}

void CWaveRecorder::OnWindowGone() {
  // The device posts to the window: it closes before the window goes.
  CloseAll();
  m_pWindow = nullptr;
  m_nGuardTimer = 0;
}
