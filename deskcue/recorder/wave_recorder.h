// CWaveRecorder: records from a wave-input device into up to two output
// files (MP3 through the encoder library lame_enc, or RIFF/WAVE), and shows
// the signal live in a small child window of its owner.
//
// Everything runs on the GUI thread. The device reports each recorded block
// and its own closing as events posted to the recorder's window; the window
// handles them as they are delivered, also while the dialog kit's exchange
// runner waits on the server, so a long exchange does not overflow the ring.
//
// Use (the desktop dialog's way):
//   Initialize(0, 4096, dialog, &frameRect, {}, dialog);
//   StartRecording(0, 44100, 16);   // mono, 44.1 kHz, 16 bits
//   OpenOutput(0, folder + "录音.mp3");
//   ...
//   StopRecording();   // returns at once; within 1000 ms the device is
//                      // closed and the files are finished
//
// Every problem is shown by the recorder itself in a message box (through
// the kit's ShowMessageBox, so tests capture them); the operations return
// only whether they succeeded. A box waits until the recorder's work at hand
// is done and is shown before the call returns: while it is up, recorded
// blocks are handled as they come, so the ring keeps turning, the take's
// time goes on and nothing is lost to the box.
//
// The encoder library (kLameEncLibraryName) is loaded for every recording:
// from the program's folder first, then from the package's own library
// folder (platform/app/app_paths.h). SetEncoderLibrary() names another file.
//
// Nothing the user recorded is lost without a word: a file that cannot be
// written (a full disk) is told once and stops where its last whole block
// ended, with true sizes in its header; a WAV file stops at the 4 GiB its
// header can count; a device that stops delivering ends the recording
// (measured while the device holds buffers to fill, so time the recorder
// itself kept them, however long, never counts).
#pragma once

#include <QBrush>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QPointer>
#include <QRect>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "deskcue/recorder/output_file.h"
#include "platform/lame_enc/lame_enc_library.h"
#include "platform/ui/wnd.h"
#include "platform/wavein/wave_in.h"

class QEvent;
class QPainter;
class CRecorderWindow;
class CRecorderMeter;

// Called for every device notification, with the notification's identifier
// (MM_WIM_OPEN, MM_WIM_DATA, MM_WIM_CLOSE) and the owner's user data.
using RecorderNotifyProc = std::function<void(UINT message, void* userData)>;

// The recorder's time and size bounds. Tests shorten them.
struct RecorderLimits {
  // After a stop the device is closed and the files finished at the latest
  // this long after, even when buffers never come back.
  int stopGuardMs = 1000;
  // A recording whose device delivers nothing for this long is stopped.
  int silentDeviceMs = 2000;
  // Sample bytes one WAV file may hold: its RIFF size (all after the first
  // eight bytes) must fit in 32 bits.
  uint64_t wavDataBytes = 0xFFFFFFFFull - 38 - 1;
};

class CWaveRecorder : public CWnd {
 public:
  enum Status { StatusNone, StatusReady, StatusRecording, StatusStopping };
  // The device identifier of the system's default device mapper.
  static constexpr UINT kWaveMapper = 0xFFFFFFFFu;

  CWaveRecorder();
  ~CWaveRecorder() override;

  // Closes whatever was open, checks the device, and creates the display
  // window over `rect` (in the parent's client coordinates; none: a hidden
  // window of no size) as a child of `parent`. TRUE when ready.
  BOOL Initialize(UINT deviceId, DWORD bufferBytes, CWnd* parent, const QRect* rect,
                  RecorderNotifyProc notify, void* userData);
  // The same over a rectangle; an empty one counts as none.
  BOOL Initialize(UINT deviceId, DWORD bufferBytes, CWnd* parent, const QRect& rect,
                  RecorderNotifyProc notify, void* userData) {
    return Initialize(deviceId, bufferBytes, parent, rect.isEmpty() ? nullptr : &rect,
                      std::move(notify), userData);
  }
  // channelMode 0 = mono, 1 = stereo into every output, 2 = left to slot 0
  // and right to slot 1. TRUE when the device records (or already did).
  BOOL StartRecording(int channelMode, DWORD samplesPerSec, WORD bitsPerSample);
  // Slot 0 or 1, while the device records (FALSE otherwise: a start that
  // failed leaves any earlier file alone). A name ending in ".mp3" (any
  // case) gets an MP3 file, any other a WAV file; the file is created under
  // the lower-cased name.
  BOOL OpenOutput(int slot, const CString& fileName);
  void StopRecording();
  void CloseAll();
  // Run when a recording stops without StopRecording from the owner (the
  // device went silent, a WAV file could not be written), after the
  // recorder's work and before its message about it: the owner's buttons
  // then follow as after a stop of its own.
  void SetStoppedHandler(std::function<void()> handler) { m_onStopped = std::move(handler); }

