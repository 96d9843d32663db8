/*
 * Holds the timetable and turns a user's edits into commands on the undo stack. Pushing a command
 * runs its redo at once, which is what carries out the edit through the Raw operations, and these
 * emit signals around the change so that attached tables stay in step. Adopt bypasses the stack
 * and clears it, while Save leaves the history in place and only marks its current point as clean.
 * The places computed for new and moved items rely on each day being in ascending start time.
 */
#include "cueplan/plan_document.h"

#include <algorithm>
#include <cstring>

#include "cueplan/plan_commands.h"
#include "platform/codepage/codepage.h"

namespace {

void SortStable(CZxb& zxb) {
  for (auto& day : zxb.days)
    std::stable_sort(day.begin(), day.end(), [](const ZxbItem& a, const ZxbItem& b) {
      return a.startSeconds < b.startSeconds;
    });
}

}  // namespace

PlanDocument::PlanDocument(QObject* parent) : QObject(parent) {}

QString PlanDocument::Title() const {
  return QString::fromStdString(codepage::AnsiToUtf8(RawTitle().toStdString()));
}

// The length is bounded by the array, so a title that fills it without a terminating zero is still
// read within its limits.
QByteArray PlanDocument::RawTitle() const {
  return QByteArray(m_zxb.title, static_cast<qsizetype>(strnlen(m_zxb.title, sizeof m_zxb.title)));
}

void PlanDocument::Reset() { Adopt(CZxb(), QString(), false); }

void PlanDocument::Adopt(const CZxb& zxb, const QString& path, bool damaged,
                         std::optional<FileIdentity> identity) {
  // The old commands hold rows and texts of the timetable being replaced, so undoing one
  // afterwards would change the wrong items.
  m_undo.clear();
  for (int d = 0; d < static_cast<int>(CZxb::kDays); ++d) emit aboutToResetDay(d);
  std::memcpy(m_zxb.title, zxb.title, sizeof m_zxb.title);
  m_zxb.days = zxb.days;
  SortStable(m_zxb);  // a damaged file's days were not sorted by the reader
  m_path = path;
  m_damaged = damaged;
  m_diskIdentity = path.isEmpty() ? std::nullopt : identity;
  for (int d = 0; d < static_cast<int>(CZxb::kDays); ++d) emit dayReset(d);
  emit titleChanged();
  emit pathChanged();
}

// Path, damage flag and identity change only on success, so a failed save leaves the document
// modified and tied to its earlier file.
ZxbSaveResult PlanDocument::Save(const QString& path, const atomic_file::FileCalls& calls) {
  ZxbSaveResult result = SaveZxbFile(path.toStdString(), m_zxb, calls);
  if (result.Ok()) {
    m_path = path;
    m_damaged = false;
    // Taken after the write, so that the document's own save does not look like a replacement by
    // another program.
    m_diskIdentity = IdentityOf(path.toStdString());
    m_undo.setClean();
    emit pathChanged();
  }
  return result;
}

bool PlanDocument::DiskFileReplaced() const {
  // Without a recorded identity there is nothing to compare with, and the answer is false.
  if (m_path.isEmpty() || !m_diskIdentity) return false;
  const std::optional<FileIdentity> now = IdentityOf(m_path.toStdString());
  return now && *now != *m_diskIdentity;
}

void PlanDocument::SetTitle(const QString& title) {
  auto ansi = codepage::Utf8ToAnsi(title.toStdString());
  // A text as long as the array is refused too, because one byte must remain for the terminating
  // zero.
  if (!ansi || ansi->size() >= sizeof m_zxb.title) return;  // the title field refuses these
  QByteArray after(ansi->data(), static_cast<qsizetype>(ansi->size()));
  // An unchanged title would otherwise add an undo step and mark the document as modified.
  if (after == RawTitle()) return;
  m_undo.push(new TitleCommand(this, RawTitle(), after));
}

void PlanDocument::EditItem(int day, int row, const ZxbItem& item) {
  m_undo.push(new EditCommand(this, day, row, item));
}

void PlanDocument::AddItem(int day, int row) {
  ZxbItem item;
  // An empty day starts at 8 * 3600 = 28800 seconds, which is 08:00.
  item.startSeconds = Count(day) == 0 ? 8 * 3600
                      : row >= 0      ? Item(day, row).startSeconds
                                      : Item(day, Count(day) - 1).startSeconds;
  item.title = u"新作息项";
  item.trackSource = 1;
  item.playMode = 1;
  item.useDefaultParams = 1;
  // PlaceFor counts equal start times, so the new item lands after all items of that time: with
  // starts 28800, 28800 and 30600, adding after row 0 gives place 2.
  int place = PlaceFor(day, item.startSeconds);
  m_undo.push(new InsertCommand(this, day, place, item, false));
  emit placed(day, place);
}

