// The byte layout of the control protocol, in one place for the link, the
// stand-in server, the tests' peers and the benchmarks: message bytes and
// command codes, the default port, the limits the formats set, and the
// little-endian fields (16 bits for counts and text lengths, 32 bits for
// status fields and upload lengths; the status fields are signed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int kDefaultPort = 1580;

inline constexpr char kGreeting[] = "TOLQ";      // 4 bytes, answered "OK"
inline constexpr char kLeave[] = "QQQ";          // 3 bytes, no answer
inline constexpr char kUploadHeader[] = "UPF";   // 3 bytes
inline constexpr uint8_t kCommandPacket = 0x53;  // 'S', code, argument
inline constexpr uint8_t kStatusQuery = 0x47;    // 'G', count lo, count hi
inline constexpr uint8_t kReadText = 0x59;       // 'Y', length lo, length hi, text
inline constexpr uint8_t kUploadGoOn = 'K';
inline constexpr uint8_t kUploadFailed = 'E';

enum CommandCode : uint8_t {
  SwitchScheduleCode = 1,
  PlayCommonTrack = 2,
  PlayListTrack = 3,
  PlayerControl = 4,
  PlaySongListEntry = 5,
};

enum PlayerControlArg : uint8_t {
  PlayPause = 1,
  PreviousTrack = 2,
  NextTrack = 3,
  StopPlayback = 4,
  VolumeUp = 5,
  VolumeDown = 6,
  Mute = 7,
  MaxVolume = 8,
};

// SwitchSchedule arguments, in the order of both dialogs' schedule lists.
inline constexpr int kScheduleCount = 5;

// Limits the formats set.
// The client keeps each status text and entry in a 260-byte buffer with its NUL.
inline constexpr size_t kStatusTextBuffer = 260;
// ReadText's length is 16 bits and counts the NUL.
inline constexpr size_t kMaxReadTextBytes = 0xFFFF;
// Upload content goes out in pieces of this size and a last smaller one.
inline constexpr size_t kUploadPiece = 1000;

namespace wire {

inline void PutLe16(unsigned char* p, uint16_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
}

inline void PutLe32(unsigned char* p, uint32_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}

inline uint16_t GetLe16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t GetLe32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A signed 32-bit field (two's complement).
inline int32_t GetLe32Signed(const unsigned char* p) { return static_cast<int32_t>(GetLe32(p)); }

// The field as bytes, to append to a message.
inline std::string Le16(uint16_t value) {
  unsigned char b[2];
  PutLe16(b, value);
  return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

inline std::string Le32(uint32_t value) {
  unsigned char b[4];
  PutLe32(b, value);
  return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

}  // namespace wire
