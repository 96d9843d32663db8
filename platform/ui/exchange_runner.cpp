#include "platform/ui/exchange_runner.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/ui/dialog.h"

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

CExchangeRunner::CExchangeRunner() : m_shared(std::make_unique<Shared>()) {}

CExchangeRunner::~CExchangeRunner() {
  if (!m_worker.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->stop = true;
  }
  m_shared->changed.notify_all();
  m_worker.join();
}

bool CExchangeRunner::Run(const std::function<void()>& call) {
  if (m_running) return false;
  m_running = true;
  ++m_runCount;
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
  // wait in the window system's queue until a loop without this flag runs.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  // The loop also ends when the application is told to quit; the call is
  // bounded by the link's limits, so waiting for it here ends too.
  {
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->changed.wait(lock, [shared] { return shared->callEnded; });
    shared->context = nullptr;
  }
  shared->Drain();

  m_running = false;
  // The input held back during the exchange is queued in the window system;
  // make sure the loop that runs the dialog looks at it once this handler
  // has returned, instead of sleeping until the next event comes.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
    dispatcher->wakeUp();
  return true;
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
