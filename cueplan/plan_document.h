// The timetable being edited: one schedule (title and seven days, each day
// kept in ascending start time, items with equal times in the order they
// were placed), the file it came from, and the undo history. Every change a
// user makes goes through the undo stack; the Raw operations are what the
// undo commands call, and each announces itself with the signals, so the
// day tables follow.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUndoStack>
#include <optional>
#include <vector>

#include "cueplan/file_identity.h"

#include "schedule/zxb.h"
#include "schedule/zxb_writer.h"

class PlanDocument : public QObject {
  Q_OBJECT

 public:
  explicit PlanDocument(QObject* parent = nullptr);

  const CZxb& Zxb() const { return m_zxb; }
  int Count(int day) const { return static_cast<int>(m_zxb.days[day].size()); }
  const ZxbItem& Item(int day, int row) const { return m_zxb.days[day][row]; }
  QString Title() const;
  QUndoStack* UndoStack() { return &m_undo; }

  // The file the timetable came from or was last saved to; empty for a new one.
  const QString& Path() const { return m_path; }
  // The file was damaged: only what could be read of it is here.
  bool Damaged() const { return m_damaged; }
  bool Modified() const { return !m_undo.isClean(); }
  // Whether what is at Path() now is another file than the one read from or
  // last saved there: another program replaced or rewrote it since. False
  // when nothing is there.
  bool DiskFileReplaced() const;

  // Starts a new, empty timetable with no file.
  void Reset();
  // Takes a schedule read from `path`; `damaged` when the reader reported a
  // read failure; `identity`: the file's, taken before it was read. The
  // history starts anew.
  void Adopt(const CZxb& zxb, const QString& path, bool damaged,
             std::optional<FileIdentity> identity = std::nullopt);
  // Writes the timetable to `path`; on success it becomes the document's file.
  ZxbSaveResult Save(const QString& path,
                     const atomic_file::FileCalls& calls = atomic_file::SystemCalls());

  // Changes a user makes, each one undoable.
  void SetTitle(const QString& title);
  void EditItem(int day, int row, const ZxbItem& item);
  // A new item after `row` (-1: the day's end), at that item's time.
  void AddItem(int day, int row);
  void DuplicateItems(int day, const QList<int>& rows);
  void RemoveItems(int day, const QList<int>& rows);
  // Replaces the items of each day in `targets` with a copy of `from`'s.
  void CopyDay(int from, const QList<int>& targets);
  // Replaces the whole timetable (an import), keeping the file.
  void ReplaceAll(const CZxb& zxb, const QString& what);

  // Where an item with `startSeconds` goes in `day`: after every item that
  // does not start later, leaving `excluding` out of the count.
  int PlaceFor(int day, int32_t startSeconds, int excluding = -1) const;

  // What the undo commands do.
  void RawSetTitle(const QByteArray& ansi);
  void RawInsert(int day, int row, const ZxbItem& item);
  void RawRemove(int day, int row);
  void RawReplace(int day, int from, int to, const ZxbItem& item);
  void RawSetDay(int day, const std::vector<ZxbItem>& items);
  QByteArray RawTitle() const;

 signals:
  void titleChanged();
  void aboutToInsert(int day, int row);
  void inserted(int day, int row);
  void aboutToRemove(int day, int row);
  void removed(int day, int row);
  void itemChanged(int day, int row);
  void aboutToResetDay(int day);
  void dayReset(int day);
  // An edit put an item at this place: the window shows it there.
  void placed(int day, int row);
  void pathChanged();

 private:
  CZxb m_zxb;
  QString m_path;
  bool m_damaged = false;
  std::optional<FileIdentity> m_diskIdentity;  // of the file at m_path as read or saved
  QUndoStack m_undo;
};
