// The handheld dialog in the shared dialog fixture (tests/support): the
// dialog over the fixture's folder with a connection manager that answers
// as the test says.
#pragma once

#include <QThread>
#include <memory>
#include <vector>

#include "handcue/hand_remote_dlg.h"
#include "tests/support/dialog_fixture.h"

// The dialog with its handlers reachable.
class TestRemoteDlg : public CRemoteDlg {
 public:
  using CRemoteDlg::OnDestroy;
  using CRemoteDlg::OnSize;
};

// Answers every request with `result` and keeps what it was asked.
class FakeConnectionManager : public connmgr::IConnectionManager {
 public:
  connmgr::RequestOutcome EstablishConnectionSync(const connmgr::ConnectionInfo& info,
                                                  int timeoutMs) override {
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

class HandFixture : public DialogFixture {
 public:
  ~HandFixture() override;

  // Creates the dialog over the folder and shows it (without a modal loop).
  TestRemoteDlg& Open();
  TestRemoteDlg& dlg() { return *m_dlg; }
  FakeConnectionManager& connectionManager() { return *m_connectionManager; }

 private:
  std::unique_ptr<TestRemoteDlg> m_dlg;
  FakeConnectionManager* m_connectionManager = nullptr;
};
