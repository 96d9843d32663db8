// The encoder library's seven entry points over libmp3lame.
//
// The record's settings map onto LAME in this order: the preset first, then
// the rate settings (constant bit rate unless the record enables VBR), then
// the quality, so a preset never turns a constant-rate stream into VBR or
// ABR. A stream that writes a tag keeps its LAME state past beCloseStream
// until beWriteInfoTag (or beWriteVBRHeader) has written the tag.
#include <lame/lame.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/lame_enc/blade_enc.h"

// Hands out integer handles for LAME encoder states and takes each stream through setup, encoding,
// flush, close and tag. beInitStream fills a LAME state from the caller's record by way of
// Configure and puts it into g_streams; the later calls fetch it with Find and check its
// StreamState before touching LAME. Free takes a stream out of the table and so ends its handle.
// The mutex guards the table and lastClosed, not the streams themselves: encoding runs outside it
// and relies on one thread per stream.
#define LAME_ENC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Quality when the record does not set one: the encoder's usual trade-off.
constexpr int kDefaultQuality = 5;

// Open takes audio, Flushed has given its last bytes, Closed waits for its tag. The state does not
// go backwards, and a stream that needs no tag is freed at close instead of becoming Closed.
enum class StreamState { Open, Flushed, Closed };

// Owns the LAME state, so dropping a Stream at any point, a failed setup included, releases the
// encoder.
struct Stream {
  lame_global_flags* lame = nullptr;
  int channels = 1;
  uint32_t chunkSamples = 0;  // all channels
  uint32_t outputBytes = 0;
  StreamState state = StreamState::Open;
  ~Stream() {
    if (lame) lame_close(lame);
  }
};

// Handles count up from 1, so 0 can stand for "no stream" and a finished handle does not come back
// as another stream's.
struct Streams {
  std::mutex mutex;
  std::map<HBE_STREAM, std::unique_ptr<Stream>> open;
  HBE_STREAM last = 0;
  HBE_STREAM lastClosed = 0;  // for beWriteVBRHeader
};
// Streams still here when the library is unloaded are freed with it.
Streams g_streams;

// The pointer is used after the lock is released. Adding or freeing other streams does not move
// its target, but freeing this handle makes it dangle.
Stream* Find(HBE_STREAM handle) {
  std::lock_guard lock(g_streams.mutex);
  auto it = g_streams.open.find(handle);
  return it == g_streams.open.end() ? nullptr : it->second.get();
}

void Free(HBE_STREAM handle) {
  // Declared before the lock and therefore destroyed after it, so lame_close runs with the mutex
  // already released.
  std::unique_ptr<Stream> gone;
  std::lock_guard lock(g_streams.mutex);
  auto it = g_streams.open.find(handle);
  if (it == g_streams.open.end()) return;
  gone = std::move(it->second);
  g_streams.open.erase(it);
  // Keeps beWriteVBRHeader from aiming at a freed stream. An older closed stream does not take the
  // place; it can still be tagged through beWriteInfoTag.
  if (g_streams.lastClosed == handle) g_streams.lastClosed = 0;
}

// Three presets set just the quality, on LAME's scale from 0 (best, slowest) to 9; the others load
// a whole LAME preset, which may also change the rate mode. The quality chosen here stands unless
// Configure finds a valid nQuality.
void ApplyPreset(lame_global_flags* lame, int32_t preset) {
  switch (preset) {
    case LQP_LOW_QUALITY:
      lame_set_quality(lame, 9);
      break;
    case LQP_HIGH_QUALITY:
      lame_set_quality(lame, 2);
      break;
    case LQP_VERYHIGH_QUALITY:
      lame_set_quality(lame, 0);
      break;
    case LQP_R3MIX:
      lame_set_preset(lame, R3MIX);
      break;
    case LQP_STANDARD:
      lame_set_preset(lame, STANDARD);
      break;
    case LQP_FAST_STANDARD:
      lame_set_preset(lame, STANDARD_FAST);
      break;
    case LQP_EXTREME:
      lame_set_preset(lame, EXTREME);
      break;
    case LQP_FAST_EXTREME:
      lame_set_preset(lame, EXTREME_FAST);
      break;
    case LQP_INSANE:
      lame_set_preset(lame, INSANE);
      break;
    case LQP_MEDIUM:
      lame_set_preset(lame, MEDIUM);
      break;
    case LQP_FAST_MEDIUM:
      lame_set_preset(lame, MEDIUM_FAST);
      break;
    default:
      // No preset, the normal quality, the rate-mode presets (the record's
      // rate fields say it) and the voice preset: nothing of their own.
      break;
  }
}

