// What every dialog test shares, whichever program's dialog it drives: a
// folder of its own for the dialog (its program folder, where Remote.ini and
// recordings go), no configuration of the machine, captured message boxes,
// controls found by id and worked the way a user works them, the status
// list, and the connect to an answering peer.
//
// A program's fixture derives from it, makes its dialog in Open() and hands
// it over with Attach():
//   class DeskFixture : public DialogFixture { ... TestDeskDlg& Open(); };
//   DeskFixture f;
//   f.Open();
//   QVERIFY(f.ConnectedTo(peer));   // connected, the connect's messages read
//   f.Click(IDC_PLAY_PAUSE);
//
// folder() ends in "/": a file in it is folder() + name.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "tests/support/answering_peer.h"
#include "tests/support/isolated_config.h"

class CDialog;
class CListBox;

// Captures every message box into `boxes` (answering IDOK) while it lives.
class MessageBoxCapture {
 public:
  explicit MessageBoxCapture(std::vector<MessageBoxCall>* boxes);
  ~MessageBoxCapture();
  MessageBoxCapture(const MessageBoxCapture&) = delete;
  MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;
};

class DialogFixture {
 public:
  DialogFixture() = default;
  // A program's fixture destroys its dialog before this runs.
  virtual ~DialogFixture() = default;
  DialogFixture(const DialogFixture&) = delete;
  DialogFixture& operator=(const DialogFixture&) = delete;

  QString folder() const { return m_dir.path() + "/"; }
  // Writes Remote.ini into the folder: UTF-8 text converted to code page
  // 936, or the bytes as they are.
  void WriteIni(const QString& utf8Text);
  void WriteIniBytes(const std::string& bytes);

  // The dialog's control `id` (a warning when there is none).
  QWidget* Control(int id) const;
  template <class T>
  T* ControlAs(int id) const {
    return qobject_cast<T*>(Control(id));
  }
  void Click(int id);
  void SelectCombo(int id, int index);
  // Clears the edit box (or an editable combo's), then types text into it.
  void SetEditText(int id, const QString& text);
  // Types text where the control's caret is: ASCII as key presses, other
  // text the way a Chinese input method commits it.
  void Type(int id, const QString& text);
  QStringList ComboEntries(int id) const;
  QString ComboText(int id) const;
  // The dialog's list box `id` as the kit's wrapper gives it (GetDlgItem).
  CListBox& ListBox(int id) const;

  // The status lines, newest first; the newest alone ("" when none).
  QStringList StatusLines() const;
  QString TopLine() const;

  // Points the dialog at the peer and presses the connect button; the
  // peer's replies are whatever its script says.
  void ConnectTo(const AnsweringPeer& peer);
  // ConnectTo, then waits until the peer has read every message a connect
  // sends (the greeting, and where the program asks for it, the status).
  // False when they did not come.
  [[nodiscard]] bool ConnectedTo(const AnsweringPeer& peer);

  // The link's state after the dialog's own caption `base`.
  struct LinkCaptions {
    QString notConnected, connected, connecting;
  };
  static LinkCaptions CaptionsAfter(const QString& base);
  QString Caption() const;
  // The caption says the dialog is connected (" - 已连接 ADDRESS").
  bool ShowsConnected() const;
  // The pointer is the wait cursor, as while an exchange the user waits
  // for runs (a reconnect attempt, which gives way to the user, shows none;
  // its caption says it connects).
  static bool ShowsWaitCursor();
  // Changes the link of a connected dialog the way `how` says: "none";
  // "lost" (the peer drops the connection, the button `command` finds it
  // lost); "refused" or "unanswered" (the connect button again, the peer
  // answering the greeting "NO" or closing at once). False for any other
  // `how` (a program's own case).
  bool ChangeLink(const QString& how, AnsweringPeer& peer, int command);

  // Checks both dialogs share (QTest checks: a failure ends the test
  // function only when it is the last call in it).
  // While a connect waits for the greeting's answer (0.6 s), the caption
  // says it connects; after it, that it is connected.
  void CheckCaptionWhileConnecting(AnsweringPeer& peer, const LinkCaptions& captions);
  // Every control a user can reach (not a label, a plain frame or a group
  // box) is read by a name; returns how many there are.
  int CheckEveryControlNamed();
  // With `lines` lines in the status list (control statusListId), scrolled
  // to the oldest, a new line brings the newest into view. `addLine` adds a
  // line the way the dialog does.
  void CheckNewStatusLineScrollsIntoView(int statusListId, int lines,
                                         const std::function<void(const char*)>& addLine);

  // The message boxes shown since the fixture was made, in order.
  std::vector<MessageBoxCall> m_boxes;

 protected:
  // What a program's dialog gives the fixture: the dialog, how to point it
  // at a port, the ids of its status list, server box and connect button,
  // and how many messages its connect sends to a peer that answers.
  struct Parts {
    CDialog* dialog;
    std::function<void(int port)> setPort;
    int statusList;
    int serverControl;
    int connectButton;
    size_t connectMessages;
  };
  void Attach(const Parts& parts) { m_parts = parts; }

 private:
  static void Type(QWidget* w, const QString& text);
  MessageBoxCapture m_capture{&m_boxes};
  QTemporaryDir m_dir;
  IsolatedConfig m_config{m_dir.path() + "/no-config"};
  Parts m_parts{};
};

// UTF-8 to code page 936 bytes (the test's process ends when the text has
// none).
std::string Cp936(const QString& text);
// A UTF-8 literal (the status lines' texts) as a QString.
QString L(const char* utf8);

// The tip shown for a rest of the pointer at `at` of `target` (a list's or
// an edit's viewport); empty when none shows.
QString TipAt(QWidget* target, const QPoint& at);
// The name a screen reader reads for `w`: a combo box by the label Qt
// relates to it (on Linux Qt gives a combo box's value as its name), any
// other control by its name; without a closing colon.
QString ReadName(QWidget* w);
