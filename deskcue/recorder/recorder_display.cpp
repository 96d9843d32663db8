// CWaveRecorder's display: two stacked black panels labelled 左 and 右 with
// a midline between them and a frame around, and after every recorded block
// that block's trace, the left channel above and the right one below.
//
// The window's face is an image drawn on the GUI thread right after each
// block (as straight onto the window) and shown by the window's paint event.
// The level meter beside it is fed from the same drawing of each block.
#include <QApplication>
#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "deskcue/recorder/recorder_meter.h"
#include "deskcue/recorder/recorder_window.h"
#include "deskcue/recorder/wave_recorder.h"

namespace {
const QColor kLabelColor(255, 255, 0);
const QColor kTraceColor(0, 255, 0);
const QColor kFrameColor(128, 64, 0);

// A rectangle from its edges, right and bottom exclusive.
QRect Edges(int left, int top, int right, int bottom) {
  return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}
int Right(const QRect& r) { return r.x() + r.width(); }
int Bottom(const QRect& r) { return r.y() + r.height(); }
}  // namespace

CRecorderWindow::CRecorderWindow(CWaveRecorder& recorder, QWidget* parent)
    : QWidget(parent), m_recorder(recorder) {
  setObjectName(QStringLiteral("recorderDisplay"));
  setCursor(Qt::ArrowCursor);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

CRecorderWindow::~CRecorderWindow() { m_recorder.OnWindowGone(); }

bool CRecorderWindow::event(QEvent* event) {
  if (event->type() == QEvent::Timer) {
    auto* te = static_cast<QTimerEvent*>(event);
    const int id = te->timerId();
    if (id == m_recorder.m_nGuardTimer || id == m_recorder.m_nWatchTimer) {
      m_recorder.OnTimer(id);
      return true;
    }
  }
  if (m_recorder.PreTranslateMessage(event)) return true;
  return QWidget::event(event);
}

void CRecorderWindow::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QImage& face = m_recorder.DisplayImage();
  if (face.isNull())
    p.fillRect(event->rect(), Qt::black);
  else
    p.drawImage(event->rect(), face, event->rect());
}

QFont CWaveRecorder::LabelFont(const QWidget* parent) {
  // "Impact", 10 points, where it is installed. Where it is not, the face
  // the dialog is drawn in, at that size. Asking for a face that is missing
  // has fontconfig sort every installed face for a stand-in, which took
  // about a twentieth of the program's start; and 左 and 右 are Han
  // characters, which Impact has none of: they come from the desktop's Han
  // face either way, the face the dialog is set in when it is that one.
  static const QString kLabelFace = QStringLiteral("Impact");
  if (QFontDatabase::families().contains(kLabelFace, Qt::CaseInsensitive))
    return QFont(kLabelFace, 10);
  return QFont((parent ? parent->font() : QApplication::font()).family(), 10);
}

BOOL CWaveRecorder::CreateDisplay(CWnd* parent, const QRect* rect) {
  // The window is a child of the parent (without one: a window of its own,
  // hidden). Widgets need the application's GUI.
  QWidget* parentWidget = parent ? parent->widget() : nullptr;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || (parent && !parentWidget)) {
    Message(QStringLiteral("Create window failed"));
    return FALSE;
  }
  m_pWindow = new CRecorderWindow(*this, parentWidget);
  m_pWindow->setGeometry(rect ? *rect : QRect(0, 0, 0, 0));
  Attach(m_pWindow);
  // A window without a place stays hidden.
  if (rect) m_pWindow->show();
  // The client rectangle is taken once: the window never follows a resize.
  m_rcClient = QRect(0, 0, m_pWindow->width(), m_pWindow->height());
  m_image = m_rcClient.isEmpty() ? QImage() : QImage(m_rcClient.size(), QImage::Format_RGB32);
  m_fontLabel = LabelFont(parentWidget);
  OnEraseBkgnd();
  return TRUE;
}

