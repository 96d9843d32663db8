// The encoder library's interface: the configuration record, the version
// record, result codes and the seven entry points, as a program binds them by
// name at run time (dlopen of kLameEncLibraryName, dlsym of each name).
//
// The library (lame_enc.so, built from platform/lame_enc) encodes 16-bit PCM
// to MPEG audio Layer III with libmp3lame. On Linux the record's DWORD/LONG
// fields are 32 bits, the records are byte-packed, the stream handle is
// pointer-sized. Paths are file-system bytes (QFile::encodeName of a name).
//
// One stream's life:
//   beInitStream(&cfg, &samples, &bufferSize, &stream)   samples per chunk (all
//       channels), and the output buffer size every call below needs
//   beEncodeChunk(stream, n, pcm, out, &outBytes)         n 16-bit samples
//       (interleaved for two channels), at most `samples` per call
//   beDeinitStream(stream, out, &outBytes)                the last bytes
//   beCloseStream(stream)                                 the stream takes no
//       more audio; a flushed stream that writes a tag keeps its state for:
//   beWriteInfoTag(stream, path)                          reopens the closed
//       file and writes the Info tag into its first frame, then frees the
//       stream. Without it, beWriteVBRHeader(path) does the same for the
//       stream closed last.
// Every call with an unknown or finished handle returns BE_ERR_INVALID_HANDLE.
// Streams are independent; one stream is used by one thread at a time.
// Streams never tagged are freed when the library is unloaded.
#pragma once

#include <cstddef>
#include <cstdint>

// The library's file name; the program looks for it in its own folder first.
inline constexpr char kLameEncLibraryName[] = "lame_enc.so";

using BE_ERR = uint32_t;
using HBE_STREAM = uintptr_t;

inline constexpr BE_ERR BE_ERR_SUCCESSFUL = 0x00000000;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT = 0x00000001;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 0x00000002;
inline constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 0x00000003;
inline constexpr BE_ERR BE_ERR_INVALID_HANDLE = 0x00000004;
inline constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 0x00000005;

// dwConfig: the record's form.
inline constexpr uint32_t BE_CONFIG_MP3 = 0;     // the short form (format.mp3)
inline constexpr uint32_t BE_CONFIG_LAME = 256;  // the LAME form (format.LHV1)

// nMode
inline constexpr int32_t BE_MP3_MODE_STEREO = 0;
inline constexpr int32_t BE_MP3_MODE_JSTEREO = 1;
inline constexpr int32_t BE_MP3_MODE_DUALCHANNEL = 2;
inline constexpr int32_t BE_MP3_MODE_MONO = 3;

// dwMpegVersion
inline constexpr uint32_t MPEG2 = 0;
inline constexpr uint32_t MPEG1 = 1;

// nPreset. A preset is applied first; the record's rate settings (constant
// bit rate unless bEnableVBR) and its quality come after it and hold.
inline constexpr int32_t LQP_NOPRESET = -1;
inline constexpr int32_t LQP_NORMAL_QUALITY = 0;
inline constexpr int32_t LQP_LOW_QUALITY = 1;
inline constexpr int32_t LQP_HIGH_QUALITY = 2;
inline constexpr int32_t LQP_VOICE_QUALITY = 3;
inline constexpr int32_t LQP_R3MIX = 4;
inline constexpr int32_t LQP_VERYHIGH_QUALITY = 5;
inline constexpr int32_t LQP_STANDARD = 6;
inline constexpr int32_t LQP_FAST_STANDARD = 7;
inline constexpr int32_t LQP_EXTREME = 8;
inline constexpr int32_t LQP_FAST_EXTREME = 9;
inline constexpr int32_t LQP_INSANE = 10;
inline constexpr int32_t LQP_ABR = 11;
inline constexpr int32_t LQP_CBR = 12;
inline constexpr int32_t LQP_MEDIUM = 13;
inline constexpr int32_t LQP_FAST_MEDIUM = 14;

// nVbrMethod (with bEnableVBR)
inline constexpr int32_t VBR_METHOD_NONE = -1;
inline constexpr int32_t VBR_METHOD_DEFAULT = 0;
inline constexpr int32_t VBR_METHOD_OLD = 1;
inline constexpr int32_t VBR_METHOD_NEW = 2;
inline constexpr int32_t VBR_METHOD_MTRH = 3;
inline constexpr int32_t VBR_METHOD_ABR = 4;

