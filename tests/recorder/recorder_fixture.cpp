#include "tests/recorder/recorder_fixture.h"

#include <dlfcn.h>

#include <QFile>
#include <QProcess>
#include <QTest>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
class FileOnTestDisk : public OutputFile {
 public:
  FileOnTestDisk(int fd, std::shared_ptr<TestDisk> disk)
      : OutputFile(fd), m_disk(std::move(disk)) {}
  static std::unique_ptr<OutputFile> Make(const QString& path, std::shared_ptr<TestDisk> disk) {
    const int fd = OpenForWriting(path);
    if (fd < 0) return nullptr;
    return std::make_unique<FileOnTestDisk>(fd, std::move(disk));
  }

 protected:
  // Room is charged only for bytes past the file's end, so a header can still be rewritten in
  // place when the disk is full.
  ssize_t WriteSomeAt(uint64_t offset, const void* data, size_t n) override {
    // Bytes inside the file overwrite what is there; new ones need room.
    const uint64_t growth = offset + n > m_end ? offset + n - std::max(offset, m_end) : 0;
    size_t take = n;
    if (int64_t(growth) > m_disk->room) {
      // With 100 bytes written and 10 of room, 30 bytes at offset 90 grow the file by 20. Ten
      // overwrite and ten fit, so 20 are taken; the rest meets ENOSPC on the next attempt.
      const uint64_t fits =
          offset >= m_end ? uint64_t(m_disk->room) : m_end - offset + uint64_t(m_disk->room);
      take = size_t(std::min<uint64_t>(n, fits));
      if (take == 0) {
        errno = ENOSPC;
        return -1;
      }
    }
    const ssize_t done = OutputFile::WriteSomeAt(offset, data, take);
    // Charges what was really written, which can be less than what was asked for.
    if (done > 0 && offset + uint64_t(done) > m_end) {
      m_disk->room -= int64_t(offset + uint64_t(done) - m_end);
      m_end = offset + uint64_t(done);
    }
    return done;
  }

 private:
  std::shared_ptr<TestDisk> m_disk;
  // Each file tracks its own end, while the room belongs to the disk.
  uint64_t m_end = 0;
};
}  // namespace

OutputFileMaker FilesOn(std::shared_ptr<TestDisk> disk) {
  // The lambda shares ownership of the disk, so a test that keeps its pointer can set the room to
  // 0 under open files.
  return [disk](const QString& path) { return FileOnTestDisk::Make(path, disk); };
}

RecorderFixture::RecorderFixture() {
  m_window.resize(360, 120);
  m_window.show();
}

RecorderFixture::~RecorderFixture() {
  // Members are destroyed in reverse order, so without this the message box capture and temporary
  // folder would go before the recorder. It also goes before the device is switched.
  m_recorder.reset();
  wavein::UseAlsaDevice();
}

void RecorderFixture::UseScript(const wavein::Script& script) {
  std::string error;
  if (!wavein::UseScriptedDevice(script, &error)) qFatal("scripted device: %s", error.c_str());
}

CWaveRecorder& RecorderFixture::Make(const QString& library) {
  m_recorder = std::make_unique<CWaveRecorder>();
  m_recorder->SetEncoderLibrary(library);
  CWnd parent;
  parent.Attach(&m_window);
  const QRect place(10, 10, 340, 100);
  if (!m_recorder->Initialize(0, 4096, &parent, &place, {}, nullptr)) qWarning("Initialize failed");
  return *m_recorder;
}

QStringList RecorderFixture::Texts() const {
  QStringList texts;
  for (const MessageBoxCall& call : m_boxes) texts << call.text;
  return texts;
}

bool RecorderFixture::PumpUntil(const std::function<bool()>& cond, int ms) {
  return QTest::qWaitFor(cond, ms);
}

bool RecorderFixture::WaitReady(int ms) {
  return PumpUntil(
      [this] {
        // Both are needed: the status alone does not show that the device has closed.
        return m_recorder->GetStatus() == CWaveRecorder::StatusReady && !m_recorder->IsDeviceOpen();
      },
      ms);
}

FakeLame::FakeLame(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
  if (!handle) qFatal("%s", dlerror());
  reset = reinterpret_cast<void (*)(int)>(dlsym(handle, "FakeLameReset"));
  calls = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "FakeLameCalls"));
  usedAfterFailure = reinterpret_cast<int (*)()>(dlsym(handle, "FakeLameUsedAfterFailure"));
  samples = reinterpret_cast<unsigned long long (*)()>(dlsym(handle, "FakeLameSamples"));
  tagPath = reinterpret_cast<const char* (*)()>(dlsym(handle, "FakeLameTagPath"));
  reset(0);
}

FakeLame::~FakeLame() { dlclose(handle); }

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  // A missing file and an empty one both give an empty array.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QByteArray Le(uint32_t value, int bytes) {
  QByteArray out;
  for (int i = 0; i < bytes; ++i) out.append(char(value >> (8 * i)));
  return out;
}

