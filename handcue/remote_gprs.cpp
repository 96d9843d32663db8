// The mobile data connection: asked for by its own button, independent of
// the control connection.
#include "handcue/remote_dlg.h"

namespace {
constexpr const char* kGprsFailed = "GPRS连接错误!";
}  // namespace

void CRemoteDlg::OnGprs() {
  // The system's manager is reached on the first press, not at start-up.
  if (!m_connectionManager) m_connectionManager = connmgr::CreateSystemConnectionManager();
  if (!ConnectGprs(*m_connectionManager)) AddStatusLine(kGprsFailed);
}
