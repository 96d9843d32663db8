/*
 * Holds each change as the state before and after it, and applies either one through
 * PlanDocument's Raw operations. The constructors only record; QUndoStack::push calls redo, which
 * makes the change for the first time. Rows are stored as plain numbers, so a command fits only
 * the document state the undo stack brings back before calling it.
 */
#include "cueplan/plan_commands.h"

#include "cueplan/plan_document.h"

TitleCommand::TitleCommand(PlanDocument* doc, QByteArray before, QByteArray after)
    : QUndoCommand(QStringLiteral("修改标题")),
      m_doc(doc),
      m_before(std::move(before)),
      m_after(std::move(after)) {}

void TitleCommand::undo() { m_doc->RawSetTitle(m_before); }
void TitleCommand::redo() { m_doc->RawSetTitle(m_after); }

// QUndoStack calls this only for a command with the same id, which makes the cast valid. The first
// m_before stays: A to AB, then AB to ABC, becomes one step that undoes to A.
bool TitleCommand::mergeWith(const QUndoCommand* other) {
  m_after = static_cast<const TitleCommand*>(other)->m_after;
  return true;
}

EditCommand::EditCommand(PlanDocument* doc, int day, int row, ZxbItem after)
    : QUndoCommand(QStringLiteral("修改作息项")),
      m_doc(doc),
      m_day(day),
      m_row(row),
      m_before(doc->Item(day, row)),
      m_after(std::move(after)) {}

void EditCommand::redo() {
  // The target row is found once, on the first redo, and kept for undo and later redos. An
  // unchanged time keeps its row, because PlaceFor would move the item behind others of equal
  // time.
  if (m_newRow < 0) {
    m_newRow = m_after.startSeconds == m_before.startSeconds
                   ? m_row
                   : m_doc->PlaceFor(m_day, m_after.startSeconds, m_row);
  }
  m_doc->RawReplace(m_day, m_row, m_newRow, m_after);
}

// Back to the very row it had, even among items of the same time.
void EditCommand::undo() { m_doc->RawReplace(m_day, m_newRow, m_row, m_before); }

InsertCommand::InsertCommand(PlanDocument* doc, int day, int row, ZxbItem item, bool remove,
                             QUndoCommand* parent)
    : QUndoCommand(remove ? QStringLiteral("删除作息项") : QStringLiteral("添加作息项"), parent),
      m_doc(doc),
      m_day(day),
      m_row(row),
      m_item(std::move(item)),
      m_remove(remove) {}

// For a removal, m_item must equal the item at m_row, since undo puts m_item back there.
void InsertCommand::redo() {
  if (m_remove)
    m_doc->RawRemove(m_day, m_row);
  else
    m_doc->RawInsert(m_day, m_row, m_item);
}

void InsertCommand::undo() {
  if (m_remove)
    m_doc->RawInsert(m_day, m_row, m_item);
  else
    m_doc->RawRemove(m_day, m_row);
}

SetDayCommand::SetDayCommand(PlanDocument* doc, int day, std::vector<ZxbItem> items,
                             QUndoCommand* parent)
    : QUndoCommand(QStringLiteral("替换一天的作息项"), parent),
      m_doc(doc),
      m_day(day),
      m_before(doc->Zxb().days[day]),
      m_after(std::move(items)) {}

void SetDayCommand::redo() { m_doc->RawSetDay(m_day, m_after); }
void SetDayCommand::undo() { m_doc->RawSetDay(m_day, m_before); }
