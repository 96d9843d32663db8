// The default GLib main loop on a thread of its own, for tests that drive
// the server's main-loop objects: whatever touches them runs on that thread
// through Run().
#pragma once

#include <glib.h>

#include <functional>
#include <future>
#include <thread>

namespace cuebell_test {

class LoopThread {
 public:
  LoopThread() : m_loop(g_main_loop_new(nullptr, FALSE)) {
    m_thread = std::thread([this] { g_main_loop_run(m_loop); });
  }
  ~LoopThread() {
    Run([this] { g_main_loop_quit(m_loop); });
    m_thread.join();
    g_main_loop_unref(m_loop);
  }
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  // Runs `f` on the loop's thread and waits for it.
  void Run(const std::function<void()>& f) {
    struct Call {
      const std::function<void()>* f;
      std::promise<void> done;
    } call{&f, {}};
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Call*>(data);
          (*c->f)();
          c->done.set_value();
          return G_SOURCE_REMOVE;
        },
        &call);
    call.done.get_future().wait();
  }

 private:
  GMainLoop* m_loop;
  std::thread m_thread;
};

}  // namespace cuebell_test