// Returns false for an unknown mode, which makes the whole setup fail.
bool ApplyMode(lame_global_flags* lame, int32_t mode) {
  switch (mode) {
    case BE_MP3_MODE_STEREO:
    case BE_MP3_MODE_DUALCHANNEL:  // LAME encodes dual channel as stereo
      lame_set_mode(lame, STEREO);
      break;
    case BE_MP3_MODE_JSTEREO:
      lame_set_mode(lame, JOINT_STEREO);
      break;
    case BE_MP3_MODE_MONO:
      lame_set_mode(lame, MONO);
      break;
    default:
      return false;
  }
  // This is the channel count of the incoming PCM as well: a mono stream expects mono samples, and
  // no stereo input is mixed down.
  lame_set_num_channels(lame, mode == BE_MP3_MODE_MONO ? 1 : 2);
  return true;
}

void ApplyRate(lame_global_flags* lame, const decltype(BE_CONFIG::format.LHV1)& c) {
  if (!c.bEnableVBR) {
    // Set explicitly because a preset applied earlier may have switched VBR on.
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, static_cast<int>(c.dwBitrate));
    return;
  }
  switch (c.nVbrMethod) {
    case VBR_METHOD_ABR: {
      // Values from 1000 up are read as bit/s: 128000 becomes 128, while 192 is taken as kbit/s
      // already.
      const uint32_t kbps = c.dwVbrAbr_bps >= 1000 ? c.dwVbrAbr_bps / 1000 : c.dwVbrAbr_bps;
      lame_set_VBR(lame, vbr_abr);
      lame_set_VBR_mean_bitrate_kbps(lame, static_cast<int>(kbps));
      break;
    }
    case VBR_METHOD_OLD:
      lame_set_VBR(lame, vbr_rh);
      break;
    // The default, new and MTRH methods end here, and so do VBR_METHOD_NONE and unknown numbers,
    // since bEnableVBR has already decided for VBR.
    default:
      lame_set_VBR(lame, vbr_mtrh);
      break;
  }
  lame_set_VBR_q(lame, c.nVBRQuality);
  // A zero minimum or maximum leaves LAME's own bound in place.
  if (c.dwBitrate) lame_set_VBR_min_bitrate_kbps(lame, static_cast<int>(c.dwBitrate));
  if (c.dwMaxBitrate) lame_set_VBR_max_bitrate_kbps(lame, static_cast<int>(c.dwMaxBitrate));
}

bool Configure(lame_global_flags* lame, const BE_CONFIG& config) {
  // Set first, as a base for both record forms that a preset or nQuality can replace.
  lame_set_quality(lame, kDefaultQuality);
  if (config.dwConfig == BE_CONFIG_MP3) {
    const auto& c = config.format.mp3;
    lame_set_in_samplerate(lame, static_cast<int>(c.dwSampleRate));
    if (!ApplyMode(lame, c.byMode)) return false;
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, c.wBitrate);
    lame_set_extension(lame, c.bPrivate != 0);
    lame_set_error_protection(lame, c.bCRC != 0);
    lame_set_copyright(lame, c.bCopyright != 0);
    lame_set_original(lame, c.bOriginal != 0);
    // With no tag to wait for, beCloseStream frees a short-form stream straight away.
    lame_set_bWriteVbrTag(lame, 0);
    return true;
  }
  if (config.dwConfig != BE_CONFIG_LAME) return false;
  const auto& c = config.format.LHV1;
  // Sizes from 94, where the reserved bytes begin, to 331 pass. All fields read below lie before
  // offset 94, so a record cut short in its reserved part still works.
  if (c.dwStructVersion < 1 || c.dwStructSize < offsetof(BE_CONFIG, format.LHV1.btReserved) ||
      c.dwStructSize > sizeof(BE_CONFIG)) {
    return false;
  }
  lame_set_in_samplerate(lame, static_cast<int>(c.dwSampleRate));
  if (c.dwReSampleRate) lame_set_out_samplerate(lame, static_cast<int>(c.dwReSampleRate));
  if (!ApplyMode(lame, c.nMode)) return false;
  ApplyPreset(lame, c.nPreset);
  ApplyRate(lame, c);
  // The low byte is the quality only when the high byte is its complement.
  const uint8_t low = c.nQuality & 0xFF, high = c.nQuality >> 8;
  // For 0xFA05 the low byte is 0x05 and its complement 0xFA, so the quality becomes 5. The cast is
  // needed because ~ works on int and would give 0xFFFFFFFA, which equals no byte. 0xF50A passes
  // the complement test but is ignored, as 10 is above 9.
  if (high == static_cast<uint8_t>(~low) && low <= 9) lame_set_quality(lame, low);
  lame_set_emphasis(lame, static_cast<int>(c.dwEmphasis));
  lame_set_extension(lame, c.bPrivate != 0);
  lame_set_error_protection(lame, c.bCRC != 0);
  lame_set_copyright(lame, c.bCopyright != 0);
  lame_set_original(lame, c.bOriginal != 0);
  // beCloseStream and WriteTagAndFree read this flag back from LAME to decide whether a tag is
  // due.
  lame_set_bWriteVbrTag(lame, c.bWriteVBRHeader != 0);
  lame_set_disable_reservoir(lame, c.bNoRes != 0);
  lame_set_strict_ISO(lame, c.bStrictIso != 0);
  return true;
}

