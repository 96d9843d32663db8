// What the handheld dialog tests share: the dialog over a folder of its own
// (its program folder), captured message boxes, controls found by id, a
// connection manager that answers as the test says, and a peer to connect to.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <string>
#include <vector>

#include "handcue/hand_remote_dlg.h"
#include "platform/ui/message_box.h"
#include "tests/support/answering_peer.h"
#include "tests/support/isolated_config.h"

// The dialog with its handlers reachable.
class TestRemoteDlg : public CRemoteDlg {
 public:
  using CRemoteDlg::OnDestroy;
  using CRemoteDlg::OnSize;
};

// Answers every request with `result` and keeps what it was asked.
class FakeConnectionManager : public connmgr::IConnectionManager {
 public:
  connmgr::RequestOutcome EstablishConnectionSync(const connmgr::ConnectionInfo& info, int timeoutMs) override {
    requests.push_back(info);
    timeouts.push_back(timeoutMs);
    if (delayMs > 0) QThread::msleep(static_cast<unsigned long>(delayMs));
    return result;
  }
  connmgr::RequestOutcome result = connmgr::RequestOutcome::Granted;
  int delayMs = 0;  // how long the request takes
  std::vector<connmgr::ConnectionInfo> requests;
  std::vector<int> timeouts;
};

class HandFixture {
 public:
  HandFixture();
  ~HandFixture();

  // Writes Remote.ini (UTF-8 text converted to code page 936) into the folder.
  void WriteIni(const QString& utf8Text);
  void WriteIniBytes(const std::string& bytes);
  // Creates the dialog over the folder and shows it (without a modal loop).
  TestRemoteDlg& Open();

  TestRemoteDlg& dlg() { return *m_dlg; }
  FakeConnectionManager& connectionManager() { return *m_connectionManager; }
  QString folder() const { return m_dir.path(); }  // no trailing "/"

  QWidget* Control(int id) const;
  template <class T>
  T* ControlAs(int id) const {
    return qobject_cast<T*>(Control(id));
  }
  void Click(int id);
  void SelectCombo(int id, int index);
  void SetEditText(int id, const QString& text);  // clears, then types
  QStringList StatusLines() const;                // newest first
  QStringList ComboEntries(int id) const;
  QString ComboText(int id) const;

  // Points the dialog at the peer and presses 登录.
  void ConnectTo(const AnsweringPeer& peer);

  std::vector<MessageBoxCall> m_boxes;

 private:
  QTemporaryDir m_dir;
  IsolatedConfig m_config{m_dir.path() + "/no-config"};
  std::unique_ptr<TestRemoteDlg> m_dlg;
  FakeConnectionManager* m_connectionManager = nullptr;
};

// UTF-8 to code page 936 bytes.
std::string Cp936(const QString& text);
QString L(const char* utf8);
