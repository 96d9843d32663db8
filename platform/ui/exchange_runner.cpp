#include "platform/ui/exchange_runner.h"

#include <qpa/qwindowsysteminterface.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/ui/dialog.h"
#include "platform/ui/internal/kit_widgets.h"

// What the worker and the interface thread share.
struct CExchangeRunner::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  // The hand-over: the call to run, whether it has ended, and what the
  // worker posts to the interface thread when it has.
  const std::function<void()>* call = nullptr;
  std::function<void()> ended;
  bool callEnded = false;
  bool stop = false;
  // What the call posted and not yet run.
  std::deque<std::function<void()>> posted;
  bool drainPending = false;   // a drain request is on its way to the interface thread
  QObject* context = nullptr;  // lives on the interface thread while Run waits

  // Interface thread: runs what the call posted, in order, one at a time
  // (a posted function may itself run a loop; it never sees the lock held).
  void Drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (posted.empty()) {
          drainPending = false;
          return;
        }
        fn = std::move(posted.front());
        posted.pop_front();
      }
      if (fn) fn();
    }
  }

  // The worker: one thread for the runner's life, so an exchange does not
  // pay for starting one.
  void Work();
};

namespace {
// The runner whose call runs on this thread, if any.
thread_local const void* t_runningCallOf = nullptr;
}  // namespace

void CExchangeRunner::Shared::Work() {
  t_runningCallOf = this;
  for (;;) {
    const std::function<void()>* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [this] { return stop || call; });
      if (stop) return;
      job = call;
      call = nullptr;
    }
    if (*job) (*job)();
    // Queued after every drain request the call made, so the posted
    // functions have run when the loop ends; only then is the end told
    // (the context lives until Run has seen it).
    QMetaObject::invokeMethod(context, ended, Qt::QueuedConnection);
    {
      std::lock_guard<std::mutex> lock(mutex);
      callEnded = true;
    }
    changed.notify_all();
  }
}

// The input held back while an exchange runs. It is taken where the window
// system hands it to a window, before any control sees it, and handed on
// later by the same way, so a key is then tried as a shortcut and a click
// goes to the control under the pointer, as if it came only then.
struct CExchangeRunner::Held : public QObject {
  struct Event {
    QPointer<QWindow> window;
    std::unique_ptr<QEvent> event;
    cuekit::ListAim aim;  // a press in a list: the entry under the pointer then
    // A press that made a double-click when it came, and that double-click.
    std::unique_ptr<QEvent> doubleClick;
  };
  std::deque<Event> events;
  bool replaying = false;
  // While an exchange runs: the level of its loop (input that comes to a
  // loop of its own, a message box's, is not held) and the handler of a
  // close request, if any.
  int loopLevel = -1;
  const std::function<void()>* onCloseRequest = nullptr;
  // While an exchange that gives way to the user runs: what the first
  // input does (it is then held like any other).
  std::function<void()> giveWay;
  bool escapeTaken = false;  // an Esc press went to onCloseRequest: its release too
  // A press makes a double-click by its time after the press before it. A
  // press handed on late is timed anew from this clock (the latest press
  // time seen), so that it makes a double-click exactly when it made one as
  // it came: one made right after the press before it, the others well after.
  ulong pressClock = 0;
  // While a held press is handed on: whether a double-click was made again.
  bool replayingPress = false;
  bool sawDouble = false;

