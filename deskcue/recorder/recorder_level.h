// What the level meter beside the recorder's display shows: the last drawn
// block's peak, whether a sample reached full scale within the last second
// of sound, and the whole seconds of sound recorded since the last start.
// It holds the meter widget, made on the first PlaceMeter.
#pragma once

#include <QPointer>
#include <QRect>
#include <cstdint>
#include <optional>

#include "deskcue/recorder/recorder_display.h"

class CRecorderMeter;
class QWidget;

class CRecorderLevel {
 public:
  CRecorderLevel() = default;
  ~CRecorderLevel();
  CRecorderLevel(const CRecorderLevel&) = delete;
  CRecorderLevel& operator=(const CRecorderLevel&) = delete;

  // A new take: no sound yet, nothing clipped.
  void Start();
  // Sound recorded (every block, drawn or not).
  void Count(uint64_t bytes) { m_qwRecordedBytes += bytes; }
  // The level of the block just drawn.
  void SetBlock(const BlockLevel& level) {
    m_nBlockPeak = level.peak;
    m_bBlockClip = level.clip;
  }
  // Shows the figures on the meter, if there is one. Outside a recording
  // the bar and the light are dark; the time of the last take stays.
  // `bytesPerSec`: the capture's, for the light's second and the time.
  void Update(bool recording, DWORD bytesPerSec);
  // The meter over `rect` of `parent`, made once.
  void PlaceMeter(QWidget* parent, const QRect& rect);
  CRecorderMeter* Meter() const;

  // 0 (silence) to 1 (full scale).
  double GetPeakLevel() const { return m_nBlockPeak / 32768.0; }
  bool IsClipLit(DWORD bytesPerSec) const;
  qint64 GetElapsedSeconds(DWORD bytesPerSec) const;

 private:
  int m_nBlockPeak = 0;       // largest distance from silence, 16-bit scale
  bool m_bBlockClip = false;  // a sample at full scale in the last block
  uint64_t m_qwRecordedBytes = 0;
  std::optional<uint64_t> m_qwLastClipAt;  // m_qwRecordedBytes after the last clipped block
  QPointer<CRecorderMeter> m_pMeter;
};
