// The editors of a day table's cells: a time editor (00:00:00 to 23:59:59),
// pick lists for the track source and the play mode, the track name from
// the settings' preset lists when the source is a preset (free text
// otherwise), the file name with a file picker, the other texts in
// LimitedLineEdit.
#pragma once

#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>

class PlanDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // `pickFile` asks the user for a sound file (empty: none chosen).
  PlanDelegate(QStringList commonTracks, QStringList listTracks,
               std::function<QString(QWidget*)> pickFile, QObject* parent = nullptr);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;

 signals:
  // A text was refused as it was typed; `why` names the character or the limit.
  void refused(const QString& why) const;

 private:
  class QComboBox* Choices(QWidget* parent, const QStringList& texts) const;

  QStringList m_common, m_list;
  std::function<QString(QWidget*)> m_pickFile;
};
