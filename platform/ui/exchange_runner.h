// CExchangeRunner: runs one exchange with the server so that the window
// repaints while it waits but takes no other input.
//
// Run(call) hands `call` to the runner's worker thread (started by the
// first Run, kept until the runner goes) and, on the interface thread,
// runs an event loop that delivers paint events, timers and posted events
// (a recorder's device notifications among them) but holds every user input
// event (keys, mouse, the close box). Held input is kept in the order it
// came, each event with what it was aimed at then (a double-click in a list
// keeps the entry under the pointer as the list showed it, see
// CListBox::GetDblClkItem). When the call has ended, Run returns; the held
// input is then handled in the order it came, by the loop that called the
// handler, after the handler returns: a shortcut as a shortcut, a click on
// the control under the pointer. So a handler keeps the shape "check,
// call, report" and no other handler of the dialog starts in the middle of
// it.
//
// A close request (the close box, Esc) that comes during a call run with
// an `onCloseRequest` is not held but handed to it at once, on the
// interface thread (a long upload asks whether to abandon it).
//
// Rules for the call (it runs on the worker thread):
//  - it touches no widget and no Qt object of the interface thread; what
//    must reach the window goes through Post();
//  - it is bounded: the link's own limits end every wait, so Run ends too.
//
// One exchange at a time: while an exchange runs, Run refuses a second one
// (returns false and runs nothing). A timer tick or a posted event that
// tries to start an exchange meanwhile therefore starts nothing; the
// dialog's next tick starts the next one. The busy state is the runner's,
// one per link; IsRunning() tells it.
//
// An exchange the program starts on its own (a reconnect attempt) may
// instead give way to the user (RunGivingWay): input is not refused then,
// so no wait cursor shows and a pointer merely passing by goes through; the
// first click, key or close request ends the wait at once, and that input
// and what follows it are handled as after any exchange. The call runs on a
// thread of its own and owns all it touches, since after giving way it goes
// on alone until the link's limits end it; it posts nothing.
//
// While the call runs a wait cursor is shown. A loop of its own that a
// posted function runs during the call (a message box) takes its input as
// usual.
//
// Without a Qt application (a command-line program, a unit test of plain
// code) Run calls `call` on the calling thread and Post runs at once.
//
// Threading: Run, IsRunning and the destructor are for the interface
// thread; Post is for the call (worker) and also works on the interface
// thread, where it runs `fn` at once.
#pragma once

#include <functional>
#include <memory>
#include <thread>

class CExchangeRunner {
 public:
  CExchangeRunner();
  ~CExchangeRunner();
  CExchangeRunner(const CExchangeRunner&) = delete;
  CExchangeRunner& operator=(const CExchangeRunner&) = delete;

  // Runs `call` off the interface thread and returns when it has ended and
  // everything it posted has run. False, with nothing run, when an exchange
  // is already running.
  bool Run(const std::function<void()>& call,
           const std::function<void()>& onCloseRequest = nullptr);

  // How RunGivingWay ended.
  enum class Ending {
    Done,     // the call ended first
    GaveWay,  // the user came first: the call goes on alone, its result unwanted
    Busy,     // another exchange runs: nothing was run
  };
  // Runs `call` as an exchange that gives way to the user (see above). When
  // it gave way, `afterGivenWay` runs after the call on the call's thread
  // (to undo what is no longer wanted: leave a link that opened late).
  Ending RunGivingWay(std::function<void()> call, std::function<void()> afterGivenWay = nullptr);

  // From the call: runs `fn` on the interface thread, in the order posted,
  // during the exchange (as soon as the interface thread gets to it) and in
  // any case before Run returns.
  void Post(std::function<void()> fn);

  bool IsRunning() const { return m_running; }

 private:
  struct Shared;
  struct Held;
  void Replay();
  std::unique_ptr<Shared> m_shared;
  std::unique_ptr<Held> m_held;  // the input held back, in order
  std::thread m_worker;          // started by the first Run, ended by the destructor
  bool m_running = false;
};
