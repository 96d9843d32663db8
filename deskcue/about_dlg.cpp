/*
 * Runs the About box: construction registers the resources its template comes from, initialisation
 * sets the program icon.
 */
#include "deskcue/about_dlg.h"

#include "deskcue/desk_icon.h"
#include "deskcue/desk_resources.h"
#include "deskcue/resource.h"

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) { RegisterDeskResources(); }

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(DeskIcon(), true);
  return TRUE;
}
