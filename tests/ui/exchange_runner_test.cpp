// CExchangeRunner: during an exchange the dialog repaints and gets its
// timers and posted events, user input waits and is handled afterwards in
// the order it came, and no second exchange starts.
//
// Input is injected the way a window system delivers it, through Qt's
// window-system queue (QTest's synchronous delivery would bypass the queue
// and say nothing about what a user's key or click does).
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/exchange_runner.h"
#include "platform/ui/resources.h"

namespace {

constexpr int kRunnerTemplate = 9101;
constexpr int IDC_GO = 1001;
constexpr int IDC_TEXT = 1002;
constexpr int IDT_TICK = 1;

void RegisterRunnerTemplate() {
  static bool done = false;
  if (done) return;
  done = true;
  DialogSpec tmpl;
  tmpl.caption = "交换";
  tmpl.cx = 160;
  tmpl.cy = 80;
  tmpl.style = ws::DsModalFrame | ws::Caption | ws::SysMenu;
  tmpl.items = {
      {IDC_GO, ControlClass::Button, "开始", 10, 10, 50, 14, ws::BsPushButton | ws::TabStop},
      {IDC_TEXT, ControlClass::Edit, "", 10, 30, 100, 12,
       ws::EsAutoHScroll | ws::Border | ws::TabStop},
  };
  RegisterDialogTemplate(kRunnerTemplate, BuildDialogTemplate(tmpl));
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A dialog whose button runs an exchange; it counts its paintings, clicks
// and timer ticks, and notes whether an exchange was running at the time.
class RunnerDlg : public CDialog {
 public:
  RunnerDlg() : CDialog(kRunnerTemplate) { RegisterRunnerTemplate(); }

  CExchangeRunner m_runner;
  std::function<void()> m_call = [] { Sleep(300); };
  std::atomic<bool> m_callRunning{false};
  int m_paintsDuringCall = 0;
  int m_clicks = 0;
  int m_clicksDuringExchange = 0;
  int m_ticks = 0;
  int m_refusedByTick = 0;
  bool m_tickStartsExchange = false;

  bool Exchange() {
    return m_runner.Run([this] {
      m_callRunning = true;
      if (m_call) m_call();
      m_callRunning = false;
    });
  }

 protected:
  std::vector<MessageMapEntry> GetMessageMap() override { return {ON_BN_CLICKED(IDC_GO, OnGo)}; }
  void OnGo() {
    ++m_clicks;
    if (m_runner.IsRunning()) ++m_clicksDuringExchange;
  }
  void OnPaint() override {
    if (m_callRunning) ++m_paintsDuringCall;
  }
  void OnTimer(unsigned id) override {
    (void)id;
    ++m_ticks;
    if (m_tickStartsExchange && !Exchange()) ++m_refusedByTick;
  }
};

class ExchangeRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dlg.Create());
    dlg.dialog()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.dialog()));
    window = dlg.dialog()->windowHandle();
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override { dlg.dialog()->hide(); }

  // A click on a control, queued as the window system queues it.
  void QueueClick(int id) {
    QWidget* w = dlg.ControlWidget(id);
    const QPointF local = w->mapTo(dlg.dialog(), w->rect().center());
    const QPointF global = dlg.dialog()->mapToGlobal(local);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
  }
  void QueueKey(int key, const QString& text) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
          window, type, key, Qt::NoModifier, text);
    }
  }

  RunnerDlg dlg;
  QWindow* window = nullptr;
};

TEST_F(ExchangeRunnerTest, RepaintsAndDeliversTimersAndPostedEventsDuringTheCall) {
  bool timerRanDuringCall = false;
  bool postedRanDuringCall = false;
  QTimer::singleShot(50, dlg.dialog(), [&] {
    timerRanDuringCall = dlg.m_callRunning;
    dlg.dialog()->update();  // as when a window moved away uncovers the dialog
  });
  dlg.m_call = [&] {
    // A device notification posted from another thread, as a capture thread does.
    QMetaObject::invokeMethod(
        dlg.dialog(), [&] { postedRanDuringCall = dlg.m_callRunning; }, Qt::QueuedConnection);
    Sleep(400);
  };
  ASSERT_TRUE(dlg.Exchange());
  EXPECT_TRUE(timerRanDuringCall);
  EXPECT_TRUE(postedRanDuringCall);
  EXPECT_GT(dlg.m_paintsDuringCall, 0);
}

