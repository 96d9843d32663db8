// The recorder's display: panels, labels, midline and frame, one block's
// trace, a straight line for silence, the wiped face after a stop. The
// pictures are kept (in pictures/ beside the test) for a look.
#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include "deskcue/recorder/recorder_display.h"
#include "platform/ui/dialog.h"
#include "tests/recorder/recorder_fixture.h"

namespace {

const QRgb kTrace = qRgb(0, 255, 0);
const QRgb kFrame = qRgb(128, 64, 0);
const QRgb kLabel = qRgb(255, 255, 0);

QImage Grab(QWidget* display, const QString& name) {
  const QImage image = display->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/pictures");
  QDir().mkpath(folder);
  image.save(folder + '/' + name + QStringLiteral(".png"));
  return image;
}

// Rows of [top, bottom) holding a pixel of the colour, and how many pixels.
struct Found {
  QList<int> rows;
  int pixels = 0;
};
// Labels are drawn smoothed: any strong yellow counts as the label's.
bool Matches(QRgb pixel, QRgb colour) {
  if (colour == kLabel) return qRed(pixel) > 160 && qGreen(pixel) > 160 && qBlue(pixel) < 100;
  return (pixel & 0xFFFFFF) == (colour & 0xFFFFFF);
}
Found Find(const QImage& image, QRgb colour, int top, int bottom) {
  Found found;
  for (int y = top; y < bottom; ++y) {
    bool row = false;
    for (int x = 0; x < image.width(); ++x)
      if (Matches(image.pixel(x, y), colour)) {
        row = true;
        ++found.pixels;
      }
    if (row) found.rows << y;
  }
  return found;
}

wavein::Script OneBlock(wavein::Source source, uint32_t blocks = 1) {
  wavein::Script s;
  s.source = source;
  s.sineHz = 1000;
  s.sineAmplitude = 0.8;
  s.pace = wavein::Pace::AsFastAsTaken;
  s.limitBytes = 4096 * blocks;
  return s;
}

}  // namespace

class RecorderDisplayTest : public QObject {
  Q_OBJECT
 private slots:
  void panelsOfAnIdleRecorder();
  void blockOfASineThenStop();
  void silenceIsAStraightLine();
  void channelModeTwoWithOnlySlotZero();
  void windowWithoutAPlace();
  void labelsAsImpactDrawsThem();
};

