// Every message box of the programs goes through ShowMessageBox, so tests
// can capture them instead of showing.
#pragma once

#include <QString>
#include <functional>

class QWidget;

inline constexpr unsigned MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4, MB_ICONERROR = 0x10,
                          MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

struct MessageBoxCall {
  QString text;
  QString caption;
  unsigned type;
};

// Shows a modal box; the caption defaults to the application's name.
int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption = {},
                   unsigned type = MB_OK);
// While set, boxes are handed to the hook (which returns the button) instead of shown.
void SetMessageBoxHook(std::function<int(const MessageBoxCall&)> hook);
int AfxMessageBox(const QString& text, unsigned type = MB_OK);
