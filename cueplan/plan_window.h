// cueplan's main window: the title, seven weekday tables (Monday first, as
// the handheld's viewer shows them), and the file and edit commands.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "cueplan/plan_handheld.h"
#include "cueplan/plan_prompts.h"
#include "schedule/atomic_file.h"

class DayModel;
class LimitedLineEdit;
class PlanDocument;
class QTabWidget;
class QTableView;

class PlanWindow : public QMainWindow {
  Q_OBJECT

 public:
  // `commonTracks` and `listTracks`: the preset names of Remote.ini, UTF-8 decoded.
  PlanWindow(QStringList commonTracks, QStringList listTracks, std::unique_ptr<PlanPrompts> prompts,
             QWidget* parent = nullptr);
  ~PlanWindow() override;

  // Opens a timetable file (asking first about unsaved changes); false when
  // nothing was opened.
  bool OpenFile(const QString& path);
  // Save to the document's file (Save As when it has none); false when not saved.
  bool Save();
  bool SaveAs();
  bool SaveTo(const QString& path);
  // Saves a copy as the handheld's sunny-day or rainy-day timetable, in the
  // user's folder that handcue reads (plan_handheld.h); the document keeps
  // its own file. Asks before replacing one that is there.
  bool SaveForHandheld(HandheldTimetable which);
  void New();
  bool ImportText(const QString& path);
  bool ExportText(const QString& path);

  PlanDocument* document() const { return m_doc; }
  QTabWidget* tabs() const { return m_tabs; }
  QTableView* tableOfDay(int day) const;
  LimitedLineEdit* titleEdit() const { return m_title; }
  int currentDay() const;
  void showDay(int day);
  // The selected rows of the current day, ascending.
  QList<int> selectedRows() const;

  // Replaces the system calls a save makes (tests: a full disk at step N).
  void setFileCalls(const atomic_file::FileCalls* calls) { m_calls = calls; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildActions();
  // Save As, the file dialog starting at `suggested`.
  bool SaveAsFrom(const QString& suggested);
  void UpdateCaption();
  // Asks about unsaved changes; false when the user cancels.
  bool MaybeSave();
  QString FileName() const;

  PlanDocument* m_doc;
  std::unique_ptr<PlanPrompts> m_prompts;
  LimitedLineEdit* m_title;
  QTabWidget* m_tabs;
  QList<QTableView*> m_tables;  // by tab
  QList<DayModel*> m_models;    // by tab
  const atomic_file::FileCalls* m_calls = nullptr;
};
