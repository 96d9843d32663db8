// The encoder library through its entry points, loaded by name as the
// recorder loads it, with the record the recorder fills.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "platform/lame_enc/lame_enc_library.h"
#include "tests/lame_enc/mp3_check.h"

namespace {

namespace fs = std::filesystem;

// Our encoder library, loaded as the recorder loads it.
struct Library : LameEncApi {
  explicit Library(const char* path) : loaded(LameEncLibrary::Load(path)) {
    if (loaded) static_cast<LameEncApi&>(*this) = loaded->api();
  }
  std::optional<LameEncLibrary> loaded;
};

// The record the recorder opens its streams with.
BE_CONFIG RecorderRecord(uint32_t rate = 44100, int32_t mode = BE_MP3_MODE_MONO) {
  return RecordingConfig(rate, mode == BE_MP3_MODE_MONO);
}

std::vector<int16_t> Sine(double hz, double seconds, int rate = 44100, int channels = 1) {
  const size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<int16_t> pcm(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double f = c == 0 ? hz : hz * 1.5;
      pcm[i * channels + c] =
          static_cast<int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * f * i / rate)));
    }
  }
  return pcm;
}

class LameEncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.loaded);
    ASSERT_NE(lib.writeInfoTag, nullptr);
    dir = fs::temp_directory_path() / ("lame_enc_test." + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Encodes pcm the way the recorder does: chunks of the size the stream
  // asks for, flush, close, file closed, then the tag.
  std::string Encode(BE_CONFIG record, const std::vector<int16_t>& pcm, const char* name,
                     bool infoTag = true) {
    const std::string path = (dir / name).string();
    uint32_t samples = 0, outSize = 0;
    HBE_STREAM stream = 0;
    EXPECT_EQ(lib.initStream(&record, &samples, &outSize, &stream), BE_ERR_SUCCESSFUL);
    if (samples == 0) return path;
    FILE* f = std::fopen(path.c_str(), "wb+");
    std::vector<uint8_t> out(outSize);
    uint32_t got = 0;
    for (size_t at = 0; at + samples <= pcm.size(); at += samples) {
      EXPECT_EQ(
          lib.encodeChunk(stream, samples, const_cast<int16_t*>(pcm.data() + at), out.data(), &got),
          BE_ERR_SUCCESSFUL);
      std::fwrite(out.data(), 1, got, f);
    }
    EXPECT_EQ(lib.deinitStream(stream, out.data(), &got), BE_ERR_SUCCESSFUL);
    std::fwrite(out.data(), 1, got, f);
    EXPECT_EQ(lib.closeStream(stream), BE_ERR_SUCCESSFUL);
    std::fclose(f);
    if (infoTag)
      EXPECT_EQ(lib.writeInfoTag(stream, path.c_str()), BE_ERR_SUCCESSFUL);
    else
      EXPECT_EQ(lib.writeVBRHeader(path.c_str()), BE_ERR_SUCCESSFUL);
    return path;
  }

  Library lib{LAME_ENC_PATH};
  fs::path dir;
};

