// The desktop dialog in the shared dialog fixture (tests/support): the
// dialog over the fixture's folder with the built encoder library, the
// scripted wave-input device (the recording buttons record silence) and a
// voice that speaks nothing.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "deskcue/desk_remote_dlg.h"
#include "deskcue/resource.h"
#include "tests/support/dialog_fixture.h"

// The dialog with its handlers reachable (the tests call some, e.g. a timer tick).
class TestDeskDlg : public CDeskRemoteDlg {
 public:
  using CDeskRemoteDlg::OnSysCommand;
  using CDeskRemoteDlg::OnTimer;
};

class DeskFixture : public DialogFixture {
 public:
  DeskFixture();
  ~DeskFixture() override;

  // Creates the dialog over the folder (or `programFolder` when given) and
  // shows it (without a modal loop).
  TestDeskDlg& Open(const QString& programFolder = QString());
  TestDeskDlg& dlg() { return *m_dlg; }

  QStringList SongList() const;
  // The song list box, and the entry selected in it (-1: none).
  CListBox& SongBox() const { return ListBox(IDC_SONG_LIST); }
  int SongSelection() const;
  bool Ended() const;  // the dialog was ended (OnOK / OnCancel)

 private:
  std::unique_ptr<TestDeskDlg> m_dlg;
  QString m_oldCurrent;
};