  int GetStatus() const { return m_nStatus; }
  WORD GetBufferCount() const { return m_wBufferCount; }
  DWORD GetBufferBytes() const { return m_dwBufferBytes; }
  const WAVEFORMATEX& GetFormat() const { return m_wfx; }
  bool IsDeviceOpen() const { return m_hWaveIn != nullptr; }
  int GetOutstanding() const { return m_nOutstanding; }
  QRect GetDisplayRect() const { return m_rcClient; }

  // The file the encoder library is loaded from for the next recordings;
  // empty (the default): kLameEncLibraryName in the program's folder, then
  // in the package's library folder.
  void SetEncoderLibrary(const QString& path) { m_strEncoderLibrary = path; }
  // Bounds for the recordings that start after the call.
  void SetLimits(const RecorderLimits& limits) { m_limits = limits; }
  // How output files are created (tests: files on a disk that fills up).
  void SetOutputFileMaker(OutputFileMaker maker) { m_makeFile = std::move(maker); }

  // Display (also used by tests and benchmarks).
  void SetBackColor(QRgb color);
  void DrawBackground(QPainter& dc);
  void DrawChannelPanel(QPainter& dc, BOOL upper);
  QRect GetHalfRect(BOOL upper) const;
  void DrawWave(int channelBytes);
  void DrawTrace16(QPainter& dc, int n, const int16_t* samples, BOOL upper);
  void DrawTrace8(QPainter& dc, int n, const uint8_t* samples, BOOL upper);
  // What the window shows now.
  const QImage& DisplayImage() const { return m_image; }
  // The panels' label font for a display made on `parent`: "Impact", 10
  // points, where it is installed, else the parent's face at that size.
  static QFont LabelFont(const QWidget* parent);
  // The level meter beside the display: a widget of the display's parent
  // over `rect` (its client coordinates), made once and fed with every block
  // drawn. FALSE (no meter) without a shown display or with an empty rect.
  BOOL PlaceMeter(const QRect& rect);
  CRecorderMeter* MeterWidget() const;
  // What it shows: the last drawn block's peak (0 to 1 of full scale),
  // whether a sample reached full scale within the last second of sound, and
  // the whole seconds of sound recorded since the last start.
  double GetPeakLevel() const { return m_nBlockPeak / 32768.0; }
  bool IsClipLit() const;
  qint64 GetElapsedSeconds() const;

 protected:
  // The window's events: device notifications, its timers (by the window's
  // timer id: the stop guard, the watch for a silent device), erasing.
  bool PreTranslateMessage(QEvent* event);
  void OnTimer(int timerId);
  void OnGuardTimer();
  void OnWatchTimer();
  void OnEraseBkgnd();

  // A device notification as it was posted.
  struct Notification {
    UINT message;
    HWAVEIN handle;
    WAVEHDR* header;
  };
  void OnNotification(const Notification& n);
  // The recorder's work is never entered twice: a notification or a timer
  // tick that any event loop (a message box's, the close's) delivers while
  // the recorder is at work waits, in order, until that work is done.
  class BusyScope {
   public:
    explicit BusyScope(CWaveRecorder& r) : m_r(r) { ++m_r.m_nBusy; }
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    CWaveRecorder& m_r;
  };
  void RunDeferred();
  // After the outermost work: the stop handler, then the messages held back.
  void AfterWork();
  // A stop the recorder decides on itself.
  void StopByItself();
  // A buffer was queued in the device.
  void GaveRoom();

  // Capture core.
  void SetFormat(int channelMode, DWORD samplesPerSec, WORD bitsPerSample);
  void AllocateBuffers();
  void FreeBuffers();
  BOOL AddInputBuffer(int i);
  void OnBlockRecorded(WAVEHDR* header);
  DWORD SplitChannels(WORD bitsPerSample, const uint8_t* data, DWORD bytes);
  void CloseCapture();
  void ReportError(MMRESULT code, const char* what);
  void StartWindowTimer(int* id, int ms);
  void KillWindowTimer(int* id);
  // The window is being destroyed under the recorder: the device closes first.
  void OnWindowGone();

  // MP3 output.
  BOOL LoadEncoder();
  BOOL OpenMp3Output(const CString& path, int slot);
  void StageAndEncode(int slot, const uint8_t* data, DWORD bytes);
  BOOL EncodeChunk(const uint8_t* pcm, DWORD bytes, int slot);
  void FinishMp3Output(int slot);
  void UnloadEncoder();
  void ResetOutputSlots();