// Writes the tag of a flushed stream into its finished file, then frees it.
BE_ERR WriteTagAndFree(HBE_STREAM handle, const char* path) {
  Stream* s = Find(handle);
  if (!s) return BE_ERR_INVALID_HANDLE;
  BE_ERR result = BE_ERR_SUCCESSFUL;
  // The stream is still freed below, so calling this on an open stream ends it despite the error
  // code.
  if (s->state == StreamState::Open) {
    result = BE_ERR_INVALID_HANDLE;  // never finished: no tag to write
  } else if (lame_get_bWriteVbrTag(s->lame)) {
    // "r+b" overwrites in place; a "w" mode would empty the finished file. A null path is treated
    // like a file that cannot be opened.
    FILE* file = path ? std::fopen(path, "r+b") : nullptr;
    if (file) {
      lame_mp3_tags_fid(s->lame, file);
      // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first.
      if (std::fclose(file) != 0) result = BE_ERR_INVALID_FORMAT_PARAMETERS;
    } else {
      result = BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
  }
  // Reached after failures too: the tag cannot be tried again, and a second call gets
  // BE_ERR_INVALID_HANDLE.
  Free(handle);
  return result;
}

}  // namespace

LAME_ENC_EXPORT BE_ERR beInitStream(BE_CONFIG* pbeConfig, uint32_t* dwSamples,
                                    uint32_t* dwBufferSize, HBE_STREAM* phbeStream) {
  if (!pbeConfig || !dwSamples || !dwBufferSize || !phbeStream) {
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  }
  if (pbeConfig->dwConfig != BE_CONFIG_LAME && pbeConfig->dwConfig != BE_CONFIG_MP3) {
    return BE_ERR_INVALID_FORMAT;
  }
  // Until it is moved into the table the stream belongs to this function, so the error returns
  // below free it and leave the caller's outputs unwritten.
  auto stream = std::make_unique<Stream>();
  stream->lame = lame_init();
  if (!stream->lame) return BE_ERR_NO_MORE_HANDLES;
  // lame_init_params has to follow all the settings: it checks them together and fixes the values
  // read back below.
  if (!Configure(stream->lame, *pbeConfig) || lame_init_params(stream->lame) < 0) {
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  }
  stream->channels = lame_get_num_channels(stream->lame);
  // LAME gives the frame size per channel. For 1152 and two channels a chunk is 2304 samples and
  // the buffer 2304 + 576 + 7200 = 10080 bytes; for 576 and one channel they are 576 and 7920.
  stream->chunkSamples = static_cast<uint32_t>(lame_get_framesize(stream->lame)) *
                         static_cast<uint32_t>(stream->channels);
  // LAME's bound for one call's output: 1.25 x the samples + 7200 bytes.
  stream->outputBytes = stream->chunkSamples + stream->chunkSamples / 4 + 7200;
  *dwSamples = stream->chunkSamples;
  *dwBufferSize = stream->outputBytes;
  // Locked only now, so streams can be set up in parallel.
  std::lock_guard lock(g_streams.mutex);
  const HBE_STREAM handle = ++g_streams.last;
  g_streams.open.emplace(handle, std::move(stream));
  *phbeStream = handle;
  return BE_ERR_SUCCESSFUL;
}

LAME_ENC_EXPORT BE_ERR beEncodeChunk(HBE_STREAM hbeStream, uint32_t nSamples, int16_t* pSamples,
                                     uint8_t* pOutput, uint32_t* pdwOutput) {
  Stream* s = Find(hbeStream);
  if (!s || s->state != StreamState::Open) return BE_ERR_INVALID_HANDLE;
  // A null sample pointer is accepted when nSamples is 0.
  if (!pdwOutput || !pOutput || (nSamples > 0 && !pSamples)) {
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  }
  *pdwOutput = 0;
  // The caller's output buffer is the size beInitStream gave, which holds
  // the output of one chunk.
  if (nSamples > s->chunkSamples) return BE_ERR_BUFFER_TOO_SMALL;
  // LAME counts samples per channel: 2304 interleaved samples are 1152 frames. For two channels
  // nSamples must be even, as the division drops an odd one.
  const int frames = static_cast<int>(nSamples) / s->channels;
  // Mono passes the same buffer for left and right. A result of 0 is normal, since LAME holds
  // samples back until it has enough for a frame.
  const int bytes = s->channels == 1
                        ? lame_encode_buffer(s->lame, pSamples, pSamples, frames, pOutput,
                                             static_cast<int>(s->outputBytes))
                        : lame_encode_buffer_interleaved(s->lame, pSamples, frames, pOutput,
                                                         static_cast<int>(s->outputBytes));
  // LAME returns -1 for an output buffer that is too small and other negative values for other
  // errors.
  if (bytes == -1) return BE_ERR_BUFFER_TOO_SMALL;
  if (bytes < 0) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  *pdwOutput = static_cast<uint32_t>(bytes);
  return BE_ERR_SUCCESSFUL;
}

