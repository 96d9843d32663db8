// CDialog: a modal dialog built from a dialog template, with a message map
// of (control id, notification, handler), timers by id, and data exchange.
//
// A screen reader reads every control by a name: a button, a check box and
// a label by their text; any other control (edit, combo box, list, progress
// bar) by the label on its left on the same row of the template, else by
// the group box around it (the text without its "&" and a closing colon);
// CWnd::SetAccessibleName gives a control without either its name.
//
// The dialog kit (platform/ui) gives the programs MFC's shape over Qt
// Widgets. What Qt may show through its interface:
//  - values: QString (as CString), QRect, QPoint, QSize, QIcon, QPixmap,
//    QColor, QFont, QUrl, QDateTime; they are plain data here;
//  - the widget behind a window (CWnd::widget(), CDialog::dialog(),
//    ControlWidget()), for painting inside OnPaint, for the parent of a
//    standard dialog (open-file dialog, message box), and for tests;
//  - nothing else: application code creates no control widget and connects
//    no signal; the template makes the controls, the message map routes their
//    notifications, the wrappers make the calls, timers come by id, and an
//    exchange with the server goes through CExchangeRunner.
// The kit's own helpers live in platform/ui/internal/ and are not part of
// the interface.
#pragma once

#include <QFont>
#include <QPoint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/data_exchange.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wnd.h"

class QDialog;
class QTimer;

// Control notifications a message map routes.
enum class Notify {
  Clicked,     // push button, check box
  DblClk,      // list box entry double-clicked
  SelChange,   // combo box, list box, tab control selection changed
  EditChange,  // edit text changed
  ItemChanged  // list view selection changed
};

struct MessageMapEntry {
  int id;
  Notify code;
  std::function<void()> handler;
};

#define ON_BN_CLICKED(id, fn)               \
  MessageMapEntry {                         \
    (id), Notify::Clicked, [this] { fn(); } \
  }
#define ON_LBN_DBLCLK(id, fn)              \
  MessageMapEntry {                        \
    (id), Notify::DblClk, [this] { fn(); } \
  }
#define ON_LBN_SELCHANGE(id, fn)              \
  MessageMapEntry {                           \
    (id), Notify::SelChange, [this] { fn(); } \
  }
#define ON_CBN_SELCHANGE(id, fn)              \
  MessageMapEntry {                           \
    (id), Notify::SelChange, [this] { fn(); } \
  }
#define ON_EN_CHANGE(id, fn)                   \
  MessageMapEntry {                            \
    (id), Notify::EditChange, [this] { fn(); } \
  }
#define ON_TCN_SELCHANGE(id, fn)              \
  MessageMapEntry {                           \
    (id), Notify::SelChange, [this] { fn(); } \
  }
#define ON_LVN_ITEMCHANGED(id, fn)              \
  MessageMapEntry {                             \
    (id), Notify::ItemChanged, [this] { fn(); } \
  }

// Dialog base units of a font, as Windows computes them: the average width of
// the 52 Latin letters (rounded) and the font's height.
struct DialogBaseUnits {
  int x;
  int y;
};
DialogBaseUnits BaseUnitsOf(const QFont& font);
// Dialog units to pixels: x * bx / 4 and y * by / 8, rounded (MulDiv). The
// position and the size are mapped each on its own, as a dialog places its
// controls, so a rectangle maps to the place the control was created at.
QRect MapDialogRect(const QRect& dialogUnits, DialogBaseUnits units);
// The dialog font for a template's face and size: the face when installed,
// otherwise the CJK font the set-up installs.
QFont DialogFont(const QString& face, int pointSize);
// The same on a handheld's screen, which draws a point size p at
// (p * 96 + 36) / 72 pixels high with Latin letters half as wide (a 9-point
// face: base units 6 x 12, what lets a handheld's templates fit 240 pixels).
// The face standing in for its font is drawn at the largest pixel size whose
// letters are no wider. One rule for every dialog of a handheld program.
QFont HandheldDialogFont(const QString& face, int pointSize);

