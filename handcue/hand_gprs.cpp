// The mobile data connection: asked for by its own button, independent of
// the control connection.
#include "handcue/hand_remote_dlg.h"

namespace {
constexpr const char* kGprsFailed = "GPRS连接错误!";
}  // namespace

void CRemoteDlg::OnGprs() {
  // The system's manager is made on the first press; making it touches no
  // bus: the bus is connected inside the request, within its limit.
  if (!m_connectionManager) m_connectionManager = connmgr::CreateSystemConnectionManager();
  // The request blocks for up to 10 s: it runs as an exchange does, the
  // window repainting meanwhile and no other handler starting.
  connmgr::IConnectionManager& manager = *m_connectionManager;
  const int limitMs = m_gprsTimeoutMs;
  bool granted = false;
  if (!m_remote.Runner().Run([&] { granted = ConnectGprs(manager, limitMs); })) return;
  if (!granted) AddStatusLine(kGprsFailed);
}
