/*
 * Routes events by a list of running timer ids: a tick whose id is listed goes to the owner's
 * OnTimer, everything else is offered to the owner first and reaches QWidget only if declined.
 * Painting just copies the face the display has already drawn.
 */
#include "deskcue/recorder/recorder_window.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>

#include "deskcue/recorder/recorder_display.h"

CRecorderWindow::CRecorderWindow(Owner& owner, const CRecorderDisplay& display, QWidget* parent)
    : QWidget(parent), m_owner(owner), m_display(display) {
  setObjectName(QStringLiteral("recorderDisplay"));
  setCursor(Qt::ArrowCursor);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

// Runs while m_timers still exists, so the owner can still call KillTimer from OnWindowGone.
CRecorderWindow::~CRecorderWindow() { m_owner.OnWindowGone(); }

int CRecorderWindow::StartTimer(int ms) {
  const int id = startTimer(ms);
  if (id) m_timers.push_back(id);
  return id;
}

void CRecorderWindow::KillTimer(int timerId) {
  const auto it = std::find(m_timers.begin(), m_timers.end(), timerId);
  // An unlisted id, 0 included, is ignored, so killing a timer twice is harmless.
  if (it == m_timers.end()) return;
  m_timers.erase(it);
  killTimer(timerId);
}

bool CRecorderWindow::event(QEvent* event) {
  if (event->type() == QEvent::Timer) {
    const int id = static_cast<QTimerEvent*>(event)->timerId();
    if (std::find(m_timers.begin(), m_timers.end(), id) != m_timers.end()) {
      m_owner.OnTimer(id);
      return true;
    }
  }
  if (m_owner.PreTranslateMessage(event)) return true;
  return QWidget::event(event);
}

// With WA_OpaquePaintEvent Qt clears nothing beforehand, so the exposed rectangle must be filled
// even while there is no face.
void CRecorderWindow::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QImage& face = m_display.Face();
  if (face.isNull())
    p.fillRect(event->rect(), Qt::black);
  else
    p.drawImage(event->rect(), face, event->rect());
}
