// The dialog's recorder member until the recorder itself is built: it takes
// the calls the recording buttons make and records nothing (no audio device
// is touched, so opening the dialog never reports a recording problem).
#pragma once

#include <QRect>
#include <QString>

class CWnd;

class CRecorderPlaceholder {
 public:
  // Device, buffer size, owner window, display rectangle in the owner's
  // client coordinates, notification callback, user data.
  bool Initialize(int device, int bufferSize, CWnd* owner, const QRect& display,
                  void (*notify)(void*), void* userData) {
    (void)device, (void)bufferSize, (void)owner, (void)notify, (void)userData;
    m_display = display;
    return true;
  }
  bool StartRecording(int channelMode, int samplesPerSecond, int bitsPerSample) {
    (void)channelMode, (void)samplesPerSecond, (void)bitsPerSample;
    m_recording = true;
    return true;
  }
  bool OpenOutput(int slot, const QString& path) {
    (void)slot;
    m_outputPath = path;
    return true;
  }
  void StopRecording() { m_recording = false; }

  bool IsRecording() const { return m_recording; }
  QString OutputPath() const { return m_outputPath; }
  QRect DisplayRect() const { return m_display; }

 private:
  bool m_recording = false;
  QString m_outputPath;
  QRect m_display;
};
