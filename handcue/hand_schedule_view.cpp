// The schedule viewer, opened on one of the two schedule files next to the
// program (or, installed, in the package's data folder); it works whether or
// not the dialog is connected.
#include "handcue/hand_remote_dlg.h"
#include "handcue/schedule/zxb_dialog.h"

void CRemoteDlg::OnViewSchedule() {
  CZxbDialog viewer;
  viewer.m_paths = m_paths;
  UpdateData(TRUE);
  // Index 0 is the sunny-day schedule; every other value opens the rainy-day file.
  const CString path = m_paths.DataFile(m_scheduleIndex == 0 ? QStringLiteral("晴天.zxb")
                                                             : QStringLiteral("雨天.zxb"));
  viewer.LoadSchedule(path);
  viewer.DoModal();
}
