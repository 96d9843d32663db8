// The recorder's child window: it shows the display's face, hands the
// device's posted notifications and the ticks of its timers to its owner
// (the recorder), and takes no mouse or keyboard input (clicks fall through
// to the dialog under it).
#pragma once

#include <QWidget>
#include <vector>

class CRecorderDisplay;

class CRecorderWindow : public QWidget {
 public:
  // What the window hands on.
  class Owner {
   public:
    // Every event the window gets (the device's notifications among them);
    // true when the owner took it.
    virtual bool PreTranslateMessage(QEvent* event) = 0;
    // A tick of a timer started by StartTimer.
    virtual void OnTimer(int timerId) = 0;
    // The window is being destroyed under its owner.
    virtual void OnWindowGone() = 0;

   protected:
    ~Owner() = default;
  };

  CRecorderWindow(Owner& owner, const CRecorderDisplay& display, QWidget* parent);
  ~CRecorderWindow() override;

  // A timer of the owner's, ticking every `ms`; its id (0 when none started).
  int StartTimer(int ms);
  void KillTimer(int timerId);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  Owner& m_owner;
  const CRecorderDisplay& m_display;
  std::vector<int> m_timers;  // the owner's, running
};
