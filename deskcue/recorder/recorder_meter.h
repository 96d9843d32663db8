// The recording level beside the recorder's display: a peak bar (the last
// block's loudest sample, on a decibel scale), a clip light (a sample at
// full scale within the last second of sound) and the elapsed time (mm:ss).
// The recorder measures the level in the walk that draws the trace, so the
// sound is not read a second time; this widget only paints what it is given.
#pragma once

#include <QString>
#include <QWidget>

class CRecorderMeter : public QWidget {
 public:
  explicit CRecorderMeter(QWidget* parent);

  // peak: 0 (silence) to 1 (full scale); seconds of sound recorded so far.
  void Show(double peak, bool clip, qint64 seconds);

  double Peak() const { return m_peak; }
  bool ClipLit() const { return m_clip; }
  // The elapsed time as shown.
  QString ElapsedText() const { return Elapsed(m_seconds); }
  // mm:ss; the minutes go on past 59 (61:05).
  static QString Elapsed(qint64 seconds);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double m_peak = 0;
  bool m_clip = false;
  qint64 m_seconds = 0;
};
