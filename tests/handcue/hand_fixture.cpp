/*
 * Opens the dialog under test with a fake connection manager, attaches the fixture to it, shows it
 * and runs the pending events.
 */
#include "tests/handcue/hand_fixture.h"

#include <QCoreApplication>
#include <QDialog>

#include "handcue/resource.h"

HandFixture::~HandFixture() { m_dlg.reset(); }

TestRemoteDlg& HandFixture::Open() {
  m_dlg = std::make_unique<TestRemoteDlg>();
  auto manager = std::make_unique<FakeConnectionManager>();
  // Taken before the move below, which hands the manager over and leaves this pointer empty.
  m_connectionManager = manager.get();
  m_dlg->SetConnectionManager(std::move(manager));
  m_dlg->SetProgramFolder(folder());
  m_dlg->Create();
  // A connect sends the greeting alone.
  Attach({m_dlg.get(), [this](int port) { m_dlg->SetServerPort(port); }, IDC_STATUS_LIST,
          IDC_SERVER_COMBO, IDC_CONNECT, 1});
  m_dlg->dialog()->show();
  QCoreApplication::processEvents();
  return *m_dlg;
}
