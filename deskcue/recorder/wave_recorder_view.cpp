// CWaveRecorder's window: made over its place in the owner's dialog, the
// display drawn on it after every block, and the level meter beside it.
#include <QApplication>

#include "deskcue/recorder/wave_recorder.h"

BOOL CWaveRecorder::CreateDisplay(CWnd* parent, const QRect* rect) {
  // The window is a child of the parent (without one: a window of its own,
  // hidden). Widgets need the application's GUI.
  QWidget* parentWidget = parent ? parent->widget() : nullptr;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || (parent && !parentWidget)) {
    Message(QStringLiteral("Create window failed"));
    return FALSE;
  }
  m_pWindow = new CRecorderWindow(*this, m_display, parentWidget);
  m_pWindow->setGeometry(rect ? *rect : QRect(0, 0, 0, 0));
  Attach(m_pWindow);
  // A window without a place stays hidden.
  if (rect) m_pWindow->show();
  // The client rectangle is taken once: the window never follows a resize.
  m_display.Place(QRect(0, 0, m_pWindow->width(), m_pWindow->height()),
                  CRecorderDisplay::LabelFont(parentWidget));
  OnEraseBkgnd();
  return TRUE;
}

void CWaveRecorder::OnEraseBkgnd() {
  if (m_display.Face().isNull()) return;
  m_display.Erase();
  if (m_pWindow) m_pWindow->update();
}

void CWaveRecorder::DrawWave(int channelBytes) {
  // In mode 2 a half shows its channel only while its slot writes a file.
  bool upper = true, lower = true;
  if (m_nStatus == StatusRecording && m_nChannelMode == 2) {
    upper = SlotWrites(0);
    lower = SlotWrites(1);
  }
  // Drawn on the window's face, shown at its next paint.
  m_level.SetBlock(m_display.DrawWave(m_wfx.wBitsPerSample, m_pLeft.data(), m_pRight.data(),
                                      channelBytes, upper, lower));
  if (m_display.Face().isNull()) return;
  if (m_pWindow) m_pWindow->update();
  UpdateMeter();
}

void CWaveRecorder::UpdateMeter() {
  m_level.Update(m_nStatus == StatusRecording, m_wfx.nAvgBytesPerSec);
}

BOOL CWaveRecorder::PlaceMeter(const QRect& rect) {
  // Beside the display, in the same parent; a display without a place
  // shows no level either.
  QWidget* parent = m_pWindow ? m_pWindow->parentWidget() : nullptr;
  if (!parent || !m_pWindow->isVisibleTo(parent) || rect.isEmpty()) return FALSE;
  m_level.PlaceMeter(parent, rect);
  UpdateMeter();
  return TRUE;
}
