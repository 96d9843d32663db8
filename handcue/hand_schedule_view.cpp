// The schedule viewer, opened on one of the two schedule files: next to the
// program, else the user's (where the editor saves them), the system's or
// the package's sample; it works whether or not the dialog is connected.
#include "handcue/hand_remote_dlg.h"
#include "handcue/schedule/zxb_dialog.h"

void CRemoteDlg::OnViewSchedule() {
  CZxbDialog viewer;
  viewer.m_paths = m_paths;
  UpdateData(TRUE);
  // Index 0 is the sunny-day schedule; every other value opens the rainy-day file.
  const CString path = m_paths.TimetableFile(m_scheduleIndex == 0 ? QStringLiteral("晴天.zxb")
                                                                  : QStringLiteral("雨天.zxb"));
  viewer.LoadSchedule(path);
  viewer.DoModal();
}