LAME_ENC_EXPORT BE_ERR beDeinitStream(HBE_STREAM hbeStream, uint8_t* pOutput, uint32_t* pdwOutput) {
  Stream* s = Find(hbeStream);
  if (!s || s->state != StreamState::Open) return BE_ERR_INVALID_HANDLE;
  if (!pOutput || !pdwOutput) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  *pdwOutput = 0;
  const int bytes = lame_encode_flush(s->lame, pOutput, static_cast<int>(s->outputBytes));
  if (bytes == -1) return BE_ERR_BUFFER_TOO_SMALL;
  if (bytes < 0) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  // Changed only after a successful flush; after a failed one the stream stays Open.
  s->state = StreamState::Flushed;
  *pdwOutput = static_cast<uint32_t>(bytes);
  return BE_ERR_SUCCESSFUL;
}

LAME_ENC_EXPORT BE_ERR beCloseStream(HBE_STREAM hbeStream) {
  Stream* s = Find(hbeStream);
  if (!s || s->state == StreamState::Closed) return BE_ERR_INVALID_HANDLE;
  // A stream closed without beDeinitStream gets no tag, even if the record asked for one, and is
  // freed below.
  if (s->state == StreamState::Flushed && lame_get_bWriteVbrTag(s->lame)) {
    // Kept for the tag, written once the caller has closed the file.
    s->state = StreamState::Closed;
    // Confined to this block: Free takes the same non-recursive mutex and would deadlock if it
    // were still held.
    std::lock_guard lock(g_streams.mutex);
    g_streams.lastClosed = hbeStream;
    return BE_ERR_SUCCESSFUL;
  }
  Free(hbeStream);
  return BE_ERR_SUCCESSFUL;
}

LAME_ENC_EXPORT void beVersion(BE_VERSION* pbeVersion) {
  if (!pbeVersion) return;
  // Fields not assigned below, such as byMMXEnabled, stay 0.
  std::memset(pbeVersion, 0, sizeof(*pbeVersion));
  pbeVersion->byDLLMajorVersion = 1;
  pbeVersion->byDLLMinorVersion = 32;
  lame_version_t v{};
  get_lame_version_numerical(&v);
  pbeVersion->byMajorVersion = static_cast<uint8_t>(v.major);
  pbeVersion->byMinorVersion = static_cast<uint8_t>(v.minor);
  pbeVersion->byAlphaLevel = static_cast<uint8_t>(v.alpha);
  pbeVersion->byBetaLevel = static_cast<uint8_t>(v.beta);
  // The build date, from "Mmm dd yyyy".
  static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* date = __DATE__;
  for (int m = 0; m < 12; ++m) {
    // Three letters per month: "Mar" matches at offset 6, where m is 2, and gives month 3.
    if (std::strncmp(date, kMonths + 3 * m, 3) == 0)
      pbeVersion->byMonth = static_cast<uint8_t>(m + 1);
  }
  // A one-digit day is padded with a space in __DATE__, which atoi skips.
  pbeVersion->byDay = static_cast<uint8_t>(std::atoi(date + 4));
  pbeVersion->wYear = static_cast<uint16_t>(std::atoi(date + 7));
  // Cuts a longer address to 128 characters and always ends it with a zero.
  std::snprintf(pbeVersion->zHomepage, sizeof(pbeVersion->zHomepage), "%s", get_lame_url());
}

LAME_ENC_EXPORT BE_ERR beWriteInfoTag(HBE_STREAM hbeStream, const char* lpszFileName) {
  return WriteTagAndFree(hbeStream, lpszFileName);
}

LAME_ENC_EXPORT BE_ERR beWriteVBRHeader(const char* lpszFileName) {
  HBE_STREAM handle = 0;
  {
    // The handle is copied and the lock dropped first, because WriteTagAndFree locks the same
    // mutex through Find and Free.
    std::lock_guard lock(g_streams.mutex);
    handle = g_streams.lastClosed;
  }
  return handle ? WriteTagAndFree(handle, lpszFileName) : BE_ERR_INVALID_HANDLE;
}