class CDialog : public CWnd {
 public:
  explicit CDialog(int templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  // Creates the window from the template (without showing it) and runs
  // OnInitDialog. Idempotent. Tests call it, then drive the controls.
  bool Create();
  // Creates (if needed), shows modally and returns the code given to EndDialog.
  // When it returns the window is hidden, its timers stopped, its controls
  // still readable; a second DoModal builds the window anew.
  virtual int DoModal();
  void EndDialog(int result);

  // A wrapper of the control's kind (CButton, CEdit, CStatic, CComboBox,
  // CListBox, CProgressCtrl, CListCtrl, CTabCtrl), owned by the dialog;
  // nullptr when there is no such control. Labels have id -1.
  CWnd* GetDlgItem(int id) const;
  QWidget* ControlWidget(int id) const;  // its Qt widget, objectName "ctl<id>"
  bool UpdateData(bool saveAndValidate = true);
  void SetDlgItemText(int id, const CString& text);
  CString GetDlgItemText(int id) const;
  // Dialog units of this dialog to pixels.
  QRect MapDialogRect(const QRect& dialogUnits) const;
  // The code given to EndDialog, -1 while the dialog has not ended.
  int GetModalResult() const;

  // Timers by id: each tick calls OnTimer(id) on the GUI thread.
  int SetTimer(int id, int elapseMs);
  bool KillTimer(int id);
  bool IsTimerRunning(int id) const;
  // The period of a running timer in ms (as it ticks: at least 10); -1 when
  // it does not run.
  int TimerPeriod(int id) const;

  void SetIcon(const QIcon& icon, bool big);
  // Adds an entry to the dialog's context menu (the kit's stand-in for the
  // system menu): choosing it calls OnSysCommand(commandId). An empty text
  // adds a separator. The menu (a QMenu named "systemMenu", child of
  // dialog()) opens on a right click on the dialog's background, a label, a
  // frame or a group box, and on Alt+Space.
  void AppendSystemMenuEntry(const CString& text, unsigned commandId);

  DialogBaseUnits BaseUnits() const { return m_baseUnits; }
  QDialog* dialog() const;

 protected:
  // The base fills the lists registered with RegisterDialogInit for this
  // template (none unless registered), then runs UpdateData(false).
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* pDX) { (void)pDX; }
  virtual std::vector<MessageMapEntry> GetMessageMap() { return {}; }
  virtual void OnOK();      // Enter outside a push button: UpdateData(true), EndDialog(IDOK)
  virtual void OnCancel();  // Esc, the close box: EndDialog(IDCANCEL)
  virtual void OnTimer(unsigned id) { (void)id; }
  virtual void OnSysCommand(unsigned id) { (void)id; }
  // F1 (help): true when the dialog answered it. The base does nothing.
  virtual BOOL OnHelpInfo() { return FALSE; }
  // The tip to show while the pointer rests on control `id`, asked each
  // time it is to be shown, as plain text; empty (the base): none of the
  // dialog's own (a list box still shows a line cut at its edge whole).
  virtual CString OnNeedToolTipText(int id) {
    (void)id;
    return {};
  }
  // Called for a painting of the dialog face (after the base painting); a
  // QPainter may be opened on dialog() here.
  virtual void OnPaint() {}
  // The dialog's client area changed size (pixels); type is 0 (SIZE_RESTORED).
  virtual void OnSize(unsigned type, int cx, int cy) {
    (void)type;
    (void)cx;
    (void)cy;
  }
  // The modal run ended and the window goes: its timers are stopped after this.
  virtual void OnDestroy() {}
  // The font of the window for its template's face and point size, which
  // also gives the dialog units: DialogFont unless a program's screen draws
  // the face at another size.
  virtual QFont TemplateFont(const QString& face, int pointSize) const {
    return DialogFont(face, pointSize);
  }
  // True for a dialog whose window may become smaller than its controls
  // need (a handheld's screen turned on its side): its controls then lie on
  // a face that scrolls, every one of them reachable by the scroll bars, and
  // a control taking the focus is scrolled into view. While the window is
  // large enough no scroll bar shows. Asked once, when the window is made.
  virtual bool FaceScrolls() const { return false; }

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
  int m_templateId;
  CWnd* m_parent;
  DialogBaseUnits m_baseUnits{};
  friend struct DialogHost;
};

// Shows a busy cursor for its lifetime.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};
