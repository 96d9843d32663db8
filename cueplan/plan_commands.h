// The undo commands of the timetable editor, one per kind of change.
#pragma once

#include <QByteArray>
#include <QUndoCommand>
#include <vector>

#include "schedule/zxb.h"

class PlanDocument;

// Typing in the title: one command per run of typing.
class TitleCommand : public QUndoCommand {
 public:
  TitleCommand(PlanDocument* doc, QByteArray before, QByteArray after);
  void undo() override;
  void redo() override;
  int id() const override { return 1; }
  bool mergeWith(const QUndoCommand* other) override;

 private:
  PlanDocument* m_doc;
  QByteArray m_before, m_after;
};

// One item changed; it moves to its place in time order.
class EditCommand : public QUndoCommand {
 public:
  EditCommand(PlanDocument* doc, int day, int row, ZxbItem after);
  void undo() override;
  void redo() override;

 private:
  PlanDocument* m_doc;
  int m_day, m_row, m_newRow = -1;
  ZxbItem m_before, m_after;
};

// One item put in at a row (add, duplicate), or taken out (remove).
class InsertCommand : public QUndoCommand {
 public:
  InsertCommand(PlanDocument* doc, int day, int row, ZxbItem item, bool remove,
                QUndoCommand* parent = nullptr);
  void undo() override;
  void redo() override;

 private:
  PlanDocument* m_doc;
  int m_day, m_row;
  ZxbItem m_item;
  bool m_remove;
};

// A whole day's items replaced (copy a day, import).
class SetDayCommand : public QUndoCommand {
 public:
  SetDayCommand(PlanDocument* doc, int day, std::vector<ZxbItem> items,
                QUndoCommand* parent = nullptr);
  void undo() override;
  void redo() override;

 private:
  PlanDocument* m_doc;
  int m_day;
  std::vector<ZxbItem> m_before, m_after;
};
