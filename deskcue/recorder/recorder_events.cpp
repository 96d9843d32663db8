// CWaveRecorder's events: the device's notifications, its two timers (the
// stop guard, the watch for a silent device) and its message boxes, each
// handled once the recorder's work at hand is done.
#include <QCoreApplication>

#include "deskcue/recorder/wave_recorder.h"
#include "platform/ui/message_box.h"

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

void CWaveRecorder::StartWindowTimer(int* id, int ms) {
  KillWindowTimer(id);
  *id = m_pWindow ? m_pWindow->StartTimer(ms) : 0;
}

void CWaveRecorder::KillWindowTimer(int* id) {
  if (m_pWindow && *id) m_pWindow->KillTimer(*id);
  *id = 0;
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

void CWaveRecorder::OnWindowGone() {
  // The device posts to the window: it closes before the window goes.
  CloseAll();
  m_nGuardTimer = 0;
  m_nWatchTimer = 0;
}
