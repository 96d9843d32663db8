// CAboutDlg: the About box (template 100), reached from the dialog's
// context menu entry "关于 TOLQ远程控制(&A)...".
#pragma once

#include "platform/ui/dialog.h"

class CAboutDlg : public CDialog {
 public:
  explicit CAboutDlg(CWnd* parent = nullptr);

 protected:
  BOOL OnInitDialog() override;
};
