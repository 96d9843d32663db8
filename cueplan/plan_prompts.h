// What the editor asks of the user beyond the tables: messages, questions,
// file names, the days to copy to. The window asks through this, so tests
// answer in place of a person.
#pragma once

#include <QList>
#include <QString>
#include <memory>

class QWidget;

class PlanPrompts {
 public:
  enum class Choice { Save, Discard, Cancel };
  virtual ~PlanPrompts() = default;

  virtual void Error(QWidget* parent, const QString& text) = 0;
  virtual void Warning(QWidget* parent, const QString& text) = 0;
  // Yes or no; no is the default.
  virtual bool Confirm(QWidget* parent, const QString& text) = 0;
  virtual Choice AskSave(QWidget* parent, const QString& text) = 0;
  // The file to be saved over was replaced by another program: overwrite
  // it, save under another name, or not save. Save As is the default, so
  // that a hasty Enter keeps both.
  enum class Replaced { Overwrite, SaveAs, Cancel };
  virtual Replaced AskReplaced(QWidget* parent, const QString& text) = 0;
  // A file to open or to save to; empty when the user cancels.
  virtual QString OpenPath(QWidget* parent, const QString& caption, const QString& filter) = 0;
  virtual QString SavePath(QWidget* parent, const QString& caption, const QString& suggested,
                           const QString& filter) = 0;
  // The weekdays (0 = Sunday) to copy weekday `from` to; empty when cancelled.
  virtual QList<int> CopyTargets(QWidget* parent, int from) = 0;
};

// Message boxes and file dialogs.
std::unique_ptr<PlanPrompts> MakeDialogPrompts();

// The weekday names in the editor's tab order, Monday first, and the tab of
// a weekday: as the handheld's viewer orders them.
QString DayName(int day);
int TabOfDay(int day);
int DayOfTab(int tab);
