/*
 * Turns a type word into a Qt message box and the button pressed back into an ID code. Three
 * outlets are tried in order: the hook, then stderr when there is no QApplication, then a modal
 * QMessageBox. The low four bits of the type choose the buttons and the next four the icon, so
 * each is masked out before its switch.
 */
#include "platform/ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "platform/ui/winapp.h"

namespace {
// Built on first use, so a hook may be set even while other files' statics are being initialised.
std::function<int(const MessageBoxCall&)>& Hook() {
  static std::function<int(const MessageBoxCall&)> hook;
  return hook;
}

// The answer of a box nobody can see: the button that does nothing.
int UnseenAnswer(unsigned type) {
  // MB_YESNO | MB_ICONQUESTION is 0x24; the mask leaves 0x4, so the answer is IDNO.
  switch (type & 0xF) {
    case MB_OKCANCEL:
      return IDCANCEL;
    case MB_YESNO:
      return IDNO;
    default:
      return IDOK;
  }
}
}  // namespace

// An empty function takes the hook out again, because ShowMessageBox tests it before calling.
void SetMessageBoxHook(std::function<int(const MessageBoxCall&)> hook) { Hook() = std::move(hook); }

int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned type) {
  MessageBoxCall call{text, caption.isEmpty() ? AfxGetAppName() : caption, type};
  if (Hook()) return Hook()(call);
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::fprintf(stderr, "%s: %s\n", call.caption.toLocal8Bit().constData(),
                 text.toLocal8Bit().constData());
    return UnseenAnswer(type);
  }

  QMessageBox box(parent);
  box.setWindowTitle(call.caption);
  // Without this Qt guesses the format, and a text holding tags would be drawn as rich text.
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  switch (type & 0xF0) {
    case MB_ICONERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONWARNING:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  switch (type & 0xF) {
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    case MB_YESNO:
      // No escape button is named: Qt takes the only button with the No role for Escape.
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Ok);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok:
      return IDOK;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    case QMessageBox::Cancel:
      return IDCANCEL;
    default:
      return UnseenAnswer(type);
  }
}

int AfxMessageBox(const QString& text, unsigned type) {
  return ShowMessageBox(QApplication::activeWindow(), text, QString(), type);
}
