// CWaveRecorder: records from a wave-input device into up to two output
// files (MP3 through the encoder library lame_enc, or RIFF/WAVE), and shows
// the signal live in a small child window of its owner.
//
// Everything runs on the GUI thread. The device reports each recorded block
// and its own closing as events posted to the recorder's window; the window
// handles them as they are delivered, also while the dialog kit's exchange
// runner waits on the server, so a long exchange does not overflow the ring.
//
// The recorder keeps the device, the ring of buffers, the route of each
// recorded block and the stop rules; it hands each block to its outputs
// (CWavOutput, CMp3Output: up to one of each in slots 0 and 1), to its
// display (CRecorderDisplay) and to the level meter's figures
// (CRecorderLevel).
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

#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "deskcue/recorder/mp3_output.h"
#include "deskcue/recorder/output_file.h"
#include "deskcue/recorder/recorder_display.h"
#include "deskcue/recorder/recorder_level.h"
#include "deskcue/recorder/recorder_window.h"
#include "deskcue/recorder/wav_output.h"
#include "platform/lame_enc/lame_enc_library.h"
#include "platform/ui/wnd.h"
#include "platform/wavein/wave_in.h"

class QEvent;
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

// The members keep their Hungarian names. Where a prefix no longer says the
// type, or the member now lives in one of the classes the recorder hands a
// job to, it is here:
//
// clang-format off
//   member                           type now (where)
//   m_ppBuffers                      std::vector<std::vector<uint8_t>>: the buffers, not pointers
//   m_ppHeaders                      std::vector<WAVEHDR>: the headers, header i for buffer i
//   m_pLeft, m_pRight                std::vector<uint8_t>
//   m_pfnNotify                      RecorderNotifyProc (std::function)
//   m_brBack, m_penTrace, m_penFrame std::optional<QBrush>, std::optional<QPen> (CRecorderDisplay)
//   m_fontLabel                      std::optional<QFont> (CRecorderDisplay)
//   m_crBack, m_rcClient             QRgb, QRect (CRecorderDisplay)
//   m_hWav                           std::unique_ptr<OutputFile> (CWavOutput)
//   m_ckRiff, m_ckInner              none: the sizes lie at fixed offsets (wav_output.cpp)
//   m_fpMp3                          std::unique_ptr<OutputFile>, no C stream (CMp3Output)
//   m_pMp3Out, m_pStage              std::vector<uint8_t> (CMp3Output)
//   m_hbeStream                      CEncoderStream, which closes the stream (CMp3Output)
//   m_strMp3Path, m_dwStageFill,
//   m_dwStageBytes, m_dwFrameSamples CMp3Output, one of each a slot
//   m_hLame                          std::optional<LameEncLibrary>
//   m_ForMp3_Proc_h...               LameEncApi, the entry points (m_hLame->api())
// clang-format on
class CWaveRecorder : public CWnd, private CRecorderWindow::Owner {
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

  // The file the encoder library is loaded from for the next recordings;
  // empty (the default): kLameEncLibraryName in the program's folder, then
  // in the package's library folder.
  void SetEncoderLibrary(const QString& path) { m_strEncoderLibrary = path; }
  // Bounds for the recordings that start after the call.
  void SetLimits(const RecorderLimits& limits) { m_limits = limits; }
  // How output files are created (tests: files on a disk that fills up).
  void SetOutputFileMaker(OutputFileMaker maker) { m_makeFile = std::move(maker); }

  // The level meter beside the display: a widget of the display's parent
  // over `rect` (its client coordinates), made once and fed with every block
  // drawn. FALSE (no meter) without a shown display or with an empty rect.
  BOOL PlaceMeter(const QRect& rect);
  CRecorderMeter* MeterWidget() const { return m_level.Meter(); }
  // The whole seconds of sound recorded since the last start.
  qint64 GetElapsedSeconds() const { return m_level.GetElapsedSeconds(m_wfx.nAvgBytesPerSec); }

 protected:
  // The window's events: device notifications, its timers (by the window's
  // timer id: the stop guard, the watch for a silent device), erasing.
  bool PreTranslateMessage(QEvent* event) override;
  void OnTimer(int timerId) override;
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
  // The same buffer back into the ring; FALSE (told) when it leaves the ring.
  BOOL RequeueBuffer(WAVEHDR* header);
  void CloseCapture();
  void ReportError(MMRESULT code, const char* what);
  void StartWindowTimer(int* id, int ms);
  void KillWindowTimer(int* id);
  // The window is being destroyed under the recorder: the device closes first.
  void OnWindowGone() override;

  // Output slots.
  BOOL LoadEncoder();
  BOOL OpenMp3Output(const CString& path, int slot);
  BOOL OpenWavOutput(const CString& path, int slot);
  // One recorded block into every output still writing, slot 0 first, WAV
  // before MP3. False when a WAV file could not take it.
  bool WriteOutputs(const uint8_t* data, DWORD bytes, DWORD channelBytes);
  // Whether a slot writes a file (its half of the display shows its channel in mode 2).
  bool SlotWrites(int slot) const { return m_slot[slot].wav.IsOpen() || m_slot[slot].mp3.IsOpen(); }
  void CloseOutputs();
  void UnloadEncoder();
  void ResetOutputSlots();

  // Display.
  BOOL CreateDisplay(CWnd* parent, const QRect* rect);
  void DrawWave(int channelBytes);
  void UpdateMeter();

  // Shows a message box with the recorder's text, once its work is done.
  void Message(const QString& text);
  std::deque<QString> m_pendingMessages;
  bool m_bShowingMessages = false;
  std::function<void()> m_onStopped;
  bool m_bStoppedByItself = false;  // the stop handler is due

  int m_nOutstanding = 0;
  RecorderNotifyProc m_pfnNotify;
  void* m_pNotifyData = nullptr;

  CRecorderDisplay m_display;
  CRecorderLevel m_level;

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

  // Encoder library: loaded with every entry point it needs, or not at all.
  // Declared before the slots, whose streams close into it.
  std::optional<LameEncLibrary> m_hLame;
  QString m_strEncoderLibrary;

  struct OutputSlot {
    // Both tell their problems through the recorder's Message.
    explicit OutputSlot(CWaveRecorder& recorder);
    CWavOutput wav;
    CMp3Output mp3;
  };
  OutputSlot m_slot[2];

  RecorderLimits m_limits;
  OutputFileMaker m_makeFile;
  // When the open device last gave back a block, or was last given room to
  // record into after it had none.
  QElapsedTimer m_lastBlock;
  int m_nInDevice = 0;  // buffers queued in the open device and not given back

  QPointer<CRecorderWindow> m_pWindow;
  int m_nGuardTimer = 0;  // the window's timer behind timer 1, 0 when not running
  int m_nWatchTimer = 0;  // the window's timer that looks for a silent device
};
