#include "bench/startup/widget_twin.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QVector>

namespace bench {

namespace {

// Fields are tab-separated; a list's entries are separated by \x1f.
QString Escape(QString text) {
  // Backslashes are doubled first; done later, the step would also double the ones just put in for
  // tabs and newlines.
  return text.replace('\\', "\\\\").replace('\t', "\\t").replace('\n', "\\n").replace('\x1f', ' ');
}
QString Unescape(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const QChar c = text[++i];
      // Any character but t or n stands for itself, which turns a doubled backslash back into one.
      // Both characters are consumed together, so a doubled backslash followed by t comes back as
      // a backslash and a t, not as a tab.
      out += c == 't' ? QChar('\t') : c == 'n' ? QChar('\n') : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

QStringList ModelTexts(const QAbstractItemModel* model, int column = 0) {
  QStringList texts;
  if (!model) return texts;
  for (int row = 0; row < model->rowCount(); ++row)
    texts << model->index(row, column).data().toString();
  return texts;
}

// The kind of control a widget is, and what it shows; empty for a widget of
// no known kind (its children are described instead).
QString Kind(const QWidget& w, QString& text, QStringList& items) {
  if (auto* b = qobject_cast<const QAbstractButton*>(&w)) {
    text = b->text();
    if (qobject_cast<const QCheckBox*>(&w)) return "check";
    if (qobject_cast<const QRadioButton*>(&w)) return "radio";
    return "button";
  }
  if (auto* c = qobject_cast<const QComboBox*>(&w)) {
    text = c->currentText();
    items = ModelTexts(c->model());
    return c->isEditable() ? "combo-edit" : "combo";
  }
  if (auto* e = qobject_cast<const QLineEdit*>(&w)) {
    text = e->text();
    return "line";
  }
  if (auto* e = qobject_cast<const QPlainTextEdit*>(&w)) {
    text = e->toPlainText();
    return "text";
  }
  if (auto* e = qobject_cast<const QTextEdit*>(&w)) {
    text = e->toPlainText();
    return "text";
  }
  // A table view is also a QAbstractItemView, so it has to be tested before the list case below.
  // Its text is the row count and its entries are the column headings; cell contents are not
  // written.
  if (auto* t = qobject_cast<const QTableView*>(&w)) {
    const QAbstractItemModel* model = t->model();
    for (int c = 0; model && c < model->columnCount(); ++c)
      items << model->headerData(c, Qt::Horizontal).toString();
    text = QString::number(model ? model->rowCount() : 0);
    return "table";
  }
  if (auto* v = qobject_cast<const QAbstractItemView*>(&w)) {
    items = ModelTexts(v->model());
    return "list";
  }
  if (auto* t = qobject_cast<const QTabBar*>(&w)) {
    for (int i = 0; i < t->count(); ++i) items << t->tabText(i);
    text = QString::number(t->currentIndex());
    return "tabs";
  }
  if (auto* g = qobject_cast<const QGroupBox*>(&w)) {
    text = g->title();
    return "group";
  }
  if (auto* l = qobject_cast<const QLabel*>(&w)) {
    text = l->text();
    return "label";
  }
  if (auto* p = qobject_cast<const QProgressBar*>(&w)) {
    text = QString::number(p->value());
    return "progress";
  }
  return {};
}

// What else shows: d disabled, D the default button, v a vertical scroll
// bar always shown.
QString Traits(const QWidget& w) {
  QString traits;
  if (!w.isEnabled()) traits += 'd';
  if (auto* b = qobject_cast<const QPushButton*>(&w); b && b->isDefault()) traits += 'D';
  if (auto* a = qobject_cast<const QAbstractScrollArea*>(&w);
      a && a->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
    traits += 'v';
  return traits;
}

void Describe(const QWidget& parent, int parentIndex, QStringList& lines) {
  for (QObject* object : parent.children()) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w || w->isWindow()) continue;
    QString text;
    QStringList items;
    QString kind = Kind(*w, text, items);
    const bool known = !kind.isEmpty();
    if (!known) kind = "widget";
    const QRect r = w->geometry();
    QStringList escaped;
    for (const QString& item : items) escaped << Escape(item);
    const int index = static_cast<int>(lines.size());  // the window is line 0
    // RunTwin reads these by position, from 0 for the kind to 10 for the traits. Visibility is
    // asked relative to the parent, so a child of a hidden container still gets 1 unless it is
    // hidden itself.
    lines << QStringList{kind,
                         QString::number(parentIndex),
                         QString::number(r.x()),
                         QString::number(r.y()),
                         QString::number(r.width()),
                         QString::number(r.height()),
                         w->isVisibleTo(&parent) ? "1" : "0",
                         w->font().toString(),
                         Escape(text),
                         escaped.join('\x1f'),
                         Traits(*w)}
                 .join('\t');
    // A known control creates its inner widgets itself, such as the line edit of an editable combo
    // box, so only widgets of no known kind are walked further. The container's line is already in
    // the list, which keeps parents ahead of children.
    if (!known) Describe(*w, index, lines);
  }
}

// Shows that a window was painted.
class PaintWatch : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
};

QWidget* Make(const QString& kind, const QString& text, const QStringList& items, QWidget* parent) {
  if (kind == "button") return new QPushButton(text, parent);
  if (kind == "check") return new QCheckBox(text, parent);
  if (kind == "radio") return new QRadioButton(text, parent);
  if (kind == "combo" || kind == "combo-edit") {
    auto* c = new QComboBox(parent);
    // An editable box takes any text, while a fixed one can only select an entry equal to it;
    // hence this call and the entries come before the text.
    c->setEditable(kind == "combo-edit");
    c->addItems(items);
    c->setCurrentText(text);
    return c;
  }
  if (kind == "line") return new QLineEdit(text, parent);
  if (kind == "text") return new QPlainTextEdit(text, parent);
  if (kind == "list") {
    auto* l = new QListWidget(parent);
    l->addItems(items);
    return l;
  }
  if (kind == "table") {
    auto* t = new QTableView(parent);
    // Blank cells in the recorded size: text "12" with three headings gives 12 rows by 3 columns.
    // The table is the model's parent because setModel takes no ownership.
    auto* model = new QStandardItemModel(text.toInt(), static_cast<int>(items.size()), t);
    model->setHorizontalHeaderLabels(items);
    t->setModel(model);
    return t;
  }
  if (kind == "tabs") {
    auto* t = new QTabBar(parent);
    for (const QString& item : items) t->addTab(item);
    t->setCurrentIndex(text.toInt());
    return t;
  }
  if (kind == "group") return new QGroupBox(text, parent);
  if (kind == "label") return new QLabel(text, parent);
  if (kind == "progress") {
    auto* p = new QProgressBar(parent);
    p->setValue(text.toInt());
    return p;
  }
  return new QWidget(parent);
}

}  // namespace