  static bool IsInput(QEvent::Type type) {
    switch (type) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::Close:
      case QEvent::ShortcutOverride:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::TabletMove:
        return true;
      default:
        return false;
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (replayingPress && watched->isWindowType() && event->type() == QEvent::MouseButtonDblClick) {
      sawDouble = true;
      return false;
    }
    if (loopLevel < 0 || !watched->isWindowType() || !event->spontaneous() ||
        !IsInput(event->type()))
      return false;
    if (QThread::currentThread()->loopLevel() != loopLevel) return false;
    auto* window = static_cast<QWindow*>(watched);
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride) {
      // No shortcut now: the key comes on as a key press and is held; it is
      // tried as a shortcut when it is handed on.
      event->accept();
      return true;
    }
    if (giveWay) {
      // A pointer merely passing over the window asks for nothing.
      if (type == QEvent::MouseMove && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
        return false;
      std::function<void()> yield = std::move(giveWay);
      giveWay = nullptr;
      yield();
    }
    if (onCloseRequest && *onCloseRequest) {
      const bool escape = (type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
                          static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
                          static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier;
      if (type == QEvent::Close || (escape && type == QEvent::KeyPress)) {
        escapeTaken = escape;
        (*onCloseRequest)();
        return true;
      }
      if (escape && escapeTaken) return true;
    }
    Event held{window, std::unique_ptr<QEvent>(event->clone()), {}};
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      held.aim = cuekit::AimAt(window, mouse->scenePosition());
      pressClock = std::max<ulong>(pressClock, static_cast<ulong>(mouse->timestamp()));
    }
    if (type == QEvent::MouseButtonDblClick) {
      // Goes with the press that made it (the one held last).
      for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->window == window && it->event->type() == QEvent::MouseButtonPress) {
          it->aim = held.aim;
          it->doubleClick = std::move(held.event);
          break;
        }
      }
      return true;
    }
    events.push_back(std::move(held));
    return true;
  }

  // Hands one held event on the way the window system does.
  void Deliver(Event& held) {
    QWindow* window = held.window;
    if (!window || !window->isVisible()) return;  // a window gone meanwhile takes nothing
    using Sync = QWindowSystemInterface::SynchronousDelivery;
    QEvent* event = held.event.get();
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        QWindowSystemInterface::handleKeyEvent<Sync>(
            window, key->timestamp(), key->type(), key->key(), key->modifiers(), key->text(),
            key->isAutoRepeat(), static_cast<ushort>(key->count()));
        return;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool press = event->type() == QEvent::MouseButtonPress;
        QPointer<QWindow> alive = window;
        ulong time = static_cast<ulong>(mouse->timestamp());
        if (press) {
          const ulong interval = static_cast<ulong>(
              std::max(QGuiApplication::styleHints()->mouseDoubleClickInterval(), 0));
          pressClock += held.doubleClick ? 1 : interval + 1;
          time = pressClock;
          replayingPress = true;
          sawDouble = false;
          QCoreApplication::instance()->installEventFilter(this);
          cuekit::SetHeldAim(held.aim.view ? &held.aim : nullptr);
        }
        QWindowSystemInterface::handleMouseEvent<Sync>(
            window, time, mouse->scenePosition(), mouse->globalPosition(), mouse->buttons(),
            mouse->button(), mouse->type(), mouse->modifiers());
        if (press) {
          // Should the window system not see it so (the press moved too far
          // since the one before), the double-click goes as it came.
          if (held.doubleClick && !sawDouble && alive)
            QCoreApplication::sendEvent(alive, held.doubleClick.get());
          cuekit::SetHeldAim(nullptr);
          replayingPress = false;
          if (loopLevel < 0) QCoreApplication::instance()->removeEventFilter(this);
        }
        return;
      }
      case QEvent::Close:
        QWindowSystemInterface::handleCloseEvent<Sync>(window);
        return;
      default:
        // The wheel, touch and tablet input: to the window as it came.
        QCoreApplication::sendEvent(window, event);
        return;
    }
  }
};

CExchangeRunner::CExchangeRunner()
    : m_shared(std::make_unique<Shared>()), m_held(std::make_unique<Held>()) {}

CExchangeRunner::~CExchangeRunner() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(m_held.get());
  if (!m_worker.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->stop = true;
  }
  m_shared->changed.notify_all();
  m_worker.join();
}

