// The recorder's display: two stacked black panels labelled 左 and 右 with a
// midline between them and a frame around, and after every recorded block
// that block's trace, the left channel above and the right one below.
//
// The display draws its face into an image on the GUI thread, right after
// each block (as straight onto the window); the recorder's window shows that
// image when it paints, and the recorder asks it to repaint after a drawing.
// The walk that draws a trace also measures the block's level for the meter,
// so the sound is read once.
#pragma once

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QRect>
#include <cstdint>
#include <optional>

#include "platform/app/win_types.h"

class QPainter;
class QWidget;

// The level of one drawn block, on the 16-bit scale.
struct BlockLevel {
  int peak = 0;       // largest distance from silence, 0 to 32768
  bool clip = false;  // a sample at full scale
};

class CRecorderDisplay {
 public:
  // The face of a window with the client rectangle `client` (left and top
  // 0; taken once, the window never follows a resize) and the labels' font.
  // No face for an empty rectangle: then nothing is drawn.
  void Place(const QRect& client, const QFont& labelFont);
  // The trace pen and the midline's pen (a display that is never seen has none).
  void CreatePens();
  void SetBackColor(QRgb color);
  // The panels, the midline and the frame, wiping any trace.
  void Erase();
  // One block's channels, `channelBytes` bytes each, in the halves asked
  // for; the block's level (none without a face).
  BlockLevel DrawWave(WORD bitsPerSample, const uint8_t* left, const uint8_t* right,
                      int channelBytes, bool upper, bool lower);

  void DrawBackground(QPainter& dc);
  void DrawChannelPanel(QPainter& dc, BOOL upper);
  QRect GetHalfRect(BOOL upper) const;
  void DrawTrace16(QPainter& dc, int n, const int16_t* samples, BOOL upper);
  void DrawTrace8(QPainter& dc, int n, const uint8_t* samples, BOOL upper);

  // What the window shows now (null without a face).
  const QImage& Face() const { return m_image; }
  // The panels' label font for a display made on `parent`: "Impact", 10
  // points, where it is installed, else the parent's face at that size.
  static QFont LabelFont(const QWidget* parent);

 private:
  // (A pen, brush or font not made yet is empty; drawing skips it.)
  std::optional<QBrush> m_brBack;
  QRgb m_crBack = 0;
  QRect m_rcClient;
  std::optional<QPen> m_penTrace;
  std::optional<QPen> m_penFrame;
  std::optional<QFont> m_fontLabel;
  QImage m_image;
  BlockLevel m_level;  // of the block being drawn
};
