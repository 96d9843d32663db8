// The mobile data connection: asked for by its own button, independent of
// the control connection.
#include "handcue/remote_dlg.h"

namespace {
constexpr const char* kGprsFailed = "GPRS连接错误!";
}  // namespace

void CRemoteDlg::OnGprs() {
  if (!m_connectionManager || !ConnectGprs(*m_connectionManager)) AddStatusLine(kGprsFailed);
}
