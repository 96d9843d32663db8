/*
 * Builds an editor widget for a table cell, fills it from the model and writes the result back.
 * createEditor chooses the widget by column, and for a track name also by the row's source;
 * setEditorData and setModelData then recognise the widget by its type, so the three must stay in
 * step. Pick lists commit on a choice and the limited text fields on Enter, both by emitting
 * commitData and then closeEditor. Text refusals are passed on through the delegate's own refused
 * signal.
 */
#include "cueplan/plan_delegate.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimeEdit>
#include <QToolButton>

#include "cueplan/day_model.h"
#include "cueplan/limited_text.h"
#include "schedule/zxb_limits.h"

namespace {

// The file name's editor: the text and a button that picks a file.
class FileEditor : public QWidget {
 public:
  FileEditor(QWidget* parent, const std::function<QString(QWidget*)>& pick)
      : QWidget(parent), m_text(new LimitedLineEdit(kZxbItemTextBytes, false, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_text, 1);
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("…"));
    browse->setToolTip(QStringLiteral("选择声音文件"));
    layout->addWidget(browse);
    // Focus given to the compound editor lands in its text field, so the user can type at once.
    setFocusProxy(m_text);
    // The lambda keeps its own copy of pick, since the constructor's reference may not outlive the
    // call. An empty path leaves the text alone, and a path that breaks the limits is turned down
    // by offer, which also keeps the old text.
    QObject::connect(browse, &QToolButton::clicked, this, [this, pick] {
      QString path = pick ? pick(this) : QString();
      if (!path.isEmpty()) m_text->offer(path);
    });
  }
  LimitedLineEdit* text() const { return m_text; }

 private:
  LimitedLineEdit* m_text;
};

}  // namespace

// A pick list takes effect as soon as a choice is made.
QComboBox* PlanDelegate::Choices(QWidget* parent, const QStringList& texts) const {
  auto* combo = new QComboBox(parent);
  combo->addItems(texts);
  // commitData and closeEditor are non-const signals, while createEditor, which calls this, is
  // const.
  auto* self = const_cast<PlanDelegate*>(this);
  // QComboBox emits activated only for a choice by the user, so setCurrentIndex in setEditorData
  // does not commit or close the editor. The commit must come first, while the editor is still
  // open.
  connect(combo, &QComboBox::activated, self, [self, combo] {
    emit self->commitData(combo);
    emit self->closeEditor(combo);
  });
  return combo;
}

PlanDelegate::PlanDelegate(QStringList commonTracks, QStringList listTracks,
                           std::function<QString(QWidget*)> pickFile, QObject* parent)
    : QStyledItemDelegate(parent),
      m_common(std::move(commonTracks)),
      m_list(std::move(listTracks)),
      m_pickFile(std::move(pickFile)) {}

