/*
 * Turns a running count of recorded bytes and the last block's level into the meter's figures,
 * timing by sound, not a clock.
 */
#include "deskcue/recorder/recorder_level.h"

#include "deskcue/recorder/recorder_meter.h"

// The parent may have deleted the meter first; the QPointer is then null and the delete does
// nothing.
CRecorderLevel::~CRecorderLevel() { delete m_pMeter.data(); }

void CRecorderLevel::Start() {
  m_qwRecordedBytes = 0;
  m_qwLastClipAt.reset();
  m_nBlockPeak = 0;
  m_bBlockClip = false;
}

void CRecorderLevel::Update(bool recording, DWORD bytesPerSec) {
  if (m_bBlockClip) m_qwLastClipAt = m_qwRecordedBytes;
  if (m_pMeter)
    m_pMeter->Show(recording ? GetPeakLevel() : 0, recording && IsClipLit(bytesPerSec),
                   GetElapsedSeconds(bytesPerSec));
}

CRecorderMeter* CRecorderLevel::Meter() const { return m_pMeter; }

void CRecorderLevel::PlaceMeter(QWidget* parent, const QRect& rect) {
  if (!m_pMeter) m_pMeter = new CRecorderMeter(parent);
  m_pMeter->setGeometry(rect);
  m_pMeter->show();
}

bool CRecorderLevel::IsClipLit(DWORD bytesPerSec) const {
  // At 176400 bytes a second, a clip marked at 100000 stays lit until the count reaches 276400.
  return m_qwLastClipAt && m_qwRecordedBytes - *m_qwLastClipAt < bytesPerSec;
}

qint64 CRecorderLevel::GetElapsedSeconds(DWORD bytesPerSec) const {
  return bytesPerSec ? qint64(m_qwRecordedBytes / bytesPerSec) : 0;
}
