// One weekday of the timetable as a table: one row per item in time order,
// the columns below. Edits become undoable changes of the document.
#pragma once

#include <QAbstractTableModel>

class PlanDocument;
struct ZxbItem;

enum PlanColumn {
  kTimeColumn,           // 时间: a time of day
  kTitleColumn,          // 作息项标题
  kSourceColumn,         // 曲目来源: 常用曲目, 列表曲目 or 文件
  kTrackColumn,          // 曲目名
  kPlayModeColumn,       // 播放方式: 自动播放 / 手动播放
  kFileColumn,           // 文件名
  kExtendedRunColumn,    // 扩展运行: a check box
  kDefaultParamsColumn,  // 默认参数: a check box
  kParamsColumn,         // 参数
  kPlanColumns
};

// The track sources a user picks from, in the order the editor lists them.
enum PlanSource { kCommonSource, kListSource, kFileSource };
PlanSource SourceOf(const ZxbItem& item);

class DayModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  DayModel(PlanDocument* doc, int day, QObject* parent = nullptr);

  int day() const { return m_day; }
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Edit role: a QTime for the time, a QString for a text, a PlanSource for
  // the source, a bool for the play mode (automatic); check state role for
  // the two check boxes. False for a value the file cannot hold.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  PlanDocument* m_doc;
  int m_day;
};
