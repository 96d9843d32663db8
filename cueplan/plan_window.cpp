/*
 * Builds the timetable editor's window around one PlanDocument, which the title field, the seven
 * day tables and the commands all work on. Edits go into the document, and its signals bring the
 * title, caption and selection back in step. Opening and importing first read into a separate
 * CZxb, so a failure leaves the document as it was. Each path that would drop unsaved changes
 * passes through MaybeSave, and saves of the document's own file meet in SaveTo, which asks its
 * questions before anything is written. Questions and errors go through m_prompts, lesser notices
 * to the status bar.
 */
#include "cueplan/plan_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QUndoStack>
#include <QVBoxLayout>

#include <cstring>
#include <optional>
#include <string>

#include "cueplan/day_model.h"
#include "cueplan/limited_text.h"
#include "cueplan/plan_delegate.h"
#include "cueplan/plan_document.h"
#include "platform/files/small_file.h"
#include "schedule/zxb_limits.h"
#include "schedule/zxb_table.h"

namespace {

const QString kZxbFilter = QStringLiteral("作息表文件 (*.zxb);;所有文件 (*)");
const QString kTextFilter = QStringLiteral("文本 (*.txt *.tsv);;所有文件 (*)");

// The schedule and file layers speak std::string; fromStdString reads those bytes as UTF-8,
// whatever the locale.
QString U8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The document is a child of the window, and the title field and tabs gain their parent once the
// layout holding them is set on the central widget. Nothing here needs deleting by hand.
PlanWindow::PlanWindow(QStringList commonTracks, QStringList listTracks,
                       std::unique_ptr<PlanPrompts> prompts, QWidget* parent)
    : QMainWindow(parent),
      m_doc(new PlanDocument(this)),
      m_prompts(std::move(prompts)),
      m_title(new LimitedLineEdit(kZxbTitleBytes, true)),
      m_tabs(new QTabWidget) {
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  auto* titleRow = new QHBoxLayout;
  auto* titleLabel = new QLabel(QStringLiteral("作息表标题(&T)："));
  // The T mnemonic in the label moves the focus to its buddy, so the buddy is the inner line edit
  // that takes the typing, not the LimitedLineEdit around it.
  titleLabel->setBuddy(m_title->lineEdit());
  titleRow->addWidget(titleLabel);
  titleRow->addWidget(m_title, 1);
  layout->addLayout(titleRow);
  layout->addWidget(m_tabs, 1);
  setCentralWidget(central);

  // One delegate serves all seven tables. It gets its file question as a callback, so choosing a
  // sound file goes through m_prompts like every other dialog and can be answered by a test.
  auto* delegate = new PlanDelegate(
      std::move(commonTracks), std::move(listTracks),
      [this](QWidget* parent) {
        return m_prompts->OpenPath(parent, QStringLiteral("选择声音文件"),
                                   QStringLiteral("声音文件 (*.mp3 *.wav *.wma);;所有文件 (*)"));
      },
      this);
  auto showRefusal = [this](const QString& why) { statusBar()->showMessage(why, 8000); };
  connect(delegate, &PlanDelegate::refused, this, showRefusal);
  connect(m_title, &LimitedLineEdit::refused, this, showRefusal);

  // The loop counts tabs, not weekdays, and appends to m_tables and m_models in that order.
  // tableOfDay relies on this: the table at position n must be the one on tab n.
  for (int tab = 0; tab < 7; ++tab) {
    auto* model = new DayModel(m_doc, DayOfTab(tab), this);
    auto* table = new QTableView;
    table->setModel(model);
    table->setItemDelegate(delegate);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    table->horizontalHeader()->setStretchLastSection(true);
    // The row height follows the font plus a margin of 10 pixels, so larger system fonts are not
    // cut off.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 10);
    // There is one width for each plan column, so a change to kPlanColumns needs a change here
    // too. The last value yields to the stretching set above, which gives the final column
    // whatever room is left.
    const int widths[kPlanColumns] = {80, 140, 80, 130, 80, 150, 70, 70, 100};
    for (int c = 0; c < kPlanColumns; ++c) table->setColumnWidth(c, widths[c]);
    m_tabs->addTab(table, DayName(DayOfTab(tab)));
    m_tables << table;
    m_models << model;
  }

  // The title travels both ways: typing reaches the document through SetTitle, and a titleChanged
  // from the document rewrites the field from Title(), which keeps the document the one source.
  connect(m_title, &LimitedLineEdit::textEdited, m_doc, &PlanDocument::SetTitle);
  connect(m_doc, &PlanDocument::titleChanged, this, [this] { m_title->setText(m_doc->Title()); });
  connect(m_doc, &PlanDocument::pathChanged, this, &PlanWindow::UpdateCaption);
  // The undo stack reports when it leaves or regains its clean state; the caption's modified mark
  // is refreshed at those moments.
  connect(m_doc->UndoStack(), &QUndoStack::cleanChanged, this, &PlanWindow::UpdateCaption);
  // Brings a row the document reports into view, on whichever day it lies. A row that is negative
  // or past the end, as after the last item of a day is gone, leaves tab and selection alone.
  connect(m_doc, &PlanDocument::placed, this, [this](int day, int row) {
    QTableView* table = tableOfDay(day);
    if (row < 0 || row >= table->model()->rowCount()) return;
    m_tabs->setCurrentWidget(table);
    table->selectRow(row);
    table->scrollTo(table->model()->index(row, 0));
  });

  // This has to come after the loop above, because BuildActions attaches the delete action to each
  // table already in m_tables.
  BuildActions();
  // The remainder turns Qt's Sunday, 7, into the 0 used for Sunday here, while Monday 1 to
  // Saturday 6 stay as they are.
  showDay(QDate::currentDate().dayOfWeek() % 7);  // Qt: Monday 1 .. Sunday 7
  resize(1000, 560);
  UpdateCaption();
}

// This body runs before the members are destroyed and before Qt deletes the children, so the
// document is still alive here and the slots can be cut off in time.
PlanWindow::~PlanWindow() {
  // The history still signals while it is taken down with the window's
  // children; by then nothing of the window may answer.
  m_doc->UndoStack()->disconnect(this);
  m_doc->disconnect(this);
}

// Creates the menus first and the toolbar last, since the toolbar reuses actions made for the
// menus. The local `add` gives each action an object name, by which it can be found again, and a
// shortcut only when a key is passed.
void PlanWindow::BuildActions() {
  auto add = [this](QMenu* menu, const QString& text, const QString& name, auto slot,
                    QKeySequence key = {}) {
    auto* action = menu->addAction(text);
    action->setObjectName(name);
    if (!key.isEmpty()) action->setShortcut(key);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
  add(
      file, QStringLiteral("新建(&N)"), "new", [this] { New(); }, QKeySequence::New);
  add(
      file, QStringLiteral("打开(&O)…"), "open",
      [this] {
        QString path = m_prompts->OpenPath(this, QStringLiteral("打开作息表"), kZxbFilter);
        if (!path.isEmpty()) OpenFile(path);
      },
      QKeySequence::Open);
  add(
      file, QStringLiteral("保存(&S)"), "save", [this] { Save(); }, QKeySequence::Save);
  add(
      file, QStringLiteral("另存为(&A)…"), "saveAs", [this] { SaveAs(); }, QKeySequence::SaveAs);
  // A copy where the handheld remote finds it, under the name it looks for.
  QMenu* handheld = file->addMenu(QStringLiteral("保存为手持机作息表(&H)"));
  // Each action captures `which` by value, because the loop variable is gone long before the user
  // triggers the action.
  for (HandheldTimetable which : {HandheldTimetable::Sunny, HandheldTimetable::Rainy}) {
    const bool sunny = which == HandheldTimetable::Sunny;
    QAction* action = add(
        handheld,
        HandheldTimetableTitle(which) + (sunny ? QStringLiteral("(&1)") : QStringLiteral("(&2)")),
        sunny ? "saveHandheldSunny" : "saveHandheldRainy",
        [this, which] { SaveForHandheld(which); });
    // The status bar shows the folder and file name the copy goes to while the pointer rests on
    // the entry.
    action->setStatusTip(HandheldTimetableFolder() + '/' + HandheldTimetableName(which));
  }
  file->addSeparator();
  add(file, QStringLiteral("导入文本(&I)…"), "import", [this] {
    if (QString path = m_prompts->OpenPath(this, QStringLiteral("导入文本"), kTextFilter);
        !path.isEmpty())
      ImportText(path);
  });
  add(file, QStringLiteral("导出文本(&E)…"), "export", [this] {
    // completeBaseName cuts at the last dot only: week.v2.zxb suggests week.v2.txt. A document
    // without a file gets its suggestion from FileName's placeholder.
    QString suggested = QFileInfo(FileName()).completeBaseName() + QStringLiteral(".txt");
    if (QString path =
            m_prompts->SavePath(this, QStringLiteral("导出文本"), suggested, kTextFilter);
        !path.isEmpty())
      ExportText(path);
  });
  file->addSeparator();
  // Quitting closes the window instead of ending the application directly, so closeEvent still
  // asks about unsaved changes.
  add(
      file, QStringLiteral("退出(&X)"), "quit", [this] { close(); }, QKeySequence::Quit);

  QMenu* edit = menuBar()->addMenu(QStringLiteral("编辑(&E)"));
  // Qt keeps these two actions enabled or disabled in step with the stack and adds the name of the
  // pending step to the given prefix.
  QAction* undo = m_doc->UndoStack()->createUndoAction(this, QStringLiteral("撤销"));
  undo->setObjectName("undo");
  undo->setShortcut(QKeySequence::Undo);
  QAction* redo = m_doc->UndoStack()->createRedoAction(this, QStringLiteral("重做"));
  redo->setObjectName("redo");
  redo->setShortcut(QKeySequence::Redo);
  edit->addAction(undo);
  edit->addAction(redo);
  edit->addSeparator();
  QAction* addItem = add(
      edit, QStringLiteral("添加作息项(&A)"), "addItem",
      [this] {
        // The selection comes sorted, so last() is the lowest selected row on screen: rows 2 and 5
        // pass 5. With nothing selected, -1 is passed.
        QList<int> rows = selectedRows();
        m_doc->AddItem(currentDay(), rows.isEmpty() ? -1 : rows.last());
      },
      QKeySequence(Qt::CTRL | Qt::Key_Return));
  QAction* duplicate = add(
      edit, QStringLiteral("复制作息项(&D)"), "duplicateItems",
      [this] { m_doc->DuplicateItems(currentDay(), selectedRows()); },
      QKeySequence(Qt::CTRL | Qt::Key_D));
  QAction* remove = add(
      edit, QStringLiteral("删除作息项(&R)"), "removeItems",
      [this] { m_doc->RemoveItems(currentDay(), selectedRows()); }, QKeySequence::Delete);
  edit->addSeparator();
  QAction* copyDay = add(edit, QStringLiteral("复制本日到其他日(&C)…"), "copyDay", [this] {
    // A cancelled question gives an empty list, which leaves CopyDay without a target day.
    QList<int> targets = m_prompts->CopyTargets(this, currentDay());
    m_doc->CopyDay(currentDay(), targets);
  });
  // Delete acts on the table, not while a cell or the title is being edited.
  remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // This shortcut context is judged by the widgets an action has been added to, so the action must
  // be added to each table for Delete to work there.
  for (QTableView* table : m_tables) table->addAction(remove);

  QToolBar* bar = addToolBar(QStringLiteral("工具栏"));
  bar->setObjectName("toolbar");
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // The names must match the object names given to `add` above; findChild returns null for a name
  // it does not know.
  for (const char* name : {"new", "open", "save"}) bar->addAction(findChild<QAction*>(name));
  bar->addSeparator();
  bar->addAction(undo);
  bar->addAction(redo);
  bar->addSeparator();
  for (QAction* a : {addItem, duplicate, remove, copyDay}) bar->addAction(a);
}

// Takes the weekday number, 0 for Sunday to 6, and goes through TabOfDay because the tables are
// stored by tab. Monday is the first tab, so Sunday's table is the last. Other numbers would index
// outside the list.
QTableView* PlanWindow::tableOfDay(int day) const { return m_tables[TabOfDay(day)]; }

int PlanWindow::currentDay() const { return DayOfTab(m_tabs->currentIndex()); }

void PlanWindow::showDay(int day) { m_tabs->setCurrentIndex(TabOfDay(day)); }

// Only rows selected across all their columns are returned by Qt here, which the SelectRows
// behaviour set on the tables provides.
QList<int> PlanWindow::selectedRows() const {
  QList<int> rows;
  QTableView* table = tableOfDay(currentDay());
  if (!table->selectionModel()) return rows;
  for (const QModelIndex& index : table->selectionModel()->selectedRows()) rows << index.row();
  // Qt promises no order for the selected rows. The header's ascending order is made here, and the
  // add command depends on it when it takes the last one.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Gives the bare name for captions and questions, without the folder; an unsaved new document gets
// a placeholder that already carries the .zxb ending.
QString PlanWindow::FileName() const {
  return m_doc->Path().isEmpty() ? QStringLiteral("未命名.zxb")
                                 : QFileInfo(m_doc->Path()).fileName();
}

void PlanWindow::UpdateCaption() {
  // Qt replaces the [*] with its modified mark, or hides it. The title is set first because
  // setWindowModified expects the placeholder to be there.
  setWindowTitle(FileName() + QStringLiteral("[*] - 作息表编辑"));
  setWindowModified(m_doc->Modified());
}

// True means the caller may go on and drop the current content. Choosing to save counts only when
// the save succeeds: a failed write or a cancelled Save As gives false, so New, OpenFile and
// closeEvent all stop there.
bool PlanWindow::MaybeSave() {
  if (!m_doc->Modified()) return true;
  switch (m_prompts->AskSave(this, QStringLiteral("“%1”已修改。要保存修改吗？").arg(FileName()))) {
    case PlanPrompts::Choice::Save:
      return Save();
    case PlanPrompts::Choice::Discard:
      return true;
    case PlanPrompts::Choice::Cancel:
      break;
  }
  return false;
}

void PlanWindow::New() {
  if (!MaybeSave()) return;
  m_doc->Reset();
}

bool PlanWindow::OpenFile(const QString& path) {
  if (!MaybeSave()) return false;
  CZxb zxb;
  std::optional<ZxbMessage> message;
  // Only the last message reported during the load is kept. It explains a failed load, or marks a
  // successful one as incomplete.
  zxb.SetReporter([&](ZxbMessage m) { message = m; });
  // Taken before the read: a file replaced while it is read is then taken
  // for another one at the next save, never the other way round.
  const std::optional<FileIdentity> identity = IdentityOf(path.toStdString());
  bool loaded = zxb.Load(path.toStdU16String());
  // The document has not been touched at this point, so a failed load leaves the former timetable
  // open. When the loader reported nothing, a general text with the path is shown.
  if (!loaded) {
    m_prompts->Error(
        this, message ? U8(ZxbMessageText(*message)) : QStringLiteral("无法打开“%1”。").arg(path));
    return false;
  }
  // A load can succeed and still report ReadFailure: then only part of the file was read. The flag
  // goes to the document with the content, and SaveTo asks about it before replacing that file.
  const bool damaged = message == ZxbMessage::ReadFailure;
  m_doc->Adopt(zxb, path, damaged, identity);
  if (damaged) {
    // The arg() call binds to the second literal alone, so a percent sign in the loader's message
    // cannot be taken for a placeholder.
    m_prompts->Error(this, U8(ZxbMessageText(ZxbMessage::ReadFailure)) +
                               QStringLiteral("\n\n“%1”已损坏，这里打开的是读到的部分。"
                                              "保存到这个文件之前会再次询问。")
                                   .arg(QFileInfo(path).fileName()));
  }
  statusBar()->showMessage(damaged ? QStringLiteral("已打开读到的部分：%1").arg(path)
                                   : QStringLiteral("已打开 %1").arg(path),
                           5000);
  return true;
}

bool PlanWindow::Save() {
  if (m_doc->Path().isEmpty()) return SaveAs();
  return SaveTo(m_doc->Path());
}

bool PlanWindow::SaveAs() { return SaveAsFrom(SuggestedSavePath(m_doc->Path(), FileName())); }

// An empty path is a cancelled dialog and counts as not saved. When the save began in MaybeSave,
// this also calls off the closing or opening that led to it.
bool PlanWindow::SaveAsFrom(const QString& suggested) {
  QString path = m_prompts->SavePath(this, QStringLiteral("另存为"), suggested, kZxbFilter);
  if (path.isEmpty()) return false;
  return SaveTo(path);
}

bool PlanWindow::SaveTo(const QString& path) {
  // Comparing QFileInfo objects matches the location, not the spelling, so a relative path to the
  // same file also counts. The test for an empty path comes first, as a new document has no file
  // of its own.
  const bool overOwnFile = !m_doc->Path().isEmpty() && QFileInfo(path) == QFileInfo(m_doc->Path());
  // Another program put its own timetable there since it was opened: saving
  // over it without asking would lose that silently.
  bool overwriteReplaced = false;
  if (overOwnFile && m_doc->DiskFileReplaced()) {
    switch (
        m_prompts->AskReplaced(this, QStringLiteral("“%1”在打开之后已被其他程序替换或改动。\n"
                                                    "覆盖会丢掉那边的改动；另存为可以两份都保留。")
                                         .arg(QFileInfo(path).fileName()))) {
      case PlanPrompts::Replaced::Overwrite:
        // Remembered so that the question about a damaged file is skipped below: the user has just
        // agreed to overwrite, and one question is enough.
        overwriteReplaced = true;
        break;
      // SaveAsFrom leads back into SaveTo with the newly chosen path. If the user picks the
      // document's own file again after all, the same checks run and the question is asked again.
      case PlanPrompts::Replaced::SaveAs:
        // Keeping both: the dialog offers a free name, so that Enter there
        // does not lead back to the file just spared.
        return SaveAsFrom(FreePathBeside(SuggestedSavePath(path, FileName())));
      case PlanPrompts::Replaced::Cancel:
        return false;
    }
  }
  // A damaged file keeps what could not be read until the user agrees to
  // replace it with what is shown (one that was replaced is no longer it).
  if (m_doc->Damaged() && overOwnFile && !overwriteReplaced &&
      !m_prompts->Confirm(this, QStringLiteral("“%1”读取时出错，这里只有读到的部分。\n"
                                               "保存会用现在的内容替换整个文件，"
                                               "没有读到的部分将丢失。仍要保存吗？")
                                    .arg(QFileInfo(path).fileName())))
    return false;
  // Without calls set by setFileCalls the real system calls are used; a test can pass its own to
  // make a chosen step fail.
  ZxbSaveResult result = m_doc->Save(path, m_calls ? *m_calls : atomic_file::SystemCalls());
  if (!result.Ok()) {
    m_prompts->Error(this, U8(DescribeZxbSave(result, path.toStdString())));
    return false;
  }
  statusBar()->showMessage(QStringLiteral("已保存 %1").arg(path), 5000);
  return true;
}

// Reads and parses into a separate CZxb and hands it to the document only when the whole text was
// understood, so a bad line changes nothing. Unlike OpenFile, it does not ask about unsaved
// changes first.
bool PlanWindow::ImportText(const QString& path) {
  // A pipe or a device given by mistake is refused at once instead of
  // holding the window, and a huge file costs no more memory than the limit.
  SmallFile file = ReadSmallFile(QFile::encodeName(path).toStdString(), kMaxZxbTableBytes);
  switch (file.problem) {
    case SmallFile::Problem::None:
      break;
    case SmallFile::Problem::CannotOpen:
      m_prompts->Error(this,
                       QStringLiteral("无法打开“%1”：%2").arg(path, U8(std::strerror(file.error))));
      return false;
    case SmallFile::Problem::NotRegularFile:
      m_prompts->Error(this, QStringLiteral("“%1”不是普通文件，不能导入。").arg(path));
      return false;
    case SmallFile::Problem::TooLarge:
      // Shifting by 20 turns bytes into whole mebibytes for the message; a limit of 8388608 bytes
      // would read as 8.
      m_prompts->Error(this, QStringLiteral("“%1”太大（超过%2MB），不是作息表的文本。")
                                 .arg(path)
                                 .arg(kMaxZxbTableBytes >> 20));
      return false;
    case SmallFile::Problem::CannotRead:
      m_prompts->Error(this,
                       QStringLiteral("无法读取“%1”：%2").arg(path, U8(std::strerror(file.error))));
      return false;
  }
  const std::string& text = file.bytes;
  CZxb zxb;
  ZxbTableError error;
  if (!ParseZxbTable(text, zxb, error)) {
    m_prompts->Error(this, QStringLiteral("“%1”不能导入，作息表没有改动：\n第 %2 行：%3")
                               .arg(path)
                               .arg(error.line)
                               .arg(U8(error.message)));
    return false;
  }
  m_doc->ReplaceAll(zxb, QStringLiteral("导入文本"));
  statusBar()->showMessage(QStringLiteral("已导入 %1").arg(path), 5000);
  return true;
}

// Writes the table text of the current content through atomic_file::Replace, with the same
// replaceable system calls as a save. The document's path and modified state are not touched, so
// an export does not count as saving.
bool PlanWindow::ExportText(const QString& path) {
  atomic_file::Result result =
      atomic_file::Replace(path.toStdString(), ZxbTableText(m_doc->Zxb()),
                           m_calls ? *m_calls : atomic_file::SystemCalls());
  if (!result) {
    m_prompts->Error(this, U8(atomic_file::Describe(result, path.toStdString())));
    return false;
  }
  statusBar()->showMessage(QStringLiteral("已导出 %1").arg(path), 5000);
  return true;
}

// Closing by the window's button and by the quit command both arrive here; ignoring the event
// keeps the window open.
void PlanWindow::closeEvent(QCloseEvent* event) {
  if (MaybeSave())
    event->accept();
  else
    event->ignore();
}