TEST_F(LameEncTest, RecorderRecordGivesConstant64kMonoMpeg1WithInfoTag) {
  BE_CONFIG record = RecorderRecord();
  uint32_t samples = 0, outSize = 0;
  HBE_STREAM stream = 0;
  ASSERT_EQ(lib.initStream(&record, &samples, &outSize, &stream), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(samples, 1152u);  // one MPEG-1 frame of one channel
  EXPECT_GE(outSize, 1152u * 5 / 4 + 7200);
  EXPECT_NE(stream, 0u);
  EXPECT_EQ(lib.closeStream(stream), BE_ERR_SUCCESSFUL);

  const double seconds = 5;
  const auto pcm = Sine(1000, seconds);
  const std::string path = Encode(RecorderRecord(), pcm, "sine.mp3");
  const auto bytes = mp3check::ReadFile(path);
  size_t tail = 0;
  const auto frames = mp3check::Frames(bytes, &tail);
  ASSERT_GT(frames.size(), 2u);
  EXPECT_EQ(tail, 0u) << "bytes after the last frame";
  for (const auto& f : frames) {
    ASSERT_EQ(f.version, 1) << "frame at " << f.offset;
    ASSERT_EQ(f.layer, 3);
    ASSERT_EQ(f.rate, 44100);
    ASSERT_EQ(f.channelMode, 3);
    ASSERT_EQ(f.kbps, 64) << "frame at " << f.offset;
  }
  EXPECT_EQ(mp3check::TagOf(bytes, frames[0]), "Info");
  // Audio frames: the PCM given (whole chunks) plus the encoder's delay and padding.
  const double audio = double(frames.size() - 1) * 1152 / 44100;
  const double encoded = double(pcm.size() / 1152 * 1152) / 44100;
  EXPECT_GE(audio, encoded);
  EXPECT_LE(audio, encoded + 3.0 * 1152 / 44100);

  const auto decoded = mp3check::Decode(path);
  ASSERT_GT(decoded.size(), 44100u * 4);
  // The decoder drops the delay the Info tag announces: the length matches.
  EXPECT_NEAR(double(decoded.size()), double(pcm.size() / 1152 * 1152), 1152);
  EXPECT_NEAR(mp3check::SineFrequency(decoded, 44100, 4410, decoded.size() - 4410), 1000.0, 1.0);
  EXPECT_NEAR(mp3check::Rms(decoded, 4410, 44100 * 4), 16000 / std::sqrt(2.0), 1500);
}

// Whatever the preset, the record's constant rate holds: no VBR, no ABR.
TEST_F(LameEncTest, PresetsKeepTheConstantRate) {
  const auto pcm = Sine(440, 2);
  for (int32_t preset :
       {LQP_NOPRESET, LQP_NORMAL_QUALITY, LQP_R3MIX, LQP_STANDARD, LQP_FAST_STANDARD, LQP_EXTREME,
        LQP_INSANE, LQP_ABR, LQP_CBR, LQP_MEDIUM, LQP_FAST_MEDIUM, 1000, 12345}) {
    SCOPED_TRACE(preset);
    BE_CONFIG record = RecorderRecord();
    record.format.LHV1.nPreset = preset;
    const auto bytes = mp3check::ReadFile(Encode(record, pcm, "preset.mp3"));
    const auto frames = mp3check::Frames(bytes);
    ASSERT_GT(frames.size(), 10u);
    for (const auto& f : frames) ASSERT_EQ(f.kbps, 64) << "frame at " << f.offset;
    EXPECT_EQ(mp3check::TagOf(bytes, frames[0]), "Info");
  }
}

// The quality field counts only when its high byte is the complement of its
// low byte; 0 leaves the encoder at quality 5, not at its slowest, 0. The
// encoder is deterministic, so equal settings give equal files.
TEST_F(LameEncTest, QualityFieldZeroMeansTheUsualQuality) {
  const auto pcm = Sine(440, 2);
  auto encodeWith = [&](uint16_t quality, int32_t preset = LQP_R3MIX) {
    BE_CONFIG record = RecorderRecord();
    record.format.LHV1.nQuality = quality;
    record.format.LHV1.nPreset = preset;
    return mp3check::ReadFile(Encode(record, pcm, "quality.mp3"));
  };
  const auto zero = encodeWith(0);
  EXPECT_EQ(zero, encodeWith(0xFA05));  // explicit 5
  EXPECT_NE(zero, encodeWith(0xFF00));  // explicit 0, the slowest
  EXPECT_EQ(zero, encodeWith(0x1234));  // not a complement: ignored
  EXPECT_EQ(encodeWith(0xFF00, LQP_NOPRESET), encodeWith(0, LQP_VERYHIGH_QUALITY));
}

TEST_F(LameEncTest, VbrHeaderEntryTagsTheStreamClosedLast) {
  const auto pcm = Sine(440, 1);
  const auto bytes = mp3check::ReadFile(Encode(RecorderRecord(), pcm, "vbr.mp3", false));
  const auto frames = mp3check::Frames(bytes);
  ASSERT_GT(frames.size(), 2u);
  EXPECT_EQ(mp3check::TagOf(bytes, frames[0]), "Info");
  EXPECT_EQ(lib.writeVBRHeader((dir / "vbr.mp3").c_str()), BE_ERR_INVALID_HANDLE);  // used up
}

TEST_F(LameEncTest, JointStereoStreamTakesInterleavedChunks) {
  BE_CONFIG record = RecorderRecord(44100, BE_MP3_MODE_JSTEREO);
  record.format.LHV1.dwBitrate = record.format.LHV1.dwMaxBitrate = 128;
  uint32_t samples = 0, outSize = 0;
  HBE_STREAM stream = 0;
  ASSERT_EQ(lib.initStream(&record, &samples, &outSize, &stream), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(samples, 2304u);
  lib.closeStream(stream);
  const auto bytes = mp3check::ReadFile(Encode(record, Sine(440, 2, 44100, 2), "stereo.mp3"));
  const auto frames = mp3check::Frames(bytes);
  ASSERT_GT(frames.size(), 10u);
  for (const auto& f : frames) ASSERT_EQ(f.channelMode, 1);
  for (const auto& f : frames) ASSERT_EQ(f.kbps, 128);
}

TEST_F(LameEncTest, BadRecordsAndHandlesAreRefused) {
  uint32_t samples = 0, outSize = 0;
  HBE_STREAM stream = 0;
  struct Case {
    const char* what;
    void (*change)(BE_CONFIG&);
    BE_ERR result;
  };
  const Case cases[] = {
      {"unknown form", [](BE_CONFIG& c) { c.dwConfig = 7; }, BE_ERR_INVALID_FORMAT},
      {"unknown mode", [](BE_CONFIG& c) { c.format.LHV1.nMode = 9; },
       BE_ERR_INVALID_FORMAT_PARAMETERS},
      {"record too long", [](BE_CONFIG& c) { c.format.LHV1.dwStructSize = 400; },
       BE_ERR_INVALID_FORMAT_PARAMETERS},
      {"no version", [](BE_CONFIG& c) { c.format.LHV1.dwStructVersion = 0; },
       BE_ERR_INVALID_FORMAT_PARAMETERS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BE_CONFIG record = RecorderRecord();
    c.change(record);
    EXPECT_EQ(lib.initStream(&record, &samples, &outSize, &stream), c.result);
  }
  EXPECT_EQ(lib.initStream(nullptr, &samples, &outSize, &stream), BE_ERR_INVALID_FORMAT_PARAMETERS);

  uint8_t out[16384];
  uint32_t got = 0;
  int16_t pcm[4608] = {};
  EXPECT_EQ(lib.encodeChunk(987654, 1152, pcm, out, &got), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(lib.deinitStream(987654, out, &got), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(lib.closeStream(987654), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(lib.writeInfoTag(987654, "/nonexistent"), BE_ERR_INVALID_HANDLE);

  BE_CONFIG record = RecorderRecord();
  ASSERT_EQ(lib.initStream(&record, &samples, &outSize, &stream), BE_ERR_SUCCESSFUL);
  ASSERT_LE(outSize, sizeof out);
  // More samples than a chunk could overrun the caller's output buffer.
  EXPECT_EQ(lib.encodeChunk(stream, samples + 1, pcm, out, &got), BE_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(lib.encodeChunk(stream, samples, pcm, out, &got), BE_ERR_SUCCESSFUL);
  // A stream closed unfinished (after a failed chunk) is gone for good.
  EXPECT_EQ(lib.closeStream(stream), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(lib.encodeChunk(stream, samples, pcm, out, &got), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(lib.deinitStream(stream, out, &got), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(lib.writeInfoTag(stream, "/nonexistent"), BE_ERR_INVALID_HANDLE);

  // A finished stream whose file cannot be opened is freed all the same.
  ASSERT_EQ(lib.initStream(&record, &samples, &outSize, &stream), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(lib.deinitStream(stream, out, &got), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(lib.closeStream(stream), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(lib.writeInfoTag(stream, (dir / "missing" / "x.mp3").c_str()),
            BE_ERR_INVALID_FORMAT_PARAMETERS);
  EXPECT_EQ(lib.writeInfoTag(stream, "/nonexistent"), BE_ERR_INVALID_HANDLE);
}

// A stream stopped before any chunk still gives a valid, tagged file.
TEST_F(LameEncTest, EmptyStreamStillFinishes) {
  const auto bytes = mp3check::ReadFile(Encode(RecorderRecord(), {}, "empty.mp3"));
  const auto frames = mp3check::Frames(bytes);
  ASSERT_GE(frames.size(), 1u);
  EXPECT_EQ(mp3check::TagOf(bytes, frames[0]), "Info");
}

// A finished stream whose tag is never asked for is freed with the library
// (the sanitizer build's leak check sees it otherwise).
TEST_F(LameEncTest, UntaggedStreamIsFreedWithTheLibrary) {
  BE_CONFIG record = RecorderRecord();
  uint32_t samples = 0, outSize = 0, got = 0;
  HBE_STREAM stream = 0;
  ASSERT_EQ(lib.initStream(&record, &samples, &outSize, &stream), BE_ERR_SUCCESSFUL);
  std::vector<uint8_t> out(outSize);
  ASSERT_EQ(lib.deinitStream(stream, out.data(), &got), BE_ERR_SUCCESSFUL);
  ASSERT_EQ(lib.closeStream(stream), BE_ERR_SUCCESSFUL);
}

TEST_F(LameEncTest, VersionRecordIsFilled) {
  BE_VERSION v;
  std::memset(&v, 0xAB, sizeof v);
  lib.version(&v);
  EXPECT_EQ(v.byDLLMajorVersion, 1);
  EXPECT_EQ(v.byMajorVersion, 3);
  EXPECT_GE(v.byMinorVersion, 98);
  EXPECT_GE(v.wYear, 2024);
  EXPECT_GE(v.byMonth, 1);
  EXPECT_LE(v.byMonth, 12);
  EXPECT_GE(v.byDay, 1);
  EXPECT_LE(v.byDay, 31);
  EXPECT_NE(std::string(v.zHomepage), "");
  EXPECT_LT(std::strlen(v.zHomepage), sizeof v.zHomepage);
  for (uint8_t b : v.btReserved) ASSERT_EQ(b, 0);
}

}  // namespace
