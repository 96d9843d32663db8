// Remote.ini into the dialog, through the settings reader both programs share.
#include <QFile>
#include <QFileInfo>

#include "handcue/remote_dlg.h"
#include "platform/codepage/codepage.h"
#include "settings/remote_ini.h"

namespace {
QString FromAnsi(const std::string& ansi) {
  return QString::fromStdU16String(codepage::AnsiToUtf16(ansi));
}
}  // namespace

bool CRemoteDlg::LoadSettings(const QString& path) {
  remote_ini::CommonSettings settings;
  settings.port = m_link.m_port;
  // Only a regular file is read: a folder, a pipe or a device is like a missing file.
  if (!QFileInfo(path).isFile()) return false;
  std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
  if (!file) return false;
  for (std::string line; remote_ini::ReadLine(file, line);)
    remote_ini::ApplyCommonKey(line, settings);
  std::fclose(file);

  // The schedule combo keeps its entries; the other three lists are the file's.
  m_serverCombo.ResetContent();
  m_serverAddress.clear();
  m_commonTrackCombo.ResetContent();
  m_listTrackCombo.ResetContent();
  for (const std::string& address : settings.serverAddresses) {
    m_serverCombo.AddString(FromAnsi(address));
  }
  m_serverAddress = FromAnsi(settings.serverAddress);
  for (const std::string& track : settings.commonTracks)
    m_commonTrackCombo.AddString(FromAnsi(track));
  for (const std::string& track : settings.listTracks) m_listTrackCombo.AddString(FromAnsi(track));
  m_link.m_port = settings.port;

  UpdateData(FALSE);
  return true;
}
