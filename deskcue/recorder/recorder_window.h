// The recorder's child window: it shows the recorder's face, hands the
// device's posted notifications and timer 1 to the recorder, and takes no
// mouse or keyboard input (clicks fall through to the dialog under it).
#pragma once

#include <QWidget>

class CWaveRecorder;

class CRecorderWindow : public QWidget {
 public:
  CRecorderWindow(CWaveRecorder& recorder, QWidget* parent);
  ~CRecorderWindow() override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  CWaveRecorder& m_recorder;
};
