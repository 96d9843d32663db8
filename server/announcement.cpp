/*
 * Makes WAV files out of queued texts, one at a time. Say appends to m_queue, StartNext moves the
 * front text into a Job and runs Work on a GTask thread, and Done, back on the loop, passes the
 * path or error to m_ready and starts the next. The queue and m_running belong to the loop's side;
 * the worker reads its own Job and shares just the dropped flag and the cancellable.
 * ExpandPlaceholders is not part of that path: texts reach Say already filled in.
 */
#include "server/announcement.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "link/wire.h"
#include "platform/speech/espeak_engine.h"
#include "server/server_limits.h"

namespace cuebell {

namespace {

constexpr const char* kWeekdayWords[7] = {"日", "一", "二", "三", "四", "五", "六"};

// The search goes on behind the inserted text, so a replacement that contains `what` cannot loop
// for ever.
void ReplaceAll(std::string& text, std::string_view what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// Copies of all the worker needs, so it never reaches into a CAnnouncer that may be destroyed
// meanwhile. The shared pointer keeps the flag alive for both sides.
struct Job {
  std::string text;
  std::string folder;
  std::shared_ptr<std::atomic<bool>> dropped;
};

// The samples as a 16-bit mono WAV file in `folder`; empty when it cannot be
// written.
std::string WriteWav(const std::string& folder, const std::vector<short>& samples, int rate) {
  std::string path = folder + "/.speech-XXXXXX";
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return {};
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  // The RIFF size leaves out its own first 8 bytes: 22050 samples make 44100 data bytes and a RIFF
  // size of 44136. The byte rate is two bytes per sample, mono.
  std::string head = "RIFF" + wire::Le32(36 + data) + "WAVEfmt " + wire::Le32(16) + wire::Le16(1) +
                     wire::Le16(1) + wire::Le32(static_cast<uint32_t>(rate)) +
                     wire::Le32(static_cast<uint32_t>(rate) * 2) + wire::Le16(2) + wire::Le16(16) +
                     "data" + wire::Le32(data);
  std::string body(reinterpret_cast<const char*>(samples.data()), data);  // little-endian host
  bool ok = true;
  for (const std::string* part : {&head, &body}) {
    size_t done = 0;
    // A write may take only part of the bytes, so the loop goes on from `done`. A result of 0
    // counts as failure, or the loop might not end.
    while (ok && done < part->size()) {
      const ssize_t n = write(fd, part->data() + done, part->size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
  }
  // Some write errors show up only at close, so a failure here also discards the file.
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(path.c_str());
    return {};
  }
  return path;
}

}  // namespace

std::string ExpandPlaceholders(std::string text, const std::tm& now) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d年%d月%d日", now.tm_year + 1900, now.tm_mon + 1,
                now.tm_mday);
  ReplaceAll(text, "{日期}", buffer);
  // The double modulo brings a weekday outside 0..6 into the table: -1 becomes 6.
  ReplaceAll(text, "{星期}", std::string("星期") + kWeekdayWords[(now.tm_wday % 7 + 7) % 7]);
  std::snprintf(buffer, sizeof buffer, now.tm_min < 10 ? "%d点零%d分" : "%d点%d分", now.tm_hour,
                now.tm_min);
  ReplaceAll(text, "{时间}", buffer);
  return text;
}

CAnnouncer::CAnnouncer(std::string folder,
                       std::function<void(const std::string&, const std::string&)> ready)
    : m_folder(std::move(folder)), m_ready(std::move(ready)), m_cancel(g_cancellable_new()) {}

// Cancels without waiting for the worker. The task holds its own reference to the cancellable,
// which Done checks before it touches the announcer.
CAnnouncer::~CAnnouncer() {
  g_cancellable_cancel(m_cancel);
  g_object_unref(m_cancel);
}

bool CAnnouncer::Say(std::string utf8, size_t alsoWaiting, std::string& why) {
  const size_t waiting = Waiting() + alsoWaiting;
  if (waiting >= kMaxQueuedAnnouncements) {
    why = std::to_string(waiting) + " announcements wait already, dropped";
    return false;
  }
  m_queue.push_back(std::move(utf8));
  StartNext();
  return true;
}

size_t CAnnouncer::Drop() {
  size_t dropped = m_queue.size();
  m_queue.clear();
  // exchange returns the old value, so a second Drop during the same synthesis does not count it
  // again. m_running stays true until Done.
  if (m_running && !m_dropRunning->exchange(true)) ++dropped;
  return dropped;
}

void CAnnouncer::StartNext() {
  if (m_running || m_queue.empty()) return;
  m_running = true;
  // A new flag for each job: dropping one speech cannot affect the next.
  m_dropRunning = std::make_shared<std::atomic<bool>>(false);
  auto* job = new Job{std::move(m_queue.front()), m_folder, m_dropRunning};
  m_queue.pop_front();
  GTask* task = g_task_new(nullptr, m_cancel, Done, this);
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
  g_task_run_in_thread(task, Work);
  g_object_unref(task);
}

void CAnnouncer::Work(GTask* task, gpointer, gpointer data, GCancellable* cancel) {
  const auto* job = static_cast<Job*>(data);
  const int rate = speech_engine::Prepare();
  if (rate <= 0) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                            "espeak-ng or its Mandarin voice is not installed");
    return;
  }
  std::vector<short> samples;
  const size_t cap = static_cast<size_t>(rate) * kMaxSpeechSeconds;
  const auto unwanted = [cancel, job] {
    return g_cancellable_is_cancelled(cancel) != FALSE || job->dropped->load();
  };
  const auto outcome = speech_engine::Synthesize(
      job->text,
      [&](const short* s, size_t n) {
        // Clipped so that `samples` never grows past the cap.
        const size_t take = std::min(n, cap - samples.size());
        samples.insert(samples.end(), s, s + take);
        return samples.size() < cap && !unwanted();
      },
      unwanted);
  // Tested before the outcome, so a dropped speech is reported as cancelled and no file is written
  // for it.
  if (unwanted()) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "dropped");
    return;
  }
  if (outcome == speech_engine::Outcome::kFailed || samples.empty()) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "espeak-ng made no speech");
    return;
  }
  std::string path = WriteWav(job->folder, samples, rate);
  if (path.empty()) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED,
                            "the speech could not be written to %s", job->folder.c_str());
    return;
  }
  g_task_return_pointer(task, new std::string(std::move(path)),
                        [](gpointer p) { delete static_cast<std::string*>(p); });
}

void CAnnouncer::Done(GObject*, GAsyncResult* result, gpointer self) {
  GTask* task = G_TASK(result);
  GError* error = nullptr;
  auto* path = static_cast<std::string*>(g_task_propagate_pointer(task, &error));
  if (g_cancellable_is_cancelled(g_task_get_cancellable(task))) {
    // The announcer is gone; only its file is left to clean up.
    if (path) unlink(path->c_str());
    delete path;
    if (error) g_error_free(error);
    return;
  }
  auto* a = static_cast<CAnnouncer*>(self);
  // Cleared before m_ready runs, so a Say from inside the callback can start the next job; the
  // StartNext at the end then finds it running and returns.
  a->m_running = false;
  // Read here as well as in Work, because Drop may come after the worker finished and before this
  // call.
  const bool dropped = a->m_dropRunning->load();
  a->m_dropRunning.reset();
  if (dropped) {
    if (path) unlink(path->c_str());
  } else {
    a->m_ready(path ? *path : std::string(), error ? error->message : "");
  }
  delete path;
  if (error) g_error_free(error);
  // Reached after a failure too, so one bad text does not hold up the queue.
  a->StartNext();
}

}  // namespace cuebell
