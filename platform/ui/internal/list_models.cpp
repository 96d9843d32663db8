/*
 * Supplies two flat Qt models whose rows take one of two forms: texts stored in a vector, or a
 * count and a function asked for a text at each read. Reads use the form in force. Inserting or
 * removing a row or setting a text first calls Store, which copies the function's texts into the
 * vector, so such edits work on stored rows. Setting a source or clearing replaces all rows in one
 * model reset.
 */
#include "platform/ui/internal/list_models.h"

#include <algorithm>

namespace cuekit {

// ---- ListBoxModel ----

int ListBoxModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

QVariant ListBoxModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return Text(index.row());
}

Qt::ItemFlags ListBoxModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                         : Qt::NoItemFlags;
}

int ListBoxModel::Count() const {
  return m_source ? m_sourceCount : static_cast<int>(m_texts.size());
}

QString ListBoxModel::Text(int index) const {
  if (index < 0 || index >= Count()) return {};
  return m_source ? m_source(index) : m_texts[static_cast<size_t>(index)];
}

// Raises no signal, as the count and texts stay what the views already show. The texts go into a
// local vector while m_source can still be called. The whole source is read, however small the
// edit that follows.
void ListBoxModel::Store() {
  if (!m_source) return;
  std::vector<QString> texts;
  texts.reserve(static_cast<size_t>(m_sourceCount));
  for (int i = 0; i < m_sourceCount; ++i) texts.push_back(m_source(i));
  m_source = nullptr;
  m_sourceCount = 0;
  m_texts = std::move(texts);
}

void ListBoxModel::Insert(int index, const QString& text) {
  Store();
  // With 3 entries, -1 becomes 0 and 9 becomes 3, which adds at the end.
  index = std::clamp(index, 0, Count());
  beginInsertRows({}, index, index);
  m_texts.insert(m_texts.begin() + index, text);
  endInsertRows();
}

void ListBoxModel::Append(const QStringList& texts) {
  // An empty list must stop here: the last row would come before the first, which beginInsertRows
  // does not allow. Two texts added to 3 entries announce rows 3 to 4.
  if (texts.isEmpty()) return;
  Store();
  const int first = Count();
  beginInsertRows({}, first, first + static_cast<int>(texts.size()) - 1);
  m_texts.insert(m_texts.end(), texts.begin(), texts.end());
  endInsertRows();
}

void ListBoxModel::Remove(int index) {
  // Tested before Store, so an index out of range does not load the source.
  if (index < 0 || index >= Count()) return;
  Store();
  beginRemoveRows({}, index, index);
  m_texts.erase(m_texts.begin() + index);
  endRemoveRows();
}

void ListBoxModel::Clear() { SetSource(0, nullptr); }

void ListBoxModel::SetSource(int count, Source source) {
  beginResetModel();
  m_texts.clear();
  m_texts.shrink_to_fit();
  // A missing function or a count of 0 or less leaves an empty stored list. The next line tests
  // m_source because the parameter may have been moved from.
  m_source = source && count > 0 ? std::move(source) : nullptr;
  m_sourceCount = m_source ? count : 0;
  endResetModel();
}

// ---- ListViewModel ----

int ListViewModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return m_source ? m_sourceCount : static_cast<int>(m_rows.size());
}

int ListViewModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Columns();
}

QVariant ListViewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return Text(index.row(), index.column());
  if (role == Qt::DecorationRole && index.column() == 0) {
    const int image = Image(index.row());
    // An index past the last picture shows none; it does not fall back to picture 0.
    if (image >= 0 && image < static_cast<int>(m_images.size()))
      return m_images[static_cast<size_t>(image)];
  }
  return {};
}

QVariant ListViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= Columns()) return {};
  if (role == Qt::DisplayRole) return m_headings[static_cast<size_t>(section)];
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(m_alignments[static_cast<size_t>(section)] | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags ListViewModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                         : Qt::NoItemFlags;
}

void ListViewModel::InsertColumn(int column, const QString& heading, Qt::Alignment alignment) {
  column = std::clamp(column, 0, Columns());
  beginInsertColumns({}, column, column);
  m_headings.insert(m_headings.begin() + column, heading);
  m_alignments.insert(m_alignments.begin() + column, alignment);
  // A row may hold fewer cells than there are columns, and then may need no shift. Inserting at 1
  // turns {a, b} into {a, empty, b}; inserting at 2 leaves it alone. With a source there are no
  // stored rows, and it is asked by the new column numbers.
  for (Row& row : m_rows)
    if (static_cast<int>(row.texts.size()) > column)
      row.texts.insert(row.texts.begin() + column, QString());
  endInsertColumns();
}

void ListViewModel::Store() {
  if (!m_source) return;
  std::vector<Row> rows(static_cast<size_t>(m_sourceCount));
  for (int r = 0; r < m_sourceCount; ++r) {
    Row& row = rows[static_cast<size_t>(r)];
    // The same index Image gives for a source's rows, so their picture does not change.
    row.image = 0;
    for (int c = 0; c < Columns(); ++c) row.texts.push_back(m_source(r, c));
  }
  m_source = nullptr;
  m_sourceCount = 0;
  m_rows = std::move(rows);
}

void ListViewModel::InsertRow(int row, const QString& text, int image) {
  Store();
  row = std::clamp(row, 0, Rows());
  beginInsertRows({}, row, row);
  Row fresh;
  fresh.texts.push_back(text);
  fresh.image = image;
  m_rows.insert(m_rows.begin() + row, std::move(fresh));
  endInsertRows();
}

bool ListViewModel::SetText(int row, int column, const QString& text) {
  if (row < 0 || row >= Rows() || column < 0 || column >= Columns()) return false;
  Store();
  std::vector<QString>& texts = m_rows[static_cast<size_t>(row)].texts;
  // A row grows on demand: with one text stored, setting column 3 makes 4 cells and leaves 1 and 2
  // empty.
  if (static_cast<int>(texts.size()) <= column) texts.resize(static_cast<size_t>(column) + 1);
  texts[static_cast<size_t>(column)] = text;
  const QModelIndex cell = index(row, column);
  emit dataChanged(cell, cell, {Qt::DisplayRole});
  return true;
}

QString ListViewModel::Text(int row, int column) const {
  if (row < 0 || row >= Rows() || column < 0 || column >= Columns()) return {};
  if (m_source) return m_source(row, column);
  const std::vector<QString>& texts = m_rows[static_cast<size_t>(row)].texts;
  return column < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(column)] : QString();
}

int ListViewModel::Image(int row) const {
  if (row < 0 || row >= Rows() || m_images.empty()) return -1;
  const int image = m_source ? 0 : m_rows[static_cast<size_t>(row)].image;
  // A negative stored index falls back to picture 0; -1 comes back only for a row out of range or
  // when there are no pictures.
  return image < 0 ? 0 : image;
}

void ListViewModel::ClearRows() { SetSource(0, nullptr); }

void ListViewModel::SetSource(int count, Source source) {
  beginResetModel();
  m_rows.clear();
  m_rows.shrink_to_fit();
  m_source = source && count > 0 ? std::move(source) : nullptr;
  m_sourceCount = m_source ? count : 0;
  endResetModel();
}

void ListViewModel::SetImages(std::vector<QIcon> images) {
  m_images = std::move(images);
  // Only column 0 shows pictures. Without a row and a column there is no valid index to announce.
  if (Rows() > 0 && Columns() > 0)
    emit dataChanged(index(0, 0), index(Rows() - 1, 0), {Qt::DecorationRole});
}

}  // namespace cuekit
