// Remote.ini into the dialog, through the settings reader both programs share.
#include <QFile>

#include "commands/status_lines.h"
#include "deskcue/desk_remote_dlg.h"
#include "remote/remote_text.h"
#include "settings/desk_settings.h"

bool CDeskRemoteDlg::LoadSettings(const QString& path) {
  DeskSettings settings;
  settings.port = m_link.Port();
  settings.autoRefresh = m_autoRefresh != FALSE;
  settings.refreshInterval = m_refreshInterval;
  settings.autoReconnect = m_remote.AutoReconnect();
  if (!ReadDeskSettings(QFile::encodeName(path).toStdString(), settings)) return false;

  // The schedule list keeps its entries; the other three lists are the file's.
  m_serverCombo.ResetContent();
  m_commonTrackCombo.ResetContent();
  m_listTrackCombo.ResetContent();
  for (const std::string& address : settings.serverAddresses)
    m_serverCombo.AddString(FromAnsi(address));
  for (const std::string& track : settings.commonTracks)
    m_commonTrackCombo.AddString(FromAnsi(track));
  for (const std::string& track : settings.listTracks) m_listTrackCombo.AddString(FromAnsi(track));
  m_serverAddress = FromAnsi(settings.serverAddress);
  m_link.SetPort(settings.port);
  m_autoRefresh = settings.autoRefresh ? TRUE : FALSE;
  m_refreshInterval = settings.refreshInterval;
  m_remote.SetAutoReconnect(settings.autoReconnect);

  UpdateData(FALSE);
  if (settings.readAsUtf8) AddStatusLine(status_lines::kSettingsReadAsUtf8);
  return true;
}
