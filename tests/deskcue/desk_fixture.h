// What the dialog tests share: the dialog in a folder of its own, captured
// message boxes, controls found by id, and a peer to connect to.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "deskcue/desk_remote_dlg.h"
#include "platform/ui/message_box.h"
#include "tests/support/answering_peer.h"
#include "tests/support/isolated_config.h"

// The dialog with its handlers reachable (the tests call some, e.g. a timer tick).
class TestDeskDlg : public CDeskRemoteDlg {
 public:
  using CDeskRemoteDlg::OnSysCommand;
  using CDeskRemoteDlg::OnTimer;
};

class DeskFixture {
 public:
  DeskFixture();
  ~DeskFixture();

  // Writes Remote.ini (UTF-8 text converted to code page 936) into the folder.
  void WriteIni(const QString& utf8Text);
  void WriteIniBytes(const std::string& cp936);
  // Creates the dialog over the folder and shows it (without a modal loop).
  TestDeskDlg& Open();

  TestDeskDlg& dlg() { return *m_dlg; }
  QString folder() const { return m_dir.path() + "/"; }

  QWidget* Control(int id) const;
  template <class T>
  T* ControlAs(int id) const {
    return qobject_cast<T*>(Control(id));
  }
  void Click(int id);
  void SelectCombo(int id, int index);
  void SetEditText(int id, const QString& text);  // clears, then types
  void Type(int id, const QString& text);
  // The status lines, newest first.
  QStringList StatusLines() const;
  QString TopLine() const;
  QStringList SongList() const;
  QStringList ComboEntries(int id) const;

  // Points the dialog at the peer and presses 开始连接; the peer's status
  // reply is whatever its script says.
  void ConnectTo(const AnsweringPeer& peer);
  bool Ended() const;  // the dialog was ended (OnOK / OnCancel)

  std::vector<MessageBoxCall> m_boxes;

 private:
  static void Type(QWidget* w, const QString& text);
  QTemporaryDir m_dir;
  IsolatedConfig m_config{m_dir.path() + "/no-config"};
  std::unique_ptr<TestDeskDlg> m_dlg;
  QString m_oldCurrent;
};

// UTF-8 to code page 936 bytes.
std::string Cp936(const QString& text);
