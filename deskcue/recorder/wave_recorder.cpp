// CWaveRecorder's capture core: the device, the ring of buffers, the route
// of each recorded block to the output slots, and the stop rules.
#include "deskcue/recorder/wave_recorder.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cstring>

#include "deskcue/recorder/recorder_meter.h"
#include "deskcue/recorder/recorder_window.h"
#include "platform/ui/message_box.h"

CWaveRecorder::CWaveRecorder() : m_makeFile(&OutputFile::Create) {
  ResetOutputSlots();
  SetBackColor(qRgb(0, 0, 0));
}

CWaveRecorder::~CWaveRecorder() {
  m_onStopped = nullptr;  // the owner is going too
  // A recording still running is finished here, so its files are complete.
  CloseAll();
  // The windows go with the recorder; the display's going finds nothing
  // left to close.
  delete m_pMeter.data();
  delete m_pWindow.data();
}

void CWaveRecorder::Message(const QString& text) {
  // A box runs an event loop: shown in the middle of the recorder's work it
  // would hold every block that comes meanwhile, and the device would run
  // out of buffers. It waits for the work's end instead.
  m_pendingMessages.push_back(text);
  if (m_nBusy == 0) AfterWork();
}

void CWaveRecorder::AfterWork() {
  if (m_bStoppedByItself) {
    m_bStoppedByItself = false;
    // The owner's stop handling may call StopRecording: that is no new work
    // to finish here.
    ++m_nBusy;
    if (m_onStopped) m_onStopped();
    --m_nBusy;
  }
  // One box at a time, in order: one that is due while another is up
  // follows it.
  if (m_bShowingMessages) return;
  m_bShowingMessages = true;
  while (!m_pendingMessages.empty()) {
    const QString text = m_pendingMessages.front();
    m_pendingMessages.pop_front();
    ShowMessageBox(m_pWindow ? m_pWindow->window() : nullptr, text, {}, MB_OK);
  }
  m_bShowingMessages = false;
}

void CWaveRecorder::StopByItself() {
  if (m_nStatus != StatusRecording) return;
  StopRecording();
  m_bStoppedByItself = true;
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
    CreatePens();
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
  m_qwRecordedBytes = 0;
  m_qwLastClipAt.reset();
  m_nBlockPeak = 0;
  m_bBlockClip = false;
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

BOOL CWaveRecorder::OpenOutput(int slot, const CString& fileName) {
  BusyScope busy(*this);
  if (slot < 0 || slot > 1) return FALSE;
  // Only a running capture gets files: after a failed start (already told)
  // an earlier recording of that name stays as it was.
  if (m_nStatus != StatusRecording) return FALSE;
  // The file's own name in lower case; its folder stays as it is.
  const int cut = int(fileName.lastIndexOf('/')) + 1;
  const CString name = fileName.left(cut) + fileName.mid(cut).toLower();
  if (name.endsWith(QStringLiteral(".mp3"))) {
    if (m_wfx.wBitsPerSample == 8) {
      Message(QStringLiteral("Cannot record 8 bits mp3"));
      return FALSE;
    }
    return LoadEncoder() && OpenMp3Output(name, slot);
  }
  return OpenWavOutput(name, slot);
}

bool CWaveRecorder::PreTranslateMessage(QEvent* event) {
  if (event->type() != WaveInEvent::Type()) return false;
  auto* e = static_cast<WaveInEvent*>(event);
  const Notification n{e->message(), e->handle(), e->header()};
  // The device is alive when a block arrives, however long the recorder
  // then takes to get to it.
  if (n.message == MM_WIM_DATA && n.handle && n.handle == m_hWaveIn) {
    m_lastBlock.start();
    if (m_nInDevice > 0) --m_nInDevice;
  }
  if (m_nBusy > 0) {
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
  if (--m_r.m_nBusy > 0) return;
  m_r.RunDeferred();
  m_r.AfterWork();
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
  // Modes 0 and 1 give every slot the whole block; mode 2 one channel each.
  const uint8_t* slotData[2] = {data, data};
  DWORD slotBytes[2] = {bytes, bytes};
  if (m_nChannelMode == 2) {
    slotData[0] = m_pLeft.data();
    slotData[1] = m_pRight.data();
    slotBytes[0] = slotBytes[1] = channelBytes;
  }
  // Every output still writing gets the block, slot 0 first, WAV before MP3,
  // whatever happened to another output.
  bool wavFailed = false;
  for (int slot = 0; slot < 2; ++slot)
    if (m_slot[slot].m_hWav && slotBytes[slot] > 0 &&
        !WriteWav(slot, slotData[slot], slotBytes[slot]))
      wavFailed = true;
  m_qwRecordedBytes += bytes;
  if (m_hLame) {
    for (int slot = 0; slot < 2; ++slot)
      if (m_slot[slot].m_fpMp3 && slotBytes[slot] > 0)
        StageAndEncode(slot, slotData[slot], slotBytes[slot]);
  }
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
  GaveRoom();
  DrawWave(int(channelBytes));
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

void CWaveRecorder::StartWindowTimer(int* id, int ms) {
  KillWindowTimer(id);
  *id = m_pWindow ? m_pWindow->startTimer(ms) : 0;
}

void CWaveRecorder::KillWindowTimer(int* id) {
  if (m_pWindow && *id) m_pWindow->killTimer(*id);
  *id = 0;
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

void CWaveRecorder::OnTimer(int timerId) {
  if (timerId == m_nWatchTimer) {
    // Looked at again on the next tick when the recorder is at work.
    if (m_nBusy == 0) {
      BusyScope busy(*this);
      OnWatchTimer();
    }
    return;
  }
  if (timerId != m_nGuardTimer) return;
  if (m_nBusy > 0) {
    m_bTimerDue = true;
    return;
  }
  BusyScope busy(*this);
  OnGuardTimer();
}

void CWaveRecorder::OnGuardTimer() {
  KillWindowTimer(&m_nGuardTimer);
  CloseCapture();
}

void CWaveRecorder::GaveRoom() {
  // A device with no buffer cannot deliver: its silence is counted from
  // when it has one again, not from its last block.
  if (m_nInDevice++ == 0) m_lastBlock.start();
}

void CWaveRecorder::OnWatchTimer() {
  if (m_nStatus != StatusRecording) return;
  // Blocks the device delivered while the interface thread was held up are
  // seen before its silence is judged.
  if (m_pWindow) QCoreApplication::sendPostedEvents(m_pWindow, WaveInEvent::Type());
  if (m_lastBlock.elapsed() < m_limits.silentDeviceMs) return;
  // As a press on stop would: what was captured is kept and the files finish.
  StopByItself();
  Message(QStringLiteral("录音设备已有 %1 秒没有送来声音，录音已停止。")
              .arg(m_limits.silentDeviceMs / 1000.0, 0, 'g', 3));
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
  for (int slot = 0; slot < 2; ++slot) {
    FinishMp3Output(slot);
    CloseWavOutput(slot);
  }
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

void CWaveRecorder::OnWindowGone() {
  // The device posts to the window: it closes before the window goes.
  CloseAll();
  m_nGuardTimer = 0;
  m_nWatchTimer = 0;
}
