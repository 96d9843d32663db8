// Remote.ini into the dialog, through the settings reader both programs share.
#include <QFile>

#include "commands/status_lines.h"
#include "handcue/hand_remote_dlg.h"
#include "remote/remote_text.h"
#include "settings/remote_ini.h"

bool CRemoteDlg::LoadSettings(const QString& path) {
  // The keys both programs share; the desktop's two and any other line are passed over.
  remote_ini::CommonSettings settings;
  settings.port = m_link.Port();
  settings.autoReconnect = m_remote.AutoReconnect();
  if (!remote_ini::ReadCommonSettings(QFile::encodeName(path).toStdString(), settings))
    return false;

  // The schedule combo keeps its entries; the other three lists are the file's.
  m_serverCombo.ResetContent();
  m_serverAddress.clear();
  m_commonTrackCombo.ResetContent();
  m_listTrackCombo.ResetContent();
  for (const std::string& address : settings.serverAddresses)
    m_serverCombo.AddString(FromAnsi(address));
  m_serverAddress = FromAnsi(settings.serverAddress);
  for (const std::string& track : settings.commonTracks)
    m_commonTrackCombo.AddString(FromAnsi(track));
  for (const std::string& track : settings.listTracks) m_listTrackCombo.AddString(FromAnsi(track));
  m_link.SetPort(settings.port);
  m_remote.SetAutoReconnect(settings.autoReconnect);

  // The members into the controls.
  UpdateData(FALSE);
  if (settings.readAsUtf8) AddStatusLine(status_lines::kSettingsReadAsUtf8);
  return true;
}