void RecorderDisplayTest::panelsOfAnIdleRecorder() {
  RecorderFixture f;
  CWaveRecorder& r = f.Make();
  QWidget* display = r.widget();
  QVERIFY(display);
  QCOMPARE(display->geometry(), QRect(10, 10, 340, 100));
  QVERIFY(display->isVisible());
  const QImage image = Grab(display, QStringLiteral("display-idle"));
  // The halves: rows 0 to 48 and 51 to 99, the full width each, the
  // midline's band of rows 49 and 50 between them.
  for (int x : {1, 200, 338}) {
    QCOMPARE(image.pixel(x, 48) & 0xFFFFFF, 0u);
    QVERIFY(Matches(image.pixel(x, 49), kFrame));
    QVERIFY(Matches(image.pixel(x, 50), kFrame));
    QCOMPARE(image.pixel(x, 51) & 0xFFFFFF, 0u);
  }
  // The frame on every edge, the midline across, no trace.
  for (const QPoint& p : {QPoint(0, 0), QPoint(339, 0), QPoint(0, 99), QPoint(339, 99),
                          QPoint(170, 0), QPoint(170, 99), QPoint(0, 30), QPoint(339, 70)})
    QVERIFY2(Matches(image.pixel(p), kFrame),
             qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
  QVERIFY(Find(image, kFrame, 49, 51).pixels >= 2 * 338);
  QCOMPARE(Find(image, kTrace, 0, 100).pixels, 0);
  // The labels: yellow in the top left corner of each half only.
  const Found upperLabel = Find(image, kLabel, 0, 49), lowerLabel = Find(image, kLabel, 51, 100);
  QVERIFY(upperLabel.pixels > 10 && lowerLabel.pixels > 10);
  QVERIFY(upperLabel.rows.first() >= 2 && lowerLabel.rows.first() >= 53);
  QCOMPARE(image.pixel(200, 25) & 0xFFFFFF, 0u);  // black panel
}

void RecorderDisplayTest::blockOfASineThenStop() {
  RecorderFixture f;
  f.UseScript(OneBlock(wavein::Source::Sine));
  CWaveRecorder& r = f.Make();
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(f.PumpUntil([] { return wavein::ScriptedCounts().blocksReturned >= 1; }));
  QTest::qWait(50);
  const QImage block = Grab(r.widget(), QStringLiteral("display-sine-block"));
  // A mono recording: the same trace above and below, over the full width,
  // swinging to about 80 % of each half's height around its middle.
  const Found upper = Find(block, kTrace, 0, 49), lower = Find(block, kTrace, 51, 100);
  QVERIFY(upper.rows.size() > 30);
  QCOMPARE(upper.rows.size(), lower.rows.size());
  QCOMPARE(upper.rows.first() + 51, lower.rows.first());
  for (int x : {0, 100, 200, 338}) {
    bool seen = false;
    for (int y = 0; y < 49; ++y) seen = seen || Matches(block.pixel(x, y), kTrace);
    QVERIFY2(seen, qPrintable(QString::number(x)));
  }
  r.StopRecording();
  QVERIFY(f.WaitReady());
  const QImage stopped = Grab(r.widget(), QStringLiteral("display-after-stop"));
  QCOMPARE(Find(stopped, kTrace, 0, 100).pixels, 0);
  QVERIFY(Find(stopped, kLabel, 0, 100).pixels > 20);
  QVERIFY(Matches(stopped.pixel(0, 0), kFrame));
  QVERIFY(Find(stopped, kFrame, 49, 51).pixels >= 2 * 338);
}

void RecorderDisplayTest::silenceIsAStraightLine() {
  RecorderFixture f;
  f.UseScript(OneBlock(wavein::Source::Silence));
  CWaveRecorder& r = f.Make();
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(f.PumpUntil([] { return wavein::ScriptedCounts().blocksReturned >= 1; }));
  QTest::qWait(50);
  const QImage image = Grab(r.widget(), QStringLiteral("display-silence"));
  // One row on each half's middle, from the left edge to just left of the right one.
  QCOMPARE(Find(image, kTrace, 0, 49).rows, QList<int>{24});
  QCOMPARE(Find(image, kTrace, 51, 100).rows, QList<int>{75});
  QVERIFY(Matches(image.pixel(1, 24), kTrace));
  QVERIFY(Matches(image.pixel(338, 24), kTrace));
  r.StopRecording();
  QVERIFY(f.WaitReady());
}

void RecorderDisplayTest::channelModeTwoWithOnlySlotZero() {
  RecorderFixture f;
  f.UseScript(OneBlock(wavein::Source::Sine, 2));
  CWaveRecorder& r = f.Make();
  QVERIFY(r.StartRecording(2, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("left.wav"))));
  QVERIFY(f.PumpUntil([] { return wavein::ScriptedCounts().blocksReturned >= 1; }));
  QTest::qWait(50);
  const QImage image = Grab(r.widget(), QStringLiteral("display-mode2-slot0"));
  QVERIFY(Find(image, kTrace, 0, 49).pixels > 100);
  QCOMPARE(Find(image, kTrace, 51, 100).pixels, 0);
  QVERIFY(Find(image, kLabel, 51, 100).pixels > 10);
  r.StopRecording();
  QVERIFY(f.WaitReady());
}

void RecorderDisplayTest::windowWithoutAPlace() {
  RecorderFixture f;
  f.m_recorder = std::make_unique<CWaveRecorder>();
  CWnd parent;
  parent.Attach(&f.m_window);
  QVERIFY(f.m_recorder->Initialize(0, 4096, &parent, nullptr, {}, nullptr));
  QWidget* display = f.m_recorder->widget();
  QVERIFY(display);
  QVERIFY(!display->isVisible());
  QCOMPARE(display->size(), QSize(0, 0));
  // It records all the same; there is nothing to draw on.
  f.UseScript(OneBlock(wavein::Source::Sine));
  QVERIFY(f.m_recorder->StartRecording(0, 44100, 16));
  QVERIFY(f.PumpUntil([] { return wavein::ScriptedCounts().blocksReturned >= 1; }));
  f.m_recorder->StopRecording();
  QVERIFY(f.WaitReady());
  QVERIFY(f.Texts().isEmpty());
}

void RecorderDisplayTest::labelsAsImpactDrawsThem() {
  // Where "Impact" is not installed the labels are set in the face of the
  // window the display is made on instead of a stand-in fontconfig looks
  // for. They must come out as before: drawn the way the panels draw them,
  // with "Impact" asked for and with the font the recorder picks, on a plain
  // window and on one in the desktop dialog's font.
  const auto draw = [](const QFont& font) {
    QImage image(60, 60, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(QColor(kLabel));
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    p.drawText(QRect(2, 2, 56, 26), flags, QStringLiteral("左"));
    p.drawText(QRect(2, 32, 56, 26), flags, QStringLiteral("右"));
    return image;
  };
  const QImage asked = draw(QFont(QStringLiteral("Impact"), 10));
  QVERIFY(Find(asked, kLabel, 0, asked.height()).pixels > 20);
  QWidget plain, dialog;
  dialog.setFont(DialogFont(QStringLiteral("宋体"), 9));
  for (const QWidget* parent : {&plain, &dialog}) {
    const QFont picked = CRecorderDisplay::LabelFont(parent);
    QCOMPARE(picked.pointSize(), 10);
    QVERIFY2(draw(picked) == asked, qPrintable(picked.family()));
  }
}

QTEST_MAIN(RecorderDisplayTest)
#include "recorder_display_test.moc"