void PlanDocument::DuplicateItems(int day, const QList<int>& rows) {
  if (rows.isEmpty()) return;
  QList<int> sorted = rows;
  std::sort(sorted.begin(), sorted.end());
  m_undo.beginMacro(QStringLiteral("复制作息项"));
  // From the last row up, so the earlier rows keep their places; each copy
  // goes right after its original, which keeps the day in time order.
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
    m_undo.push(new InsertCommand(this, day, *it + 1, Item(day, *it), false));
  m_undo.endMacro();
  // The last original's copy is first put one row below it, then pushed down by each copy made
  // above: for rows 1 and 3 it ends at 3 + 2 = 5.
  emit placed(day, sorted.last() + static_cast<int>(sorted.size()));
}

void PlanDocument::RemoveItems(int day, const QList<int>& rows) {
  if (rows.isEmpty()) return;
  QList<int> sorted = rows;
  std::sort(sorted.begin(), sorted.end());
  // A row listed twice would otherwise also take out the item that moved up into its place.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  m_undo.beginMacro(QStringLiteral("删除作息项"));
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
    m_undo.push(new InsertCommand(this, day, *it, Item(day, *it), true));
  m_undo.endMacro();
}

void PlanDocument::CopyDay(int from, const QList<int>& targets) {
  QList<int> days;
  for (int d : targets)
    if (d != from && d >= 0 && d < static_cast<int>(CZxb::kDays) && !days.contains(d)) days << d;
  if (days.isEmpty()) return;
  auto* macro = new QUndoCommand(QStringLiteral("复制一天的作息项"));
  // Each command becomes a child of the macro, which owns it, so a single push applies all the
  // days and a single undo reverts them.
  for (int d : days) new SetDayCommand(this, d, m_zxb.days[from], macro);
  m_undo.push(macro);
}

void PlanDocument::ReplaceAll(const CZxb& zxb, const QString& what) {
  CZxb sorted;
  // Sorting works on a local copy, as the commands store the items in the order given here.
  sorted.days = zxb.days;
  SortStable(sorted);
  m_undo.beginMacro(what);
  QByteArray title(zxb.title, static_cast<qsizetype>(strnlen(zxb.title, sizeof zxb.title)));
  if (title != RawTitle()) m_undo.push(new TitleCommand(this, RawTitle(), title));
  for (int d = 0; d < static_cast<int>(CZxb::kDays); ++d)
    m_undo.push(new SetDayCommand(this, d, sorted.days[d]));
  m_undo.endMacro();
}

// The result is an index into the day without the excluded item, as RawReplace expects. With
// starts 100, 200 and 300, moving row 0 to 250 counts only the 200 and gives 1, between the two
// remaining items.
int PlanDocument::PlaceFor(int day, int32_t startSeconds, int excluding) const {
  const auto& items = m_zxb.days[day];
  int place = 0;
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    if (i == excluding) continue;
    if (items[i].startSeconds <= startSeconds) ++place;
  }
  return place;
}

void PlanDocument::RawSetTitle(const QByteArray& ansi) {
  // Clearing the whole array first removes the tail of a longer old title and leaves a terminating
  // zero after the copy.
  std::memset(m_zxb.title, 0, sizeof m_zxb.title);
  std::memcpy(m_zxb.title, ansi.constData(),
              std::min<size_t>(static_cast<size_t>(ansi.size()), sizeof m_zxb.title - 1));
  emit titleChanged();
}

void PlanDocument::RawInsert(int day, int row, const ZxbItem& item) {
  emit aboutToInsert(day, row);
  auto& items = m_zxb.days[day];
  items.insert(items.begin() + row, item);
  emit inserted(day, row);
}

void PlanDocument::RawRemove(int day, int row) {
  emit aboutToRemove(day, row);
  auto& items = m_zxb.days[day];
  items.erase(items.begin() + row);
  emit removed(day, row);
}

// `to` counts rows after the item at `from` has been taken out, so equal values mean that it keeps
// its place and a single itemChanged is enough.
void PlanDocument::RawReplace(int day, int from, int to, const ZxbItem& item) {
  if (from == to) {
    m_zxb.days[day][from] = item;
    emit itemChanged(day, from);
  } else {
    RawRemove(day, from);
    RawInsert(day, to, item);
  }
  emit placed(day, to);
}

void PlanDocument::RawSetDay(int day, const std::vector<ZxbItem>& items) {
  emit aboutToResetDay(day);
  m_zxb.days[day] = items;
  emit dayReset(day);
}