QString DescribeWindow(const QWidget& window) {
  QStringList lines;
  lines << QStringList{"window", QString::number(window.width()), QString::number(window.height()),
                       Escape(window.windowTitle()), window.font().toString()}
               .join('\t');
  Describe(window, 0, lines);
  return lines.join('\n') + '\n';
}

int RunTwin(int argc, char** argv, const QString& path, const QString& screenshot) {
  QApplication app(argc, argv);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 2;
  // The description ends in a newline; skipping empty parts drops the empty piece after it.
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  if (lines.isEmpty()) return 2;
  const QStringList head = lines[0].split('\t');
  if (head.size() < 5 || head[0] != "window") return 2;
  QDialog dialog;
  QFont font;
  font.fromString(head[4]);
  dialog.setFont(font);
  dialog.setWindowTitle(Unescape(head[3]));
  dialog.resize(head[1].toInt(), head[2].toInt());
  // made[n] is the widget of line n, with the dialog as 0, so a parent field indexes it directly.
  QVector<QWidget*> made = {&dialog};
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QStringList f = lines[i].split('\t');
    if (f.size() < 10) return 2;
    const int parent = f[1].toInt();
    // A parent has to stand on an earlier line; any other number falls back to the dialog.
    QWidget* into = parent >= 0 && parent < made.size() ? made[parent] : &dialog;
    QStringList items;
    // Splitting an empty field would give one empty entry instead of none.
    if (!f[9].isEmpty())
      for (const QString& item : f[9].split('\x1f')) items << Unescape(item);
    QWidget* w = Make(f[0], Unescape(f[8]), items, into);
    QFont own;
    own.fromString(f[7]);
    if (own != font) w->setFont(own);
    w->setGeometry(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt());
    // This comes before dialog.show(), which shows every child that was not explicitly hidden.
    if (f[6] == "0") w->hide();
    const QString traits = f.size() > 10 ? f[10] : QString();
    if (traits.contains('d')) w->setEnabled(false);
    if (auto* b = qobject_cast<QPushButton*>(w); b && traits.contains('D')) b->setDefault(true);
    if (auto* a = qobject_cast<QAbstractScrollArea*>(w); a && traits.contains('v'))
      a->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    made.push_back(w);
  }
  PaintWatch watch;
  dialog.installEventFilter(&watch);
  dialog.show();
  // Handles the events pending now, the first paint among them, and returns; no lasting event loop
  // is started.
  QApplication::processEvents();
  if (!screenshot.isEmpty() && !dialog.grab().save(screenshot, "PNG")) return 1;
  return watch.painted ? 0 : 1;
}

}  // namespace bench
