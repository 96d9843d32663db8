#include "about_dlg.h"

#include "desk_icon.h"
#include "desk_resources.h"
#include "resource.h"

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) { RegisterDeskResources(); }

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(DeskIcon(), true);
  return TRUE;
}
