// Message bytes and command codes of the control protocol.
#pragma once

#include <cstdint>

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
