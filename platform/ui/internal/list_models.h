// Inside the dialog kit: the models behind its list box and list view. A
// list holds its texts in one plain array (no item object per entry or per
// cell), or holds none and asks the program for a text when it is shown, as
// a virtual list does: a list of 200,000 rows is filled in one step and only
// the rows on screen are ever turned into text.
#pragma once

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace cuekit {

// The entries of a list box.
class ListBoxModel : public QAbstractListModel {
 public:
  using Source = std::function<QString(int index)>;
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  int Count() const;
  QString Text(int index) const;  // empty out of range
  void Insert(int index, const QString& text);
  void Append(const QStringList& texts);
  void Remove(int index);
  void Clear();
  // `count` entries whose texts `source` gives when asked; replaces all.
  void SetSource(int count, Source source);

 private:
  // A list that has a source keeps it until an entry is put in or taken out
  // singly: then its texts are taken from the source once and stored.
  void Store();
  std::vector<QString> m_texts;
  Source m_source;
  int m_sourceCount = 0;
};

// The columns and rows of a list view in report form. Column 0 shows the
// row's image from the small-image list (image -1: image 0).
class ListViewModel : public QAbstractTableModel {
 public:
  using Source = std::function<QString(int row, int column)>;
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  int Rows() const { return rowCount(); }
  int Columns() const { return static_cast<int>(m_headings.size()); }
  void InsertColumn(int column, const QString& heading, Qt::Alignment alignment);
  void InsertRow(int row, const QString& text, int image);
  bool SetText(int row, int column, const QString& text);
  QString Text(int row, int column) const;  // empty out of range
  int Image(int row) const;                 // the image index the row shows, -1 for none
  void ClearRows();
  // `count` rows whose cells `source` gives when asked, each with image 0;
  // replaces all rows.
  void SetSource(int count, Source source);
  void SetImages(std::vector<QIcon> images);

 private:
  struct Row {
    std::vector<QString> texts;  // as many as were set, from column 0
    int image = -1;
  };
  void Store();
  std::vector<QString> m_headings;
  std::vector<Qt::Alignment> m_alignments;
  std::vector<Row> m_rows;
  Source m_source;
  int m_sourceCount = 0;
  std::vector<QIcon> m_images;
};

}  // namespace cuekit