bool CExchangeRunner::Run(const std::function<void()>& call,
                          const std::function<void()>& onCloseRequest) {
  if (m_running) return false;
  m_running = true;
  CWaitCursor cursor;

  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) {
    // No interface thread to keep alive: the call runs here.
    if (call) call();
    m_running = false;
    return true;
  }

  QEventLoop loop;
  QObject context;  // receives the drain requests and the end; its posted events go with it
  Shared* shared = m_shared.get();
  if (!m_worker.joinable()) m_worker = std::thread([shared] { shared->Work(); });
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->context = &context;
    shared->ended = [loopAlive = QPointer<QEventLoop>(&loop)] {
      if (loopAlive) loopAlive->quit();
    };
    shared->callEnded = false;
    shared->call = &call;
  }
  shared->changed.notify_all();
  // Paint, timers and posted events go on; keys, mouse and the close box
  // are held until the handler has returned.
  Held* held = m_held.get();
  held->loopLevel = QThread::currentThread()->loopLevel() + 1;
  held->onCloseRequest = &onCloseRequest;
  held->escapeTaken = false;
  app->installEventFilter(held);
  loop.exec();
  app->removeEventFilter(held);
  held->loopLevel = -1;
  held->onCloseRequest = nullptr;
  // The loop also ends when the application is told to quit; the call is
  // bounded by the link's limits, so waiting for it here ends too.
  {
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->changed.wait(lock, [shared] { return shared->callEnded; });
    shared->context = nullptr;
  }
  shared->Drain();

  m_running = false;
  // The input held back during the exchange is handed on once this handler
  // has returned, by the loop that called it.
  if (!held->events.empty())
    QMetaObject::invokeMethod(
        held, [this] { Replay(); }, Qt::QueuedConnection);
  return true;
}

namespace {
// What a call that may be given way to shares with the interface thread.
struct GivingWay {
  std::mutex mutex;
  bool ended = false;          // the call has ended
  bool gaveWay = false;        // the interface thread has stopped waiting for it
  QObject* context = nullptr;  // receives the end while the interface thread waits
};
}  // namespace

CExchangeRunner::Ending CExchangeRunner::RunGivingWay(std::function<void()> call,
                                                      std::function<void()> afterGivenWay) {
  if (m_running) return Ending::Busy;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) {
    if (call) call();
    return Ending::Done;
  }
  m_running = true;

  QEventLoop loop;
  QObject context;  // goes before the loop does, and with it anything posted to it
  auto state = std::make_shared<GivingWay>();
  state->context = &context;
  QEventLoop* waiting = &loop;
  // A thread of its own: a call given way to may go on for as long as the
  // link's limits allow, and must not hold up the next exchange meanwhile.
  std::thread([state, waiting, call = std::move(call), after = std::move(afterGivenWay)] {
    if (call) call();
    bool gaveWay = false;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->ended = true;
      gaveWay = state->gaveWay;
      if (!gaveWay)
        QMetaObject::invokeMethod(
            state->context, [waiting] { waiting->quit(); }, Qt::QueuedConnection);
    }
    if (gaveWay && after) after();
  }).detach();

  bool gaveWay = false;
  Held* held = m_held.get();
  held->giveWay = [&] {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->ended) return;  // its end is on the way: the input follows it as usual
    state->gaveWay = gaveWay = true;
    loop.quit();
  };
  held->loopLevel = QThread::currentThread()->loopLevel() + 1;
  held->onCloseRequest = nullptr;
  held->escapeTaken = false;
  app->installEventFilter(held);
  loop.exec();
  app->removeEventFilter(held);
  held->loopLevel = -1;
  held->giveWay = nullptr;
  {
    // The loop also ends when the application is told to quit: the call is
    // then left to end alone as well.
    std::lock_guard<std::mutex> lock(state->mutex);
    if (!state->ended) state->gaveWay = gaveWay = true;
    state->context = nullptr;
  }

  m_running = false;
  if (!held->events.empty())
    QMetaObject::invokeMethod(
        held, [this] { Replay(); }, Qt::QueuedConnection);
  return gaveWay ? Ending::GaveWay : Ending::Done;
}

void CExchangeRunner::Replay() {
  Held* held = m_held.get();
  // One hand-over at a time; an event handed on may run an exchange, which
  // holds what comes meanwhile behind what is still held.
  if (held->replaying || m_running) return;
  held->replaying = true;
  while (!held->events.empty() && !m_running) {
    Held::Event event = std::move(held->events.front());
    held->events.pop_front();
    held->Deliver(event);
  }
  held->replaying = false;
}

void CExchangeRunner::Post(std::function<void()> fn) {
  Shared* shared = m_shared.get();
  if (t_runningCallOf != shared) {
    // On the interface thread (or with no exchange running): at once.
    if (fn) fn();
    return;
  }
  bool request = false;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->posted.push_back(std::move(fn));
    if (!shared->drainPending) {
      shared->drainPending = true;
      request = true;
    }
  }
  if (request) {
    QMetaObject::invokeMethod(
        shared->context, [shared] { shared->Drain(); }, Qt::QueuedConnection);
  }
}
