// The sound output: one GStreamer playbin for everything the server plays
// (songs, bells, uploads, speech), so there is one stream to the sound
// device and one volume the player commands act on. Its bus is watched on
// the main loop.
#pragma once

#include <gst/gst.h>

#include <functional>
#include <string>

namespace cuebell {

class CAudioOutput {
 public:
  // `device`: empty or "auto" for the system's default output (GStreamer's
  // autoaudiosink: PipeWire/PulseAudio when running, else ALSA);
  // "pulse:SINK" a PulseAudio sink by name; "null" no sound at all (in
  // real time); "alsa:DEVICE" or any other text an ALSA device ("hw:1,0").
  explicit CAudioOutput(std::string device);
  ~CAudioOutput();
  CAudioOutput(const CAudioOutput&) = delete;
  CAudioOutput& operator=(const CAudioOutput&) = delete;

  // Makes the pipeline; false with `error` set when GStreamer or the
  // output's element is missing.
  bool Init(std::string& error);

  // Plays the file from `startNs` (0: its beginning). A file that cannot be
  // played is reported through `onError` from the main loop.
  void Play(const std::string& path, gint64 startNs = 0);
  void Pause();
  void Resume();
  void Stop();
  // Where the current file is, in nanoseconds; -1 when unknown.
  gint64 Position() const;
  // 0..100 on the perceptual (cubic) scale, as a mixer's slider.
  void SetVolume(int percent);
  void SetMute(bool mute);

  // Called from the main loop when the file ended, or could not be played
  // (with GStreamer's words).
  std::function<void()> onEnd;
  std::function<void(const std::string& message)> onError;

 private:
  static gboolean OnBus(GstBus* bus, GstMessage* message, gpointer self);
  // Stops the current file, and drops what it left on the bus unread.
  void ToReady();

  std::string m_device;
  GstElement* m_playbin = nullptr;
  guint m_busWatch = 0;
  gint64 m_pendingSeek = 0;  // applied once the new file has prerolled
  bool m_wantPlaying = false;
};

}  // namespace cuebell
