/*
 * Presents one day of a PlanDocument to Qt views as a table, one row per item and one column per
 * field. The model keeps no items of its own: reads go straight to the document, and setData
 * changes a copy of the item and hands it back through EditItem. The document's signals, filtered
 * by day, become the begin, end and dataChanged calls that a view needs to stay in step. Values
 * read from a file that the table cannot tell apart, such as different non-zero flags, are kept
 * unless the user really changes them.
 */
#include "cueplan/day_model.h"

#include <QBrush>
#include <QPalette>
#include <QTime>

#include "cueplan/plan_document.h"
#include "schedule/zxb_limits.h"
#include "schedule/zxb_text.h"

namespace {

// Indexed directly by column number in headerData, so the order must match the column constants.
constexpr const char16_t* kHeadings[kPlanColumns] = {u"时间",     u"作息项标题", u"曲目来源",
                                                     u"曲目名",   u"播放方式",   u"文件名",
                                                     u"扩展运行", u"默认参数",   u"参数"};

QString Q(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Null for the columns that hold no text. The default branches in data and setData dereference the
// result unchecked, so a new column without text needs its own case in both.
const ZxbString* TextOf(const ZxbItem& item, int column) {
  switch (column) {
    case kTitleColumn:
      return &item.title;
    case kTrackColumn:
      return &item.trackName;
    case kFileColumn:
      return &item.fileName;
    case kParamsColumn:
      return &item.params;
    default:
      return nullptr;
  }
}

ZxbString* TextOf(ZxbItem& item, int column) {
  return const_cast<ZxbString*>(TextOf(static_cast<const ZxbItem&>(item), column));
}

// A flag set by the user: a value the file already had for "on" stays.
int32_t Flag(int32_t old, bool on) {
  if (!on) return 0;
  // With old = 5, switching on keeps 5; switching off gives 0, and switching on after that gives
  // 1.
  return old != 0 ? old : 1;
}

// Shown in grey: a field the item does not use.
bool Unused(const ZxbItem& item, int column) {
  return (column == kFileColumn && SourceOf(item) != kFileSource) ||
         (column == kParamsColumn && item.useDefaultParams != 0);
}

}  // namespace

PlanSource SourceOf(const ZxbItem& item) {
  // Any value other than 1 or 2 counts as a file, so a stored 7 does too.
  return item.trackSource == 1 ? kCommonSource : item.trackSource == 2 ? kListSource : kFileSource;
}

DayModel::DayModel(PlanDocument* doc, int day, QObject* parent)
    : QAbstractTableModel(parent), m_doc(doc), m_day(day) {
  // Qt wants the begin call before the rows change and the matching end call after, hence the
  // signals in pairs. Both halves test the same day, so a begin is not left without its end.
  connect(doc, &PlanDocument::aboutToInsert, this, [this](int d, int row) {
    if (d == m_day) beginInsertRows({}, row, row);
  });
  connect(doc, &PlanDocument::inserted, this, [this](int d, int) {
    if (d == m_day) endInsertRows();
  });
  connect(doc, &PlanDocument::aboutToRemove, this, [this](int d, int row) {
    if (d == m_day) beginRemoveRows({}, row, row);
  });
  connect(doc, &PlanDocument::removed, this, [this](int d, int) {
    if (d == m_day) endRemoveRows();
  });
  connect(doc, &PlanDocument::itemChanged, this, [this](int d, int row) {
    // The whole row is refreshed because one field alters the look of another: a new source can
    // grey the file name.
    if (d == m_day) emit dataChanged(index(row, 0), index(row, kPlanColumns - 1));
  });
  connect(doc, &PlanDocument::aboutToResetDay, this, [this](int d) {
    if (d == m_day) beginResetModel();
  });
  connect(doc, &PlanDocument::dayReset, this, [this](int d) {
    if (d == m_day) endResetModel();
  });
}

int DayModel::rowCount(const QModelIndex& parent) const {
  // A table's cells have no children, so a valid parent has no rows.
  return parent.isValid() ? 0 : m_doc->Count(m_day);
}

int DayModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kPlanColumns;
}