bool CWaveRecorder::CreatePens() {
  QPen trace(kTraceColor, 0, Qt::SolidLine);
  trace.setCosmetic(true);
  m_penTrace = trace;
  m_penFrame = QPen(kFrameColor, 2, Qt::SolidLine, Qt::FlatCap);
  return true;
}

void CWaveRecorder::SetBackColor(QRgb color) {
  m_crBack = color;
  m_brBack = QBrush(QColor(color));
  if (m_pWindow) OnEraseBkgnd();
}

void CWaveRecorder::OnEraseBkgnd() {
  if (m_image.isNull()) return;
  {
    QPainter dc(&m_image);
    DrawBackground(dc);
  }
  if (m_pWindow) m_pWindow->update();
}

QRect CWaveRecorder::GetHalfRect(BOOL upper) const {
  const int w = m_rcClient.width(), h = m_rcClient.height();
  return upper ? Edges(0, 0, w, (h - 2) / 2) : Edges(0, (h + 2) / 2, w, h);
}

void CWaveRecorder::DrawBackground(QPainter& dc) {
  const int w = m_rcClient.width(), h = m_rcClient.height();
  // Text leaves what lies under it.
  dc.setBackgroundMode(Qt::TransparentMode);
  DrawChannelPanel(dc, TRUE);
  DrawChannelPanel(dc, FALSE);
  // The midline runs in the band between the panels.
  if (m_penFrame) {
    const QPen old = dc.pen();
    dc.setPen(*m_penFrame);
    dc.drawLine(QPointF(0, h / 2), QPointF(w, h / 2));
    dc.setPen(old);
  }
  // The frame: one pixel on every edge of the client area.
  dc.fillRect(0, 0, w, 1, kFrameColor);
  dc.fillRect(0, 0, 1, h, kFrameColor);
  dc.fillRect(w - 1, 0, 1, h, kFrameColor);
  dc.fillRect(0, h - 1, w, 1, kFrameColor);
}

void CWaveRecorder::DrawChannelPanel(QPainter& dc, BOOL upper) {
  if (!m_brBack) return;
  const QRect r = GetHalfRect(upper);
  dc.fillRect(r, *m_brBack);
  if (!m_fontLabel) return;
  const QFont oldFont = dc.font();
  const QPen oldPen = dc.pen();
  dc.setFont(*m_fontLabel);
  dc.setPen(kLabelColor);
  dc.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
              upper ? QStringLiteral("左") : QStringLiteral("右"));
  dc.setFont(oldFont);
  dc.setPen(oldPen);
}

void CWaveRecorder::DrawWave(int channelBytes) {
  // Drawn on the window's face, shown at its next paint.
  m_nBlockPeak = 0;
  m_bBlockClip = false;
  if (m_image.isNull()) return;
  QPainter dc(&m_image);
  // In mode 2 a half shows its channel only while its slot writes a file.
  bool upper = true, lower = true;
  if (m_nStatus == StatusRecording && m_nChannelMode == 2) {
    upper = m_slot[0].m_hWav || m_slot[0].m_fpMp3;
    lower = m_slot[1].m_hWav || m_slot[1].m_fpMp3;
  }
  // The background wipes the previous trace.
  DrawBackground(dc);
  if (m_penTrace) {
    const QPen old = dc.pen();
    dc.setPen(*m_penTrace);
    if (m_wfx.wBitsPerSample == 8) {
      if (upper) DrawTrace8(dc, channelBytes, m_pLeft.data(), TRUE);
      if (lower) DrawTrace8(dc, channelBytes, m_pRight.data(), FALSE);
    } else {
      if (upper)
        DrawTrace16(dc, channelBytes / 2, reinterpret_cast<const int16_t*>(m_pLeft.data()), TRUE);
      if (lower)
        DrawTrace16(dc, channelBytes / 2, reinterpret_cast<const int16_t*>(m_pRight.data()), FALSE);
    }
    dc.setPen(old);
  }
  dc.end();
  if (m_pWindow) m_pWindow->update();
  UpdateMeter();
}

bool CWaveRecorder::IsClipLit() const {
  return m_qwLastClipAt && m_qwRecordedBytes - *m_qwLastClipAt < m_wfx.nAvgBytesPerSec;
}

