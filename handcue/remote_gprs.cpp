// The mobile data connection: asked for by its own button, independent of
// the control connection.
#include "handcue/remote_dlg.h"

namespace {
constexpr const char* kGprsFailed = "GPRS连接错误!";
}  // namespace

void CRemoteDlg::OnGprs() {
  // The system's manager is reached on the first press, not at start-up.
  if (!m_connectionManager) m_connectionManager = connmgr::CreateSystemConnectionManager();
  // The request blocks for up to 10 s: it runs as an exchange does, the
  // window repainting meanwhile and no other handler starting.
  connmgr::IConnectionManager& manager = *m_connectionManager;
  bool granted = false;
  if (!m_remote.Runner().Run([&] { granted = ConnectGprs(manager); })) return;
  if (!granted) AddStatusLine(kGprsFailed);
}
