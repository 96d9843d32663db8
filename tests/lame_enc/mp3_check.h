// Checks on MP3 files and PCM for tests: the frame headers of a file, its
// Info tag, decoding through ffmpeg, and a sine's frequency.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mp3check {

struct Frame {
  size_t offset = 0;
  int version = 0;  // 1: MPEG-1, 2: MPEG-2, 25: MPEG-2.5
  int layer = 0;
  int kbps = 0;
  int rate = 0;
  int channelMode = 0;  // 3: mono
  size_t length = 0;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The frame header at `at`, or false when there is none.
inline bool ParseHeader(const std::vector<uint8_t>& b, size_t at, Frame* f) {
  if (at + 4 > b.size() || b[at] != 0xFF || (b[at + 1] & 0xE0) != 0xE0) return false;
  const int v = (b[at + 1] >> 3) & 3, l = (b[at + 1] >> 1) & 3;
  const int bi = b[at + 2] >> 4, ri = (b[at + 2] >> 2) & 3, pad = (b[at + 2] >> 1) & 1;
  if (v == 1 || l != 1 || bi == 0 || bi == 15 || ri == 3) return false;  // Layer III only
  static const int kV1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int kV2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static const int kRates[] = {44100, 48000, 32000};
  f->offset = at;
  f->version = v == 3 ? 1 : v == 2 ? 2 : 25;
  f->layer = 3;
  f->kbps = f->version == 1 ? kV1[bi] : kV2[bi];
  f->rate = kRates[ri] / (f->version == 1 ? 1 : f->version == 2 ? 2 : 4);
  f->channelMode = b[at + 3] >> 6;
  f->length = (f->version == 1 ? 144 : 72) * f->kbps * 1000 / f->rate + pad;
  return true;
}

// Every frame from the start of the file (after an ID3v2 tag, if any), frame
// after frame; *tail gets the bytes after the last frame.
inline std::vector<Frame> Frames(const std::vector<uint8_t>& b, size_t* tail = nullptr) {
  std::vector<Frame> frames;
  size_t at = 0;
  if (b.size() >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
    at = 10 + ((b[6] & 0x7F) << 21 | (b[7] & 0x7F) << 14 | (b[8] & 0x7F) << 7 | (b[9] & 0x7F));
  }
  Frame f;
  while (ParseHeader(b, at, &f) && at + f.length <= b.size()) {
    frames.push_back(f);
    at += f.length;
  }
  if (tail) *tail = b.size() - at;
  return frames;
}

// "Info" or "Xing" when the first frame carries the tag, else empty.
inline std::string TagOf(const std::vector<uint8_t>& b, const Frame& first) {
  const size_t side =
      first.version == 1 ? (first.channelMode == 3 ? 17 : 32) : (first.channelMode == 3 ? 9 : 17);
  const size_t at = first.offset + 4 + side;
  if (at + 4 > b.size()) return {};
  const std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 4));
  return id == "Info" || id == "Xing" ? id : std::string();
}

// Decodes an MP3 file to mono 16-bit PCM at its own rate through ffmpeg.
inline std::vector<int16_t> Decode(const std::string& path) {
  std::vector<int16_t> pcm;
  const std::string cmd = "ffmpeg -v error -nostdin -i '" + path + "' -f s16le -ac 1 - 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return pcm;
  int16_t buf[4096];
  size_t n;
  while ((n = fread(buf, sizeof(int16_t), 4096, p)) > 0) pcm.insert(pcm.end(), buf, buf + n);
  pclose(p);
  return pcm;
}

// The frequency of a sine from its rising zero crossings between `from` and
// `to` (sample indexes), interpolated; 0 when there are too few.
inline double SineFrequency(const std::vector<int16_t>& pcm, int rate, size_t from = 0,
                            size_t to = SIZE_MAX) {
  to = std::min(to, pcm.size());
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (pcm[i - 1] < 0 && pcm[i] >= 0) {
      const double t = (i - 1) + double(-pcm[i - 1]) / double(pcm[i] - pcm[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 3) return 0;
  return (crossings - 1) * rate / (last - first);
}

// Root mean square of pcm[from, to).
inline double Rms(const std::vector<int16_t>& pcm, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, pcm.size());
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(pcm[i]) * pcm[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

}  // namespace mp3check