qint64 CWaveRecorder::GetElapsedSeconds() const {
  return m_wfx.nAvgBytesPerSec ? qint64(m_qwRecordedBytes / m_wfx.nAvgBytesPerSec) : 0;
}

CRecorderMeter* CWaveRecorder::MeterWidget() const { return m_pMeter; }

BOOL CWaveRecorder::PlaceMeter(const QRect& rect) {
  // Beside the display, in the same parent; a display without a place
  // shows no level either.
  QWidget* parent = m_pWindow ? m_pWindow->parentWidget() : nullptr;
  if (!parent || !m_pWindow->isVisibleTo(parent) || rect.isEmpty()) return FALSE;
  if (!m_pMeter) m_pMeter = new CRecorderMeter(parent);
  m_pMeter->setGeometry(rect);
  m_pMeter->show();
  UpdateMeter();
  return TRUE;
}

void CWaveRecorder::UpdateMeter() {
  if (m_bBlockClip) m_qwLastClipAt = m_qwRecordedBytes;
  // Outside a recording the bar and the light are dark; the time of the
  // last take stays.
  const bool recording = m_nStatus == StatusRecording;
  if (m_pMeter)
    m_pMeter->Show(recording ? GetPeakLevel() : 0, recording && IsClipLit(), GetElapsedSeconds());
}

namespace {
// One point a sample across the half, x advancing by width / n in single
// precision; y from the sample's height. The same walk finds the lowest and
// highest sample for the level meter, so the block is read once.
template <class Sample, class Height>
void DrawTrace(QPainter& dc, int n, const Sample* samples, const QRect& r, Height y, Sample* lo,
               Sample* hi) {
  if (n <= 0 || !samples) return;
  std::vector<QPoint> points;
  points.reserve(size_t(n));
  points.emplace_back(0, y(samples[0]));
  Sample low = samples[0], high = samples[0];
  const float step = float(Right(r) - r.x()) / float(n);
  float x = 0;
  for (int k = 1; k < n; ++k) {
    x = x + step;
    const Sample s = samples[k];
    points.emplace_back(int(x), y(s));
    low = std::min(low, s);
    high = std::max(high, s);
  }
  *lo = std::min(*lo, low);
  *hi = std::max(*hi, high);
  if (points.size() == 1)
    dc.drawPoint(points[0]);
  else
    dc.drawPolyline(points.data(), int(points.size()));
}
}  // namespace

// The level on the 16-bit scale (0 to 32768); full scale is either end of
// the sample's range.
void CWaveRecorder::DrawTrace16(QPainter& dc, int n, const int16_t* samples, BOOL upper) {
  const QRect r = GetHalfRect(upper);
  const int mid = (r.y() + Bottom(r)) / 2, h = Bottom(r) - r.y();
  int16_t lo = INT16_MAX, hi = INT16_MIN;
  DrawTrace(
      dc, n, samples, r, [mid, h](int16_t s) { return mid + (int(s) * h) / 65535; }, &lo, &hi);
  if (n <= 0 || !samples) return;
  m_nBlockPeak = std::max({m_nBlockPeak, -int(lo), int(hi)});
  m_bBlockClip = m_bBlockClip || lo == INT16_MIN || hi == INT16_MAX;
}

void CWaveRecorder::DrawTrace8(QPainter& dc, int n, const uint8_t* samples, BOOL upper) {
  const QRect r = GetHalfRect(upper);
  const int top = r.y(), h = Bottom(r) - r.y();
  uint8_t lo = UINT8_MAX, hi = 0;
  DrawTrace(
      dc, n, samples, r, [top, h](uint8_t s) { return top + (int(s) * h) / 255; }, &lo, &hi);
  if (n <= 0 || !samples) return;
  m_nBlockPeak = std::max({m_nBlockPeak, (128 - int(lo)) * 256, (int(hi) - 128) * 256});
  m_bBlockClip = m_bBlockClip || lo == 0 || hi == UINT8_MAX;
}