TEST_F(ExchangeRunnerTest, InputDuringTheCallIsHandledAfterItInOrder) {
  QWidget* edit = dlg.ControlWidget(IDC_TEXT);
  edit->setFocus();
  QTest::qWait(20);
  // Keys and a click arrive while the exchange waits for its peer.
  QTimer::singleShot(50, dlg.dialog(), [&] {
    QueueKey(Qt::Key_A, QStringLiteral("a"));
    QueueKey(Qt::Key_B, QStringLiteral("b"));
    QueueClick(IDC_GO);
    QueueKey(Qt::Key_C, QStringLiteral("c"));
  });
  dlg.m_call = [] { Sleep(300); };
  ASSERT_TRUE(dlg.Exchange());
  // Nothing of it has reached the dialog yet.
  EXPECT_EQ(dlg.m_clicks, 0);
  EXPECT_EQ(static_cast<QLineEdit*>(edit)->text(), QString());

  // The dialog's own loop then handles it, in the order it came: the click
  // took the focus to the button, so "c" went there, not to the edit.
  QTRY_COMPARE(dlg.m_clicks, 1);
  EXPECT_EQ(dlg.m_clicksDuringExchange, 0);
  EXPECT_EQ(static_cast<QLineEdit*>(edit)->text(), QStringLiteral("ab"));
}

TEST_F(ExchangeRunnerTest, HeldInputWakesTheDialogsLoopWithoutAnotherEvent) {
  // After the exchange nothing else happens: the held click must still be
  // handled soon, not when the next unrelated event wakes the loop.
  dlg.m_call = [] { Sleep(150); };
  QTimer::singleShot(0, dlg.dialog(), [&] {
    QTimer::singleShot(30, dlg.dialog(), [&] { QueueClick(IDC_GO); });
    dlg.Exchange();
  });
  QEventLoop waiting;
  QTimer::singleShot(1000, &waiting, &QEventLoop::quit);
  const auto start = std::chrono::steady_clock::now();
  while (dlg.m_clicks == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
    waiting.processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_EQ(dlg.m_clicks, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
}

TEST_F(ExchangeRunnerTest, ATimerTickDuringAnExchangeStartsNoSecondOne) {
  dlg.m_tickStartsExchange = true;
  std::atomic<int> calls{0};  // the exchanges that ran
  dlg.m_call = [&calls] {
    ++calls;
    Sleep(350);
  };
  bool running = false;
  QTimer::singleShot(0, dlg.dialog(), [&] {
    dlg.SetTimer(IDT_TICK, 100);
    running = dlg.Exchange();
  });
  QTRY_VERIFY(running);
  dlg.KillTimer(IDT_TICK);
  EXPECT_GE(dlg.m_ticks, 2);
  EXPECT_EQ(dlg.m_refusedByTick, dlg.m_ticks);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_FALSE(dlg.m_runner.IsRunning());
}

TEST_F(ExchangeRunnerTest, PostedFunctionsRunOnTheInterfaceThreadInOrderBeforeRunReturns) {
  std::vector<int> seen;
  bool allOnInterfaceThread = true;
  QThread* gui = QThread::currentThread();
  dlg.m_call = [&] {
    for (int i = 0; i < 5000; ++i) {
      dlg.m_runner.Post([&, i] {
        seen.push_back(i);
        if (QThread::currentThread() != gui) allOnInterfaceThread = false;
      });
    }
  };
  ASSERT_TRUE(dlg.Exchange());
  ASSERT_EQ(seen.size(), 5000u);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_TRUE(allOnInterfaceThread);
}

TEST_F(ExchangeRunnerTest, ShowsTheWaitCursorDuringTheCall) {
  Qt::CursorShape during = Qt::ArrowCursor;
  dlg.m_call = [&] {
    dlg.m_runner.Post([&] {
      if (QGuiApplication::overrideCursor()) during = QGuiApplication::overrideCursor()->shape();
    });
  };
  ASSERT_TRUE(dlg.Exchange());
  EXPECT_EQ(during, Qt::WaitCursor);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