QWidget* PlanDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  // A compound editor: Enter in its line edit ends the editing, as in a
  // plain cell.
  auto* self = const_cast<PlanDelegate*>(this);
  // Connects the inner text field, but names the outer widget in commitData and closeEditor,
  // because that is the one the view got from createEditor. Without a second argument the field
  // itself is the editor.
  auto limited = [&](LimitedLineEdit* edit, QWidget* editor = nullptr) -> QWidget* {
    editor = editor ? editor : edit;
    connect(edit, &LimitedLineEdit::refused, this, &PlanDelegate::refused);
    connect(edit->lineEdit(), &QLineEdit::returnPressed, self, [self, editor] {
      emit self->commitData(editor);
      emit self->closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
    });
    return edit;
  };
  switch (index.column()) {
    case kTimeColumn: {
      auto* edit = new QTimeEdit(parent);
      edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
      edit->setTimeRange(QTime(0, 0, 0), QTime(23, 59, 59));
      return edit;
    }
    // The position in this list is the value stored, so the order must match PlanSource: entry 2
    // is kFileSource.
    case kSourceColumn:
      return Choices(
          parent, {QStringLiteral("常用曲目"), QStringLiteral("列表曲目"), QStringLiteral("文件")});
    // Entry 0 is manual and entry 1 automatic; setEditorData and setModelData convert between
    // these positions and a bool.
    case kPlayModeColumn:
      return Choices(parent, {QStringLiteral("手动播放"), QStringLiteral("自动播放")});
    case kTrackColumn: {
      // The source is read from the same row when the editor opens, so it decides between a pick
      // list and free text.
      const QModelIndex sourceIndex = index.siblingAtColumn(kSourceColumn);
      int source = sourceIndex.data(Qt::EditRole).toInt();
      if (source == kCommonSource || source == kListSource) {
        QStringList names = source == kCommonSource ? m_common : m_list;
        // A preset the settings file names, and that the file can hold.
        names.removeIf([](const QString& n) {
          return !TextLimitValidator::Problem(n, kZxbItemTextBytes).isEmpty();
        });
        QString current = index.data(Qt::EditRole).toString();
        // With presets A and B and a stored name C, the list becomes C, A, B. This also ensures
        // that findText in setEditorData finds the current name; an empty name gets an empty
        // entry.
        if (!names.contains(current)) names.prepend(current);  // never lose what is there
        return Choices(parent, names);
      }
      return limited(new LimitedLineEdit(kZxbItemTextBytes, false, parent));
    }
    case kFileColumn: {
      auto* editor = new FileEditor(parent, m_pickFile);
      limited(editor->text(), editor);
      return editor;
    }
    case kTitleColumn:
    case kParamsColumn:
      return limited(new LimitedLineEdit(kZxbItemTextBytes, false, parent));
    // Other columns use the base class's editor, and the two methods below fall back to the base
    // class in the same way.
    default:
      return QStyledItemDelegate::createEditor(parent, option, index);
  }
}

void PlanDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QVariant value = index.data(Qt::EditRole);
  if (auto* time = qobject_cast<QTimeEdit*>(editor)) {
    time->setTime(value.toTime());
  } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    // Track names are matched by text, as their positions depend on the presets; the other two
    // lists use the position itself as the value.
    if (index.column() == kTrackColumn)
      combo->setCurrentIndex(combo->findText(value.toString()));
    else
      combo->setCurrentIndex(index.column() == kPlayModeColumn ? (value.toBool() ? 1 : 0)
                                                               : value.toInt());
  } else if (auto* text = qobject_cast<LimitedLineEdit*>(editor)) {
    text->setText(value.toString());
  } else if (auto* file = dynamic_cast<FileEditor*>(editor)) {
    // FileEditor has no Q_OBJECT macro, so qobject_cast cannot identify it and dynamic_cast is
    // used.
    file->text()->setText(value.toString());
  } else {
    QStyledItemDelegate::setEditorData(editor, index);
  }
}

void PlanDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                const QModelIndex& index) const {
  if (auto* time = qobject_cast<QTimeEdit*>(editor)) {
    // A stored time outside one day shows as 00:00:00 in the editor; it
    // stays as it is unless the user sets another time.
    QTime before = index.data(Qt::EditRole).toTime();
    if (time->time() != before) model->setData(index, time->time(), Qt::EditRole);
  } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    // The reverse of setEditorData: the name for a track, true for position 1 of the play mode,
    // and the bare position for the source.
    if (index.column() == kTrackColumn)
      model->setData(index, combo->currentText(), Qt::EditRole);
    else if (index.column() == kPlayModeColumn)
      model->setData(index, combo->currentIndex() == 1, Qt::EditRole);
    else
      model->setData(index, combo->currentIndex(), Qt::EditRole);
  } else if (auto* text = qobject_cast<LimitedLineEdit*>(editor)) {
    model->setData(index, text->text(), Qt::EditRole);
  } else if (auto* file = dynamic_cast<FileEditor*>(editor)) {
    model->setData(index, file->text()->text(), Qt::EditRole);
  } else {
    QStyledItemDelegate::setModelData(editor, model, index);
  }
}