#pragma pack(push, 1)
// The configuration record: 331 bytes, zero-filled before use.
struct BE_CONFIG {
  uint32_t dwConfig;  // BE_CONFIG_LAME (or BE_CONFIG_MP3)
  union {
    struct {
      uint32_t dwSampleRate;
      uint8_t byMode;
      uint16_t wBitrate;
      int32_t bPrivate;
      int32_t bCRC;
      int32_t bCopyright;
      int32_t bOriginal;
    } mp3;
    struct {
      uint32_t dwStructVersion;  // 1
      uint32_t dwStructSize;     // sizeof(BE_CONFIG)
      uint32_t dwSampleRate;     // of the PCM given
      uint32_t dwReSampleRate;   // of the MP3 (0: the same)
      int32_t nMode;             // BE_MP3_MODE_*
      uint32_t dwBitrate;        // kbit/s (constant rate; minimum with VBR)
      uint32_t dwMaxBitrate;     // kbit/s, maximum with VBR
      int32_t nPreset;           // LQP_*
      uint32_t dwMpegVersion;    // MPEG1/MPEG2: the version follows the sample rate
      uint32_t dwPsyModel;       // unused
      uint32_t dwEmphasis;
      int32_t bPrivate;
      int32_t bCRC;
      int32_t bCopyright;
      int32_t bOriginal;
      int32_t bWriteVBRHeader;  // reserve the Info/Xing frame for the tag
      int32_t bEnableVBR;
      int32_t nVBRQuality;    // 0 (best) .. 9, with bEnableVBR
      uint32_t dwVbrAbr_bps;  // with VBR_METHOD_ABR: mean rate, bit/s (or kbit/s if < 1000)
      int32_t nVbrMethod;     // VBR_METHOD_*
      int32_t bNoRes;         // no bit reservoir
      int32_t bStrictIso;
      // Encoder quality 0 (slowest) .. 9 in the low byte, taken only when the
      // high byte is its complement (e.g. 0xFA05 for 5); any other value,
      // 0 included, leaves the encoder at quality 5.
      uint16_t nQuality;
      uint8_t btReserved[237];
    } LHV1;
  } format;
};

inline constexpr int BE_MAX_HOMEPAGE = 128;
// The version record: 265 bytes.
struct BE_VERSION {
  uint8_t byDLLMajorVersion;  // the interface's version
  uint8_t byDLLMinorVersion;
  uint8_t byMajorVersion;  // the encoder's (libmp3lame's) version
  uint8_t byMinorVersion;
  uint8_t byDay;  // the library's build date
  uint8_t byMonth;
  uint16_t wYear;
  char zHomepage[BE_MAX_HOMEPAGE + 1];
  uint8_t byAlphaLevel;
  uint8_t byBetaLevel;
  uint8_t byMMXEnabled;
  uint8_t btReserved[125];
};
#pragma pack(pop)

static_assert(sizeof(BE_CONFIG) == 331);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwStructVersion) == 4);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwStructSize) == 8);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwSampleRate) == 12);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwReSampleRate) == 16);
static_assert(offsetof(BE_CONFIG, format.LHV1.nMode) == 20);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwBitrate) == 24);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwMaxBitrate) == 28);
static_assert(offsetof(BE_CONFIG, format.LHV1.nPreset) == 32);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwMpegVersion) == 36);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwPsyModel) == 40);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwEmphasis) == 44);
static_assert(offsetof(BE_CONFIG, format.LHV1.bPrivate) == 48);
static_assert(offsetof(BE_CONFIG, format.LHV1.bCRC) == 52);
static_assert(offsetof(BE_CONFIG, format.LHV1.bCopyright) == 56);
static_assert(offsetof(BE_CONFIG, format.LHV1.bOriginal) == 60);
static_assert(offsetof(BE_CONFIG, format.LHV1.bWriteVBRHeader) == 64);
static_assert(offsetof(BE_CONFIG, format.LHV1.bEnableVBR) == 68);
static_assert(offsetof(BE_CONFIG, format.LHV1.nVBRQuality) == 72);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwVbrAbr_bps) == 76);
static_assert(offsetof(BE_CONFIG, format.LHV1.nVbrMethod) == 80);
static_assert(offsetof(BE_CONFIG, format.LHV1.bNoRes) == 84);
static_assert(offsetof(BE_CONFIG, format.LHV1.bStrictIso) == 88);
static_assert(offsetof(BE_CONFIG, format.LHV1.nQuality) == 92);
static_assert(offsetof(BE_CONFIG, format.LHV1.btReserved) == 94);
static_assert(sizeof(BE_VERSION) == 265);

// The entry points' types, for binding by name.
extern "C" {
using BEINITSTREAM = BE_ERR (*)(BE_CONFIG* pbeConfig, uint32_t* dwSamples, uint32_t* dwBufferSize,
                                HBE_STREAM* phbeStream);
using BEENCODECHUNK = BE_ERR (*)(HBE_STREAM hbeStream, uint32_t nSamples, int16_t* pSamples,
                                 uint8_t* pOutput, uint32_t* pdwOutput);
using BEDEINITSTREAM = BE_ERR (*)(HBE_STREAM hbeStream, uint8_t* pOutput, uint32_t* pdwOutput);
using BECLOSESTREAM = BE_ERR (*)(HBE_STREAM hbeStream);
using BEVERSION = void (*)(BE_VERSION* pbeVersion);
using BEWRITEVBRHEADER = BE_ERR (*)(const char* lpszFileName);
using BEWRITEINFOTAG = BE_ERR (*)(HBE_STREAM hbeStream, const char* lpszFileName);
}

// The entry points' names.
inline constexpr char TEXT_BEINITSTREAM[] = "beInitStream";
inline constexpr char TEXT_BEENCODECHUNK[] = "beEncodeChunk";
inline constexpr char TEXT_BEDEINITSTREAM[] = "beDeinitStream";
inline constexpr char TEXT_BECLOSESTREAM[] = "beCloseStream";
inline constexpr char TEXT_BEVERSION[] = "beVersion";
inline constexpr char TEXT_BEWRITEVBRHEADER[] = "beWriteVBRHeader";
inline constexpr char TEXT_BEWRITEINFOTAG[] = "beWriteInfoTag";