QVariant DayModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ZxbItem& item = m_doc->Item(m_day, index.row());
  const int column = index.column();
  if (role == Qt::CheckStateRole) {
    if (column == kExtendedRunColumn) return item.extendedRun ? Qt::Checked : Qt::Unchecked;
    if (column == kDefaultParamsColumn) return item.useDefaultParams ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  if (role == Qt::ForegroundRole && Unused(item, column))
    return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
  if (role == Qt::ToolTipRole && Unused(item, column))
    return column == kFileColumn ? QStringLiteral("曲目来源不是文件时，不使用文件名")
                                 : QStringLiteral("使用默认参数时，不使用这里的参数");
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  switch (column) {
    case kTimeColumn:
      // The editor gets a QTime, which covers a single day. Seconds outside 0 to 86399 start it at
      // midnight, since addSecs would wrap 90000 round to 01:00.
      if (role == Qt::EditRole)
        return item.startSeconds >= 0 && item.startSeconds < 86400
                   ? QTime(0, 0).addSecs(item.startSeconds)
                   : QTime(0, 0);
      return Q(ZxbTimeText(item.startSeconds));
    case kSourceColumn: {
      PlanSource source = SourceOf(item);
      if (role == Qt::EditRole) return static_cast<int>(source);
      return source == kCommonSource ? QStringLiteral("常用曲目")
             : source == kListSource ? QStringLiteral("列表曲目")
                                     : QStringLiteral("文件");
    }
    case kPlayModeColumn:
      if (role == Qt::EditRole) return item.playMode != 0;
      return item.playMode != 0 ? QStringLiteral("自动播放") : QStringLiteral("手动播放");
    case kExtendedRunColumn:
    case kDefaultParamsColumn:
      return {};
    default:
      return Q(*TextOf(item, column));
  }
}

QVariant DayModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal && section >= 0 && section < kPlanColumns)
    return QString::fromUtf16(kHeadings[section]);
  if (orientation == Qt::Vertical) return section + 1;
  return {};
}

Qt::ItemFlags DayModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (!index.isValid()) return f;
  // These two change through the check state only; setData refuses an EditRole value for them.
  if (index.column() == kExtendedRunColumn || index.column() == kDefaultParamsColumn)
    return f | Qt::ItemIsUserCheckable;
  return f | Qt::ItemIsEditable;
}

bool DayModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= rowCount()) return false;
  // Work on a copy, so that a refused value leaves the document untouched and the result can be
  // compared with the stored item.
  ZxbItem item = m_doc->Item(m_day, index.row());
  const int column = index.column();
  if (role == Qt::CheckStateRole) {
    bool on = value.toInt() == Qt::Checked;
    if (column == kExtendedRunColumn)
      item.extendedRun = Flag(item.extendedRun, on);
    else if (column == kDefaultParamsColumn)
      item.useDefaultParams = Flag(item.useDefaultParams, on);
    else
      return false;
  } else if (role == Qt::EditRole) {
    switch (column) {
      case kTimeColumn: {
        QTime time = value.toTime();
        if (!time.isValid()) return false;
        // Whole seconds since midnight: 08:30:00 becomes 30600, and milliseconds are dropped.
        item.startSeconds = time.msecsSinceStartOfDay() / 1000;
        break;
      }
      case kSourceColumn: {
        int source = value.toInt();
        if (source == kCommonSource)
          item.trackSource = 1;
        else if (source == kListSource)
          item.trackSource = 2;
        else if (source == kFileSource)
          item.trackSource = SourceOf(item) == kFileSource ? item.trackSource : 0;
        else
          return false;
        break;
      }
      case kPlayModeColumn:
        item.playMode = Flag(item.playMode, value.toBool());
        break;
      case kExtendedRunColumn:
      case kDefaultParamsColumn:
        return false;
      default: {
        std::u16string text = value.toString().toStdU16String();
        ZxbTextCheck check = CheckZxbText(text);
        // Text that fails either test is refused whole, not shortened.
        if (!check.Carried() || check.bytes > kZxbItemTextBytes) return false;
        *TextOf(item, column) = std::move(text);
      }
    }
  } else {
    return false;
  }
  if (item == m_doc->Item(m_day, index.row())) return true;  // no step in the history
  // No dataChanged is emitted here; views hear of the edit through the document's itemChanged
  // signal, connected in the constructor.
  m_doc->EditItem(m_day, index.row(), item);
  return true;
}
