#include "server/audio_output.h"

#include <gst/audio/streamvolume.h>

namespace cuebell {

CAudioOutput::CAudioOutput(std::string device) : m_device(std::move(device)) {}

CAudioOutput::~CAudioOutput() {
  if (m_busWatch) g_source_remove(m_busWatch);
  if (m_playbin) {
    gst_element_set_state(m_playbin, GST_STATE_NULL);
    gst_object_unref(m_playbin);
  }
}

bool CAudioOutput::Init(std::string& error) {
  GError* gerror = nullptr;
  if (!gst_init_check(nullptr, nullptr, &gerror)) {
    error = std::string("GStreamer cannot start: ") + (gerror ? gerror->message : "?");
    if (gerror) g_error_free(gerror);
    return false;
  }
  m_playbin = gst_element_factory_make("playbin", "player");
  if (!m_playbin) {
    error = "GStreamer's playbin is missing (gstreamer1.0-plugins-base)";
    return false;
  }
  gst_object_ref_sink(m_playbin);
  // Audio only: a file with a picture or video track never opens a window.
  guint flags = 0;
  g_object_get(m_playbin, "flags", &flags, nullptr);
  flags &= ~(1u << 0 | 1u << 2);  // GST_PLAY_FLAG_VIDEO | GST_PLAY_FLAG_TEXT
  g_object_set(m_playbin, "flags", flags, nullptr);

  GstElement* sink = nullptr;
  std::string what;
  if (m_device.empty() || m_device == "auto") {
    what = "autoaudiosink";
    sink = gst_element_factory_make("autoaudiosink", "output");
  } else if (m_device == "null") {
    // Plays in real time into nothing: a box without speakers still keeps
    // its timetable and its player's state.
    what = "fakesink";
    sink = gst_element_factory_make("fakesink", "output");
    if (sink) g_object_set(sink, "sync", TRUE, nullptr);
  } else if (m_device.starts_with("pulse:")) {
    what = "pulsesink";
    sink = gst_element_factory_make("pulsesink", "output");
    if (sink) g_object_set(sink, "device", m_device.substr(6).c_str(), nullptr);
  } else {
    what = "alsasink";
    sink = gst_element_factory_make("alsasink", "output");
    const std::string name = m_device.starts_with("alsa:") ? m_device.substr(5) : m_device;
    if (sink) g_object_set(sink, "device", name.c_str(), nullptr);
  }
  if (!sink) {
    error =
        "GStreamer's " + what + " is missing (gstreamer1.0-plugins-good/-base, -pulseaudio, -alsa)";
    return false;
  }
  g_object_set(m_playbin, "audio-sink", sink, nullptr);
  GstBus* bus = gst_element_get_bus(m_playbin);
  m_busWatch = gst_bus_add_watch(bus, OnBus, this);
  gst_object_unref(bus);
  return true;
}

void CAudioOutput::ToReady() {
  gst_element_set_state(m_playbin, GST_STATE_READY);
  // Going down to READY is done when it returns: the file's threads have
  // stopped, and whatever they said is on the bus. Its end or its failure
  // read later would be taken for the next file's, or undo a stop.
  GstBus* bus = gst_element_get_bus(m_playbin);
  const auto stale = GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE);
  while (GstMessage* message = gst_bus_pop_filtered(bus, stale)) gst_message_unref(message);
  gst_object_unref(bus);
}

void CAudioOutput::Play(const std::string& path, gint64 startNs) {
  ToReady();
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    if (onError) onError(error ? error->message : "bad file name");
    if (error) g_error_free(error);
    return;
  }
  g_object_set(m_playbin, "uri", uri, nullptr);
  g_free(uri);
  m_pendingSeek = startNs;
  m_wantPlaying = true;
  // With a place to resume from, the file prerolls paused, is sought there,
  // then plays (OnBus); otherwise it plays at once.
  gst_element_set_state(m_playbin, startNs > 0 ? GST_STATE_PAUSED : GST_STATE_PLAYING);
}

void CAudioOutput::Pause() {
  m_wantPlaying = false;
  gst_element_set_state(m_playbin, GST_STATE_PAUSED);
}

void CAudioOutput::Resume() {
  m_wantPlaying = true;
  gst_element_set_state(m_playbin, GST_STATE_PLAYING);
}

void CAudioOutput::Stop() {
  m_wantPlaying = false;
  m_pendingSeek = 0;
  // READY, not NULL: the sound device stays open for the next bell.
  ToReady();
}

gint64 CAudioOutput::Position() const {
  gint64 position = -1;
  if (!gst_element_query_position(m_playbin, GST_FORMAT_TIME, &position)) return -1;
  return position;
}

void CAudioOutput::SetVolume(int percent) {
  gst_stream_volume_set_volume(GST_STREAM_VOLUME(m_playbin), GST_STREAM_VOLUME_FORMAT_CUBIC,
                               percent / 100.0);
}

void CAudioOutput::SetMute(bool mute) {
  gst_stream_volume_set_mute(GST_STREAM_VOLUME(m_playbin), mute);
}

gboolean CAudioOutput::OnBus(GstBus*, GstMessage* message, gpointer self) {
  auto* o = static_cast<CAudioOutput*>(self);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
      o->m_wantPlaying = false;
      o->ToReady();
      if (o->onEnd) o->onEnd();
      break;
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(message, &error, &debug);
      std::string text = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      g_free(debug);
      o->m_wantPlaying = false;
      o->m_pendingSeek = 0;
      o->ToReady();  // and the same failure said again is dropped
      if (o->onError) o->onError(text);
      break;
    }
    case GST_MESSAGE_ASYNC_DONE:
      if (o->m_pendingSeek > 0) {
        const gint64 at = o->m_pendingSeek;
        o->m_pendingSeek = 0;
        gst_element_seek_simple(o->m_playbin, GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), at);
        if (o->m_wantPlaying) gst_element_set_state(o->m_playbin, GST_STATE_PLAYING);
      }
      break;
    default:
      break;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace cuebell
