// Drives an installed deskcue or handcue from inside, for the package check
// (scripts/check-package.sh): loaded with LD_PRELOAD into the program as it
// was unpacked, it waits for the main dialog, reports what the program found
// and closes it again, so the check looks at the very files of the package.
//
//   CUE_DRIVE=deskcue  prints "server <address shown>", records for a moment
//                      (开始录音, 停止录音) and prints "recording <file name box>",
//                      then opens 浏览's file dialog and prints
//                      "file-dialog <folder it shows>" and
//                      "file-dialog-buttons <its buttons' texts>"
//   CUE_DRIVE=handcue  prints "server <address shown>", opens the timetable
//                      viewer and prints "timetable-title <title shown>" and
//                      "timetable-rows <items of the week>"
//   CUE_DRIVE=cueplan  types CUE_DRIVE_TITLE as the open timetable's title,
//                      chooses 保存为手持机作息表 > 雨天作息表 and prints
//                      "saved <the status bar's line>", then ends the editor
//                      (without the question about the unsaved file)
// Every message box is printed as "message <text>" and answered. After 60 s
// without an end it prints "timeout" and ends with status 3.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <functional>

#include <unistd.h>

namespace {
// Control `id` of the kind T in a shown window (two windows may both have
// an `id`, as the handheld's main dialog and its timetable viewer do).
template <class T = QWidget>
T* Control(int id) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    if (auto* w = top->findChild<T*>(QStringLiteral("ctl%1").arg(id))) return w;
  }
  return nullptr;
}

void Say(const char* what, const QString& text) {
  std::printf("%s %s\n", what, text.toUtf8().constData());
  std::fflush(stdout);
}

// Answers a visible message box; true when there was one.
bool AnswerMessageBox() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(top);
    if (!box || !box->isVisible()) continue;
    Say("message", box->text());
    box->done(QMessageBox::Ok);
    return true;
  }
  return false;
}

void Later(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

class Driver : public QObject {
 public:
  explicit Driver(QString program) : m_program(std::move(program)) {
    m_clock.start();
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { Step(); });
    timer->start(100);
  }

 private:
  void Step() {
    if (m_clock.elapsed() > 60000) {
      std::printf("timeout\n");
      std::fflush(stdout);
      _exit(3);
    }
    if (AnswerMessageBox()) return;
    if (m_program == QLatin1String("deskcue"))
      Desk();
    else if (m_program == QLatin1String("cueplan"))
      Plan();
    else
      Hand();
  }

  void Desk() {
    constexpr int kServer = 1000, kStart = 1020, kStop = 1021, kFileName = 1022, kBrowse = 1024;
    switch (m_state) {
      case 0:
        if (auto* combo = Control<QComboBox>(kServer)) {
          Say("server", combo->currentText());
          Later([] { Control<QAbstractButton>(kStart)->click(); });
          m_state = 1;
          m_since = m_clock.elapsed();
        }
        break;
      case 1:
        if (m_clock.elapsed() - m_since > 800) {
          Later([] { Control<QAbstractButton>(kStop)->click(); });
          m_state = 2;
          m_since = m_clock.elapsed();
        }
        break;
      case 2: {
        // The file name box takes the recording once the recorder closed it.
        auto* box = Control(kFileName);
        const QString text = box ? box->property("text").toString() : QString();
        if (!text.isEmpty() || m_clock.elapsed() - m_since > 5000) {
          Say("recording", text);
          Later([] { Control<QAbstractButton>(kBrowse)->click(); });
          m_state = 3;
        }
        break;
      }
      case 3:
        // 浏览's file dialog: where it starts and whether Qt speaks Chinese.
        for (QWidget* top : QApplication::topLevelWidgets()) {
          auto* dialog = qobject_cast<QFileDialog*>(top);
          if (!dialog || !dialog->isVisible()) continue;
          Say("file-dialog", dialog->directory().absolutePath());
          QStringList texts;
          for (QPushButton* button : dialog->findChildren<QPushButton*>()) texts << button->text();
          Say("file-dialog-buttons", texts.join(' '));
          Later([dialog] { dialog->reject(); });
          m_state = 4;
        }
        break;
      case 4:
        if (!QApplication::activeModalWidget() ||
            !qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
          CloseMain(kServer);
        break;
    }
  }

  void Plan() {
    auto* window = [] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = qobject_cast<QMainWindow*>(top); w && w->isVisible()) return w;
      return static_cast<QMainWindow*>(nullptr);
    }();
    if (!window || m_state != 0) return;
    m_state = 1;
    // The title box is the one its label names; typed as a keyboard types.
    QLineEdit* title = nullptr;
    for (QLabel* label : window->findChildren<QLabel*>())
      if (auto* edit = qobject_cast<QLineEdit*>(label->buddy())) title = edit;
    auto* save = window->findChild<QAction*>(QStringLiteral("saveHandheldRainy"));
    if (!title || !save) {
      Say("missing", title ? QStringLiteral("saveHandheldRainy") : QStringLiteral("title box"));
      QCoreApplication::exit(4);
      return;
    }
    Later([window, title, save] {
      title->setFocus();
      title->selectAll();
      for (QChar c : qEnvironmentVariable("CUE_DRIVE_TITLE")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(title, &press);
      }
      save->trigger();
      Say("saved", window->statusBar()->currentMessage());
      // Ends without the question about the unsaved file: the copy is what counts.
      QCoreApplication::exit(0);
    });
  }

  void Hand() {
    constexpr int kServer = 1001, kView = 1036, kList = 1030, kTitle = 1013, kReturn = 1;
    switch (m_state) {
      case 0:
        if (auto* combo = Control<QComboBox>(kServer)) {
          Say("server", combo->currentText());
          Later([] { Control<QAbstractButton>(kView)->click(); });
          m_state = 1;
        }
        break;
      case 1:
        if (auto* list = Control<QTableView>(kList)) {
          auto* title = list->window()->findChild<QLabel*>(QStringLiteral("ctl%1").arg(kTitle));
          Say("timetable-title", title ? title->text() : QString());
          // The items of the whole week: today's tab alone may be a day
          // without any (the samples have none on Sundays).
          int rows = list->model()->rowCount();
          if (auto* tabs = list->window()->findChild<QTabBar*>()) {
            const int shown = tabs->currentIndex();
            rows = 0;
            for (int t = 0; t < tabs->count(); ++t) {
              tabs->setCurrentIndex(t);
              rows += list->model()->rowCount();
            }
            tabs->setCurrentIndex(shown);
          }
          Say("timetable-rows", QString::number(rows));
          QWidget* viewer = list->window();
          Later([viewer] {
            if (auto* back =
                    viewer->findChild<QAbstractButton*>(QStringLiteral("ctl%1").arg(kReturn)))
              back->click();
          });
          m_state = 2;
        }
        break;
      case 2:
        if (!Control<QTableView>(kList)) CloseMain(kServer);
        break;
    }
  }

  void CloseMain(int serverCombo) {
    m_state = 99;
    QWidget* main = Control<QComboBox>(serverCombo);
    if (auto* dialog = main ? qobject_cast<QDialog*>(main->window()) : nullptr)
      Later([dialog] { dialog->reject(); });
  }

  QString m_program;
  QElapsedTimer m_clock;
  int m_state = 0;
  qint64 m_since = 0;
};

void StartDriver() {
  const QString program = qEnvironmentVariable("CUE_DRIVE");
  if (program.isEmpty() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  new Driver(program);  // lives as long as the application (parentless, ends with the process)
}
}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDriver)
