// A window of the program that another program destroys (a window
// manager's kill of the window, `xdotool windowclose`) gets no close
// request from the window system, only its destruction: without this the
// program would run on without a window, its connection open. The
// destruction is taken as a close request, so a dialog ends the way its
// close box ends it (the main dialogs leave the server first).
#include "platform/ui/internal/destroyed_window.h"

#include <qpa/qwindowsysteminterface.h>
#include <xcb/xproto.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>

namespace cuekit {
namespace {

class DestroyedWindowWatch : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    for (QWindow* window : QGuiApplication::allWindows()) {
      // The program's own destruction of a window comes after it hid it.
      if (window->isVisible() && window->handle() && window->winId() == destroyed->window)
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window);
    }
    return false;
  }
};

}  // namespace

void WatchForDestroyedWindows() {
  static DestroyedWindowWatch watch;
  static bool installed = false;
  if (installed || !QCoreApplication::instance()) return;
  QCoreApplication::instance()->installNativeEventFilter(&watch);
  installed = true;
}

}  // namespace cuekit
