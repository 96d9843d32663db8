// Announcements: a text spoken with espeak-ng's Mandarin voice, its
// placeholders {日期} {星期} {时间} filled from one reading of the clock as
// the desktop remote's local speech fills them. Synthesis runs on a worker
// thread (a long text takes a while even at many times real time); the
// speech comes back to the main loop as a WAV file to play.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace cuebell {

// The text (UTF-8) with its placeholders filled: {日期} "2026年12月18日",
// {星期} "星期五", {时间} "8点05分" as "8点零5分".
std::string ExpandPlaceholders(std::string text, const std::tm& now);

class CAnnouncer {
 public:
  // `ready` gets each announcement's WAV file, in the order the texts came
  // (the caller plays it and deletes it), or an empty path and why there is
  // none. `folder` holds the WAV files.
  CAnnouncer(std::string folder,
             std::function<void(const std::string& wavPath, const std::string& error)> ready);
  ~CAnnouncer();
  CAnnouncer(const CAnnouncer&) = delete;
  CAnnouncer& operator=(const CAnnouncer&) = delete;

  // Queues a text (UTF-8, placeholders already filled). False (and nothing
  // queued) when too many wait already, counting the texts here and
  // `alsoWaiting` more, the speech made and not yet spoken: a remote that
  // sends text after text cannot hold a bell back for longer than the few
  // announcements allowed to wait. `why` says so.
  bool Say(std::string utf8, size_t alsoWaiting, std::string& why);
  // Forgets the texts queued and the speech being made: none of them comes
  // to `ready`. Returns how many there were.
  size_t Drop();
  // Texts queued or being made into speech.
  size_t Waiting() const { return m_queue.size() + (m_running ? 1 : 0); }

 private:
  static void Work(GTask* task, gpointer source, gpointer data, GCancellable* cancel);
  static void Done(GObject* source, GAsyncResult* result, gpointer self);
  void StartNext();

  std::string m_folder;
  std::function<void(const std::string&, const std::string&)> m_ready;
  std::deque<std::string> m_queue;
  bool m_running = false;
  // Set when the speech being made is no longer wanted (its worker stops).
  std::shared_ptr<std::atomic<bool>> m_dropRunning;
  GCancellable* m_cancel = nullptr;
};

}  // namespace cuebell