  // WAV output.
  BOOL OpenWavOutput(const CString& path, int slot);
  // False when the file could not take the block (a full disk); a block past
  // the size limit is cut there and the writer stops with its own message.
  bool WriteWav(int slot, const uint8_t* data, DWORD bytes);
  void CloseWavOutput(int slot);

  // Display.
  BOOL CreateDisplay(CWnd* parent, const QRect* rect);
  bool CreatePens();

  // Shows a message box with the recorder's text, once its work is done.
  void Message(const QString& text);
  std::deque<QString> m_pendingMessages;
  bool m_bShowingMessages = false;
  std::function<void()> m_onStopped;
  bool m_bStoppedByItself = false;  // the stop handler is due

  int m_nOutstanding = 0;
  RecorderNotifyProc m_pfnNotify;
  void* m_pNotifyData = nullptr;

  // Display members.
  // (A pen, brush or font not made yet is empty; drawing skips it.)
  std::optional<QBrush> m_brBack;
  QRgb m_crBack = 0;
  QRect m_rcClient;
  std::optional<QPen> m_penTrace;
  std::optional<QPen> m_penFrame;
  std::optional<QFont> m_fontLabel;
  QImage m_image;  // the window's face: drawn on the GUI thread, shown by its paint event

  Status m_nStatus = StatusNone;
  UINT m_nDeviceId = 0;
  WAVEFORMATEX m_wfx{};
  int m_nChannelMode = 0;
  HWAVEIN m_hWaveIn = nullptr;
  HWAVEIN m_hClosedDevice = nullptr;  // closed by CloseCapture; its MM_WIM_CLOSE makes us ready
  bool m_bClosing = false;            // inside CloseCapture
  int m_nBusy = 0;                    // BusyScope depth
  bool m_bRunningDeferred = false;
  bool m_bTimerDue = false;  // the stop guard ticked while busy
  std::deque<Notification> m_deferred;
  // The ring: buffer i is described by header i. Both stay in place while
  // the device holds them (allocated once a start, released only with the
  // device closed).
  std::vector<std::vector<uint8_t>> m_ppBuffers;
  std::vector<WAVEHDR> m_ppHeaders;
  std::vector<uint8_t> m_pLeft;
  std::vector<uint8_t> m_pRight;
  DWORD m_dwBufferBytes = 1024;
  WORD m_wBufferCount = 0;

  struct OutputSlot {
    // WAV writer: open while m_hWav is set.
    std::unique_ptr<OutputFile> m_hWav;
    WAVEFORMATEX m_wavFormat{};
    bool m_bWavStopped = false;  // the disk or the size limit ended it: not written again
    bool m_bWavFailed = false;   // a write failed (and was told)
    // MP3 writer: open while m_fpMp3 is set.
    std::vector<uint8_t> m_pMp3Out;
    std::vector<uint8_t> m_pStage;
    std::unique_ptr<OutputFile> m_fpMp3;
    CString m_strMp3Path;
    DWORD m_dwStageFill = 0;
    HBE_STREAM m_hbeStream = 0;
    bool m_bStreamFailed = false;    // beEncodeChunk failed: the stream was closed
    bool m_bMp3WriteFailed = false;  // the file took no more: told once, not written again
  };
  OutputSlot m_slot[2];

  // Encoder library: loaded with every entry point it needs, or not at all.
  std::optional<LameEncLibrary> m_hLame;
  DWORD m_dwStageBytes = 0;
  DWORD m_dwFrameSamples = 0;
  QString m_strEncoderLibrary;

  RecorderLimits m_limits;
  OutputFileMaker m_makeFile;
  // When the open device last gave back a block, or was last given room to
  // record into after it had none.
  QElapsedTimer m_lastBlock;
  int m_nInDevice = 0;  // buffers queued in the open device and not given back

  // Level meter, fed while the trace is drawn.
  int m_nBlockPeak = 0;       // largest distance from silence, 16-bit scale
  bool m_bBlockClip = false;  // a sample at full scale in the last block
  uint64_t m_qwRecordedBytes = 0;
  std::optional<uint64_t> m_qwLastClipAt;  // m_qwRecordedBytes after the last clipped block
  void UpdateMeter();

  QPointer<CRecorderWindow> m_pWindow;
  QPointer<CRecorderMeter> m_pMeter;
  int m_nGuardTimer = 0;  // the window's timer behind timer 1, 0 when not running
  int m_nWatchTimer = 0;  // the window's timer that looks for a silent device
  friend class CRecorderWindow;
};
