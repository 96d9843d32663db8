#include "platform/ui/internal/scrolling_face.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

namespace cuekit {

namespace {
// Room kept around a focused control when it is scrolled into view.
constexpr int kFocusMargin = 4;
}  // namespace

ScrollingFace::ScrollingFace(QWidget* window, QSize margin)
    : QScrollArea(window), m_margin(margin) {
  setObjectName(QStringLiteral("dialogScrollArea"));
  setFrameShape(QFrame::NoFrame);
  // The scroll area is no stop of the tab order; the controls are.
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* face = new QWidget;
  face->setObjectName(QStringLiteral("dialogFace"));
  setWidget(face);
  // The window's own background shows through, as it does behind controls
  // that lie on the window itself.
  face->setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setGeometry(window->rect());
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { ShowFocused(now); });
}

void ScrollingFace::AddControl(QWidget* control) {
  control->installEventFilter(this);
  UpdateExtent();
}

void ScrollingFace::FitWindow() {
  if (QWidget* window = parentWidget()) setGeometry(window->rect());
}

bool ScrollingFace::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      if (watched->parent() == face()) UpdateExtent();
      break;
    default:
      break;
  }
  return QScrollArea::eventFilter(watched, event);
}

// The face is at least as large as the rectangle from its corner to the far
// edges of its shown controls, plus the margin; the scroll area widens it to
// the window when the window is larger.
void ScrollingFace::UpdateExtent() {
  QWidget* f = face();
  if (!f) return;
  QRect extent;
  for (QObject* child : f->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && !w->isHidden()) extent = extent.united(w->geometry());
  }
  const QSize size =
      extent.isValid() ? QSize(extent.right() + 1, extent.bottom() + 1) + m_margin : QSize(0, 0);
  if (f->minimumSize() == size) return;
  f->setMinimumSize(size);
  // The scroll bars follow the new extent.
  QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

// A control taking the focus is scrolled into view whole; a widget inside a
// control (a combo box's edit field) brings its control.
void ScrollingFace::ShowFocused(QWidget* focused) {
  QWidget* f = face();
  if (!focused || !f || !f->isAncestorOf(focused)) return;
  QWidget* control = focused;
  while (control->parentWidget() && control->parentWidget() != f) control = control->parentWidget();
  ensureWidgetVisible(control, kFocusMargin, kFocusMargin);
}

}  // namespace cuekit