QByteArray WavHeader(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes) {
  const uint16_t align = uint16_t(channels * bits / 8);
  QByteArray h;
  // The RIFF size leaves out its own first 8 bytes: 4096 data bytes give 4134 in a 4142-byte file.
  // Odd data adds a pad byte here but not to the data chunk's size.
  h += "RIFF" + Le(4 + 8 + 18 + 8 + dataBytes + (dataBytes & 1), 4) + "WAVE";
  h += "fmt " + Le(18, 4);
  h += Le(1, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * align, 4) + Le(align, 2) + Le(bits, 2) +
       Le(0, 2);
  h += "data" + Le(dataBytes, 4);
  return h;
}

std::vector<Mp3Frame> ParseMp3(const QByteArray& bytes, long* end) {
  static const int kMpeg1Layer3[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                       112, 128, 160, 192, 224, 256, 320, 0};
  static const int kRates[4] = {44100, 48000, 32000, 0};
  std::vector<Mp3Frame> frames;
  long at = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
  while (at + 4 <= bytes.size()) {
    if (p[at] != 0xFF || (p[at + 1] & 0xE0) != 0xE0) break;
    Mp3Frame f{};
    f.offset = at;
    const int v = (p[at + 1] >> 3) & 3, l = (p[at + 1] >> 1) & 3;
    f.version = v == 3 ? 1 : v == 2 ? 2 : 0;
    f.layer = l == 1 ? 3 : l == 2 ? 2 : l == 3 ? 1 : 0;
    f.kbps = kMpeg1Layer3[p[at + 2] >> 4];
    f.rate = kRates[(p[at + 2] >> 2) & 3];
    f.channelMode = p[at + 3] >> 6;
    const int padding = (p[at + 2] >> 1) & 1;
    // The tables hold 0 for rates that give no computable length, so this also prevents a division
    // by zero below.
    if (f.version != 1 || f.layer != 3 || f.kbps == 0 || f.rate == 0) break;
    // 128 kbps at 44100 Hz gives 417 bytes, or 418 with padding.
    f.length = 144000 * f.kbps / f.rate + padding;
    frames.push_back(f);
    // The length is not checked against the file, so a cut last frame leaves the end offset beyond
    // the file's size. Comparing the two reveals it.
    at += f.length;
  }
  if (end) *end = at;
  return frames;
}

bool HasInfoTag(const QByteArray& bytes, const Mp3Frame& first) {
  // The tag follows the 4-byte header and the side information, so it starts 21 bytes into a mono
  // frame and 36 into the others.
  const int sideInfo = first.channelMode == 3 ? 17 : 32;
  const QByteArray tag = bytes.mid(first.offset + 4 + sideInfo, 4);
  return tag == "Info" || tag == "Xing";
}

std::vector<int16_t> DecodeToPcm(const QString& path) {
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ac"),
                QStringLiteral("1"), QStringLiteral("-")});
  // Also covers ffmpeg failing to start or running longer than a minute.
  if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return {};
  const QByteArray raw = ffmpeg.readAllStandardOutput();
  std::vector<int16_t> pcm(size_t(raw.size()) / 2);
  std::memcpy(pcm.data(), raw.constData(), pcm.size() * 2);
  return pcm;
}

namespace {
// Rising zero crossings, interpolated between samples.
std::vector<double> RisingCrossings(const std::vector<int16_t>& pcm, size_t skip) {
  std::vector<double> at;
  // Samples of -100 at index 9 and 300 at index 10 cross at 9.25.
  for (size_t i = skip + 1; i < pcm.size(); ++i)
    if (pcm[i - 1] < 0 && pcm[i] >= 0)
      at.push_back(double(i - 1) + double(-pcm[i - 1]) / double(pcm[i] - pcm[i - 1]));
  return at;
}
}  // namespace

double SineFrequency(const std::vector<int16_t>& pcm, int rate) {
  const std::vector<double> at = RisingCrossings(pcm, 1024);
  if (at.size() < 2) return 0;
  // N crossings enclose N - 1 periods: 101 of them spanning 4410 samples at 44100 Hz give 1000 Hz.
  return double(at.size() - 1) * rate / (at.back() - at.front());
}

double WorstPeriodError(const std::vector<int16_t>& pcm, size_t skip) {
  // The last few periods are left out: the encoder's end is no sine.
  std::vector<double> at = RisingCrossings(pcm, skip);
  // Too few crossings to judge gives a huge error, so a check against an upper bound fails rather
  // than passes.
  if (at.size() < 20) return 1e9;
  at.resize(at.size() - 5);
  const double mean = (at.back() - at.front()) / double(at.size() - 1);
  double worst = 0;
  for (size_t i = 1; i < at.size(); ++i)
    worst = std::max(worst, std::abs(at[i] - at[i - 1] - mean));
  return worst;
}
