// cueplan on the offscreen platform: editing through the cell editors, undo,
// the limits while typing, adding, duplicating, removing, copying a day,
// saving and reopening, a damaged file, a full disk, closing with changes,
// and the text form.
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QUndoStack>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "cueplan/day_model.h"
#include "cueplan/limited_text.h"
#include "cueplan/plan_document.h"
#include "cueplan/plan_window.h"
#include "platform/app/app_paths.h"
#include "schedule/atomic_file.h"
#include "schedule/zxb_table.h"
#include "schedule/zxb_text.h"
#include "tests/schedule/zxb_fixture.h"

using zxbtest::Bytes;
using zxbtest::Item;
using zxbtest::TempDir;

namespace {

QString L(const char* utf8) { return QString::fromUtf8(utf8); }

// Types `text` one character a key, as a keyboard or an input method
// hands characters to a widget (QTest's key clicks take Latin-1 only).
void Type(QWidget* widget, const QString& text) {
  // This walks UTF-16 units, so a character outside the basic plane would arrive as two half
  // characters. The emoji test uses insert() for that reason.
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

// Enter ends a cell's editing; the view takes the value right after.
void Enter(QWidget* editor) {
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();
}

// Binary mode and the plain iterator copy keep each byte, so saved files can be compared whole. A
// file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Answers the window's questions from its fields, which a test sets before it triggers an action,
// and records each message or question in said as "kind|text". The defaults are the cautious
// answers: no and cancel. The path dialogs and the choice of days are not recorded, so an empty
// said means no message and no question, not that no dialog was asked for.
struct FakePrompts : PlanPrompts {
  QStringList said;
  bool confirm = false;
  Choice choice = Choice::Cancel;
  QString path;
  QList<int> targets;

  void Error(QWidget*, const QString& text) override { said << "error|" + text; }
  void Warning(QWidget*, const QString& text) override { said << "warning|" + text; }
  bool Confirm(QWidget*, const QString& text) override {
    said << "confirm|" + text;
    return confirm;
  }
  Choice AskSave(QWidget*, const QString& text) override {
    said << "ask|" + text;
    return choice;
  }
  Replaced replaced = Replaced::Cancel;
  Replaced AskReplaced(QWidget*, const QString& text) override {
    said << "replaced|" + text;
    return replaced;
  }
  QString OpenPath(QWidget*, const QString&, const QString&) override { return path; }
  QString suggested;  // what the last SavePath offered
  QString SavePath(QWidget*, const QString&, const QString& offered, const QString&) override {
    suggested = offered;
    return path;
  }
  QList<int> CopyTargets(QWidget*, int) override { return targets; }
};

// The four extra fields are the hidden ones the editor has no column for. They get different
// values from one number, so a lost or swapped field shows: extra 2 gives 2, 4, -2 and INT32_MAX.
// With extra 0 all four are 0.
Item At(int32_t start, std::string title, int32_t extra = 0) {
  Item item;
  item.startSeconds = start;
  item.title = std::move(title);
  item.trackName = "上课铃";
  item.trackSource = 1;
  item.playMode = 1;
  item.useDefaultParams = 1;
  item.extra1 = extra;
  item.extra2 = extra * 2;
  item.extra3 = -extra;
  item.extra4 = extra ? INT32_MAX : 0;
  return item;
}

// Monday: 早读 08:00, 第一节 08:30, 第二节 09:00, each with hidden fields set.
std::vector<Item> Monday() {
  return {At(8 * 3600, "早读", 1), At(8 * 3600 + 1800, "第一节", 2), At(9 * 3600, "第二节", 3)};
}

// Builds the bytes of a whole seven-day file with items on day 1 only. The tests use it both as
// input and as the exact content expected after a save.
std::string WeekFile(const std::vector<Item>& monday, const std::string& title = "晴天作息表") {
  std::vector<Item> days[7];
  days[1] = monday;
  return Bytes::File(title, days).str();
}

// The user's data folder ($XDG_DATA_HOME) set for one scope.
class DataHome {
 public:
  // Whether the variable was set is kept apart from its value, since an empty variable and a
  // missing one both read as an empty array. Both members are filled before qputenv overwrites the
  // old value.
  explicit DataHome(const QString& folder)
      : m_set(qEnvironmentVariableIsSet("XDG_DATA_HOME")), m_old(qgetenv("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", folder.toUtf8());
  }
  ~DataHome() {
    // Puts back the exact earlier state, so a test that returns early on a failed check does not
    // leak its folder into the next one.
    if (m_set)
      qputenv("XDG_DATA_HOME", m_old);
    else
      qunsetenv("XDG_DATA_HOME");
  }
  // A copy would restore the variable a second time, at the wrong moment.
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;

 private:
  bool m_set;
  QByteArray m_old;
};

// A window with its prompts replaced. The window owns the FakePrompts through the unique_ptr, and
// the raw pointer beside it is for the test to reach it. prompts must stay declared before window,
// because members are built in that order and window's initialiser uses it.
struct Editor {
  FakePrompts* prompts = new FakePrompts;
  PlanWindow window{{L("上课铃"), L("下课铃")},
                    {L("广播操"), L("放学音乐")},
                    std::unique_ptr<PlanPrompts>(prompts)};
  // Day 1 is brought to the front because the cell helpers below work on day 1 unless told
  // otherwise, and an editor opens in the table that is shown.
  Editor() {
    window.show();
    window.showDay(1);
  }
  PlanDocument* doc() { return window.document(); }
  QTableView* table(int day = 1) { return window.tableOfDay(day); }
  // Looked up afresh on each call, since an edit can move an item to another row and an index kept
  // from before would point at the wrong one.
  QModelIndex cell(int row, int column, int day = 1) {
    return table(day)->model()->index(row, column);
  }
  // Reads from the document, not the view, so an edit that never left the cell editor would not
  // show up here.
  QStringList titles(int day = 1) {
    QStringList t;
    for (int r = 0; r < doc()->Count(day); ++r)
      t << QString::fromStdU16String(doc()->Item(day, r).title.str());
    return t;
  }
  QAction* action(const char* name) { return window.findChild<QAction*>(name); }
  template <class W>
  W* openEditor(int row, int column) {
    // A closed editor is deleted by a deferred event and remains a child of the viewport until
    // then. Without this, findChild could return the old editor instead of the one just opened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // earlier editors
    table()->setCurrentIndex(cell(row, column));
    table()->edit(cell(row, column));
    // Null when the cell opened an editor of another type, so callers check the result before they
    // use it.
    return table()->viewport()->findChild<W*>();
  }
  QString status() { return window.statusBar()->currentMessage(); }
};

}  // namespace

class CueplanTest : public QObject {
  Q_OBJECT

 private slots:
  // Makes one edit in each of five columns, then walks back through the undo stack step by step.
  // The row numbers follow the moves: once the time edit has sent 早读课 to row 2, row 0 is 第一节.
  void editsThroughTheCellEditorsAreUndone() {
    TempDir dir;
    Editor e;
    QVERIFY(e.window.OpenFile(QString::fromStdString(dir.Write("a.zxb", WeekFile(Monday())))));
    QCOMPARE(e.window.tabs()->tabText(e.window.tabs()->currentIndex()), L("周一"));
    QCOMPARE(e.window.titleEdit()->text(), L("晴天作息表"));

    auto* text = e.openEditor<LimitedLineEdit>(0, kTitleColumn);
    QVERIFY(text);
    text->lineEdit()->selectAll();
    Type(text->lineEdit(), L("早读课"));
    Enter(text->lineEdit());
    QCOMPARE(e.titles(), (QStringList{L("早读课"), L("第一节"), L("第二节")}));

    // A later time moves the item to its place in time order.
    auto* time = e.openEditor<QTimeEdit>(0, kTimeColumn);
    QVERIFY(time);
    QCOMPARE(time->maximumTime(), QTime(23, 59, 59));
    // 09:30 is later than 第二节 at 09:00, so the item goes from row 0 to row 2.
    time->setTime(QTime(9, 30, 0));
    Enter(time);
    QCOMPARE(e.titles(), (QStringList{L("第一节"), L("第二节"), L("早读课")}));
    QCOMPARE(e.cell(2, kTimeColumn).data().toString(), L("09:30:00"));
    QCOMPARE(e.doc()->Item(1, 2).extra1, 1);  // the hidden fields go with the item

    auto* source = e.openEditor<QComboBox>(0, kSourceColumn);
    QVERIFY(source);
    source->setCurrentIndex(kListSource);
    Enter(source);
    QCOMPARE(e.doc()->Item(1, 0).trackSource, 2);
    // A preset source: the track name comes from the settings' list, and
    // the name the item has stays on offer.
    auto* track = e.openEditor<QComboBox>(0, kTrackColumn);
    QVERIFY(track);
    // The list source has two names, 广播操 and 放学音乐. The item's own 上课铃 is not among them and is put
    // in front, which makes three.
    QCOMPARE(track->count(), 3);
    QCOMPARE(track->itemText(0), L("上课铃"));
    QCOMPARE(track->itemText(2), L("放学音乐"));
    track->setCurrentIndex(2);
    Enter(track);
    QCOMPARE(e.doc()->Item(1, 0).trackName, std::u16string(u"放学音乐"));

    // The check box is set through the model with the check-state role; no cell editor is opened
    // for this column.
    QVERIFY(e.table()->model()->setData(e.cell(1, kExtendedRunColumn), Qt::Checked,
                                        Qt::CheckStateRole));
    QCOMPARE(e.doc()->Item(1, 1).extendedRun, 1);
    QVERIFY(e.window.isWindowModified());

    QUndoStack* undo = e.doc()->UndoStack();
    // Title, time, source, track name and extended run: typing three characters into one cell
    // counts as one step.
    QCOMPARE(undo->count(), 5);
    e.action("undo")->trigger();  // extended run
    QCOMPARE(e.doc()->Item(1, 1).extendedRun, 0);
    e.action("undo")->trigger();  // track name
    e.action("undo")->trigger();  // source
    // Two steps back from the track edit, the source is 1 again and the name is the one the item
    // was loaded with.
    QCOMPARE(e.doc()->Item(1, 0).trackSource, 1);
    QCOMPARE(e.doc()->Item(1, 0).trackName, std::u16string(u"上课铃"));
    e.action("undo")->trigger();  // time: back to the very first row
    QCOMPARE(e.titles(), (QStringList{L("早读课"), L("第一节"), L("第二节")}));
    e.action("undo")->trigger();
    QCOMPARE(e.titles(), (QStringList{L("早读"), L("第一节"), L("第二节")}));
    // The modified mark follows the undo position: back at the state that was opened, the window
    // counts as unchanged.
    QVERIFY(!e.window.isWindowModified());
    // Two steps forward redo the title and then the time, so the renamed item must again land in
    // the last row.
    e.action("redo")->trigger();
    e.action("redo")->trigger();
    QCOMPARE(e.titles(), (QStringList{L("第一节"), L("第二节"), L("早读课")}));
  }

  // A character that would break a limit, or that the file cannot hold, is refused as it is typed,
  // and the status bar says why. The counts are bytes in the file: a Chinese character takes two
  // and an ASCII letter one.
  void limitsAreHeldWhileTyping() {
    Editor e;
    LimitedLineEdit* title = e.window.titleEdit();
    Type(title->lineEdit(), L("晴天"));
    // insert() hands the emoji over whole; Type() would split it into two halves.
    title->lineEdit()->insert(L("😀"));
    QCOMPARE(title->text(), L("晴天"));
    QVERIFY2(e.status().contains(L("“😀”（U+1F600）")), qPrintable(e.status()));
    QCOMPARE(title->countLabel()->text(), L("4/255 字节"));
    // 125 characters of two bytes add 250 to the 4 already there, which gives 254 and leaves room
    // for one more byte.
    Type(title->lineEdit(), QString(125, QChar(u'汉')));
    QCOMPARE(title->countLabel()->text(), L("254/255 字节"));
    QTest::keyClick(title->lineEdit(), Qt::Key_Z);
    // Clears the message left by the emoji, so the check below can only see the one for the
    // length.
    e.window.statusBar()->clearMessage();
    Type(title->lineEdit(), L("汉"));  // 257 bytes: refused
    QVERIFY2(e.status().contains(L("最多 255 字节")), qPrintable(e.status()));
    QCOMPARE(title->countLabel()->text(), L("255/255 字节"));
    // The raw title is counted in stored bytes, so this confirms the label's number against the
    // document itself.
    QCOMPARE(e.doc()->RawTitle().size(), 255);
    QVERIFY(e.doc()->Title().endsWith(L("汉z")));
    e.action("undo")->trigger();  // the whole run of typing
    QCOMPARE(title->text(), QString());

    e.action("addItem")->trigger();
    QCOMPARE(e.doc()->Count(1), 1);
    auto* text = e.openEditor<LimitedLineEdit>(0, kParamsColumn);
    QVERIFY(text);
    // Empties the cell first, so the byte counts below start from zero whatever a new item holds.
    text->lineEdit()->clear();
    Type(text->lineEdit(), QString(100, QChar(u'汉')));
    QVERIFY(text->countLabel()->isHidden());  // far from the limit
    // 29 characters and one letter are 59 bytes; with the 200 already typed that is exactly 259,
    // the limit, where the counter must be showing.
    Type(text->lineEdit(), QString(29, QChar(u'汉')) + L("a"));
    QVERIFY(!text->countLabel()->isHidden());
    QCOMPARE(text->countLabel()->text(), L("259/259 字节"));
    Type(text->lineEdit(), L("b"));  // 260 bytes: refused
    QVERIFY2(e.status().contains(L("最多 259 字节")), qPrintable(e.status()));
    // Removing the letter leaves 258 bytes. The Korean character is then refused with a message
    // that names the character and not the length.
    text->lineEdit()->backspace();
    text->lineEdit()->insert(L("한"));
    QVERIFY2(e.status().contains(L("“한”（U+D55C）")), qPrintable(e.status()));
    // 129 characters of two bytes: neither the refused letter nor the refused character got in.
    QCOMPARE(text->text().size(), 129);
    Enter(text->lineEdit());
    QCOMPARE(e.doc()->Item(1, 0).params, QString(129, QChar(u'汉')).toStdU16String());
  }

  // Four commands in a row, each checked by the order of the titles and then undone. Items stay in
  // time order, and one with the same time goes after those already there.
  void addDuplicateRemoveAndCopyADay() {
    TempDir dir;
    Editor e;
    QVERIFY(e.window.OpenFile(QString::fromStdString(dir.Write("a.zxb", WeekFile(Monday())))));
    e.table()->selectRow(1);
    e.action("addItem")->trigger();  // at 第一节's time, after it
    QCOMPARE(e.titles(), (QStringList{L("早读"), L("第一节"), L("新作息项"), L("第二节")}));
    // The new item is selected, so the user can go on editing it without looking for it.
    QCOMPARE(e.window.selectedRows(), QList<int>{2});
    QCOMPARE(e.doc()->Item(1, 2).startSeconds, 8 * 3600 + 1800);

    e.table()->selectRow(0);
    e.action("duplicateItems")->trigger();
    QCOMPARE(e.titles(),
             (QStringList{L("早读"), L("早读"), L("第一节"), L("新作息项"), L("第二节")}));
    // The copy takes the hidden fields along as well; a duplicate made from the visible columns
    // alone would have 0 here.
    QCOMPARE(e.doc()->Item(1, 1).extra4, INT32_MAX);

    e.table()->selectRow(2);
    e.action("removeItems")->trigger();
    QCOMPARE(e.titles(), (QStringList{L("早读"), L("早读"), L("新作息项"), L("第二节")}));

    // The targets need not be in order or next to each other. Day 3 is checked below to show that
    // a day not chosen stays empty.
    e.prompts->targets = {2, 0};
    e.action("copyDay")->trigger();
    QCOMPARE(e.titles(2), e.titles(1));
    QCOMPARE(e.titles(0), e.titles(1));
    // Day 0 is not the day on show, so this checks that its table model followed the change in the
    // document.
    QCOMPARE(e.table(0)->model()->rowCount(), 4);
    QVERIFY(e.titles(3).isEmpty());

    // Four undos for add, duplicate, remove and copy: copying to two days is a single step.
    for (int i = 0; i < 4; ++i) e.action("undo")->trigger();
    QVERIFY(e.titles(0).isEmpty() && e.titles(2).isEmpty());
    QCOMPARE(e.titles(), (QStringList{L("早读"), L("第一节"), L("第二节")}));
    QVERIFY(!e.window.isWindowModified());
  }

  void savesAndReopensWithTheHiddenFields() {
    TempDir dir;
    const std::string path = dir.Write("晴天.zxb", WeekFile(Monday()));
    Editor e;
    QVERIFY(e.window.OpenFile(QString::fromStdString(path)));
    QVERIFY(e.table()->model()->setData(e.cell(2, kTitleColumn), L("第二节课")));
    e.window.titleEdit()->lineEdit()->selectAll();
    Type(e.window.titleEdit()->lineEdit(), L("新作息表"));
    // No answer is prepared for this save, and said must stay empty: an ordinary save to the
    // document's own file asks nothing.
    e.action("save")->trigger();
    QVERIFY(e.prompts->said.isEmpty());
    QVERIFY(!e.window.isWindowModified());

    std::vector<Item> monday = Monday();
    monday[2].title = "第二节课";
    // The whole file is compared byte for byte, so the two edits are the only differences allowed
    // and the hidden fields must come through the save.
    QCOMPARE(ReadAll(path), WeekFile(monday, "新作息表"));

    Editor again;
    QVERIFY(again.window.OpenFile(QString::fromStdString(path)));
    QCOMPARE(again.window.titleEdit()->text(), L("新作息表"));
    QCOMPARE(again.titles(), (QStringList{L("早读"), L("第一节"), L("第二节课")}));
    // Compares the days as loaded from disk with those still in the first window, which covers
    // fields the table does not show.
    QVERIFY(again.doc()->Zxb().days == e.doc()->Zxb().days);

    // Save As a new file becomes the document's file.
    e.prompts->path = QString::fromStdString(dir.path() + "/副本.zxb");
    e.action("saveAs")->trigger();
    QCOMPARE(e.doc()->Path(), e.prompts->path);
    QCOMPARE(ReadAll(dir.path() + "/副本.zxb"), ReadAll(path));
    QVERIFY(e.window.windowTitle().startsWith(L("副本.zxb")));
  }

  // Saving a partly read file over itself would lose for good what could not be read, so it needs
  // a yes, while saving it elsewhere does not.
  void aDamagedFileIsNotSavedOverWithoutConfirmation() {
    TempDir dir;
    std::string whole = WeekFile(Monday());
    // Cut inside the third item.
    std::string cut = whole.substr(0, whole.size() - 40);
    const std::string path = dir.Write("坏.zxb", cut);
    Editor e;
    QVERIFY(e.window.OpenFile(QString::fromStdString(path)));
    QCOMPARE(e.prompts->said.size(), 1);
    QVERIFY(e.prompts->said[0].startsWith(L("error|程序在读取作息表文件时出现未知错误!")));
    // The two items that were complete before the cut are kept; the third is dropped, not half
    // filled.
    QCOMPARE(e.titles(), (QStringList{L("早读"), L("第一节")}));
    QVERIFY(e.doc()->Damaged());

    e.prompts->confirm = false;
    // Answered no, Save returns false and the damaged bytes stay on disk as they were.
    QVERIFY(!e.window.Save());
    QVERIFY(e.prompts->said.last().startsWith(L("confirm|")));
    QCOMPARE(ReadAll(path), cut);

    // Saving elsewhere needs no confirmation.
    QVERIFY(e.window.SaveTo(QString::fromStdString(dir.path() + "/好.zxb")));
    e.prompts->confirm = true;
    e.window.SaveTo(QString::fromStdString(path));  // the document's file is now 好.zxb
    // Both files were written from the same document, so equal bytes show that the damaged one has
    // now been replaced.
    QCOMPARE(ReadAll(path), ReadAll(dir.path() + "/好.zxb"));

    // Not a schedule file: nothing is opened.
    Editor other;
    QVERIFY(!other.window.OpenFile(QString::fromStdString(dir.Write("x.zxb", "ZXB!"))));
    QCOMPARE(other.prompts->said, QStringList{L("error|该文件不是作息表文件!")});
    // A refused file must not become the document's file, or the next save would go over it.
    QVERIFY(other.doc()->Path().isEmpty());
  }

  void aFullDiskLeavesTheOldFileAndTheChanges() {
    TempDir dir;
    const std::string path = dir.Write("晴天.zxb", WeekFile(Monday()));
    Editor e;
    QVERIFY(e.window.OpenFile(QString::fromStdString(path)));
    e.action("addItem")->trigger();
    // Static because the window is given only a pointer to this table, and e, declared earlier, is
    // destroyed after any plain local declared here.
    static const atomic_file::FileCalls full = [] {
      atomic_file::FileCalls calls = atomic_file::SystemCalls();
      // Only write is replaced; the other calls stay real, so the save gets as far as its first
      // write and then fails as on a full disk. The error number set here is what the message
      // about disk space comes from.
      calls.write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
      };
      return calls;
    }();
    e.window.setFileCalls(&full);
    QVERIFY(!e.window.Save());
    QCOMPARE(e.prompts->said.size(), 1);
    QVERIFY2(e.prompts->said[0].contains(L("磁盘空间不足")), qPrintable(e.prompts->said[0]));
    QVERIFY(e.prompts->said[0].contains(L("原文件没有改动")));
    QCOMPARE(ReadAll(path), WeekFile(Monday()));
    // The failed save must not clear the modified mark or drop the added item, so the user can
    // free some space and save again.
    QVERIFY(e.window.isWindowModified());
    QCOMPARE(e.doc()->Count(1), 4);
  }

  // Another writer replaces the file between open and save, through the same
  // atomic writer the editor saves with (or rewrites it in place): 保存 asks
  // first. Cancelling leaves the other writer's file as it is, Save As keeps
  // both, overwriting writes ours; without another writer nothing is asked.
  void savingOverAFileReplacedMeanwhileAsks_data() {
    QTest::addColumn<QString>("writer");
    QTest::addColumn<int>("answer");  // PlanPrompts::Replaced
    QTest::addColumn<bool>("asked");
    const int cancel = int(PlanPrompts::Replaced::Cancel);
    QTest::newRow("replaced, 取消") << "replace" << cancel << true;
    QTest::newRow("replaced, 另存为") << "replace" << int(PlanPrompts::Replaced::SaveAs) << true;
    QTest::newRow("replaced, 覆盖") << "replace" << int(PlanPrompts::Replaced::Overwrite) << true;
    QTest::newRow("rewritten in place, 取消") << "in place" << cancel << true;
    // The answer is cancel here too, so a question asked by mistake would also make Save return
    // false.
    QTest::newRow("no other writer") << "none" << cancel << false;
  }
  void savingOverAFileReplacedMeanwhileAsks() {
    QFETCH(QString, writer);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    TempDir dir;
    const std::string path = dir.Write("晴天.zxb", WeekFile(Monday()));
    Editor e;
    QVERIFY(e.window.OpenFile(QString::fromStdString(path)));
    e.action("addItem")->trigger();

    // Another title and a single item, so the other writer's file cannot be mistaken for ours in
    // any of the checks below.
    const std::string theirs = WeekFile({At(7 * 3600, "晨会")}, "别人的作息表");
    if (writer == "replace") {
      QVERIFY(atomic_file::Replace(path, theirs));
    } else if (writer == "in place") {
      // The temporary stream is closed at the end of this statement, so the new bytes are in the
      // file before Save looks at it.
      std::ofstream(path, std::ios::binary | std::ios::trunc) << theirs;
    }
    const std::string elsewhere = dir.path() + "/另存.zxb";
    e.prompts->path = QString::fromStdString(elsewhere);
    e.prompts->replaced = PlanPrompts::Replaced(answer);
    const bool saved = e.window.Save();

    // Only this kind of question is counted; the rows differ in what else may be said.
    const QStringList questions = e.prompts->said.filter(QRegularExpression("^replaced\\|"));
    QCOMPARE(questions.size(), asked ? 1 : 0);
    if (!asked) {
      QVERIFY(saved);
      QVERIFY(e.prompts->said.isEmpty());
      return;
    }
    QVERIFY2(questions[0].contains(L("晴天.zxb")), qPrintable(questions[0]));
    switch (PlanPrompts::Replaced(answer)) {
      case PlanPrompts::Replaced::Cancel:
        QVERIFY(!saved);
        // Cancelling is checked on both sides: their file is untouched, and our change is still
        // there and still unsaved.
        QCOMPARE(ReadAll(path), theirs);
        QVERIFY(e.window.isWindowModified());
        QCOMPARE(e.doc()->Count(1), 4);
        return;
      case PlanPrompts::Replaced::SaveAs:
        QVERIFY(saved);
        QCOMPARE(ReadAll(path), theirs);
        QCOMPARE(e.doc()->Path(), QString::fromStdString(elsewhere));
        // Save As, chosen to keep both, offers a name that is free beside
        // the replaced file, not that file again.
        QCOMPARE(e.prompts->suggested, QString::fromStdString(dir.path()) + L("/晴天 (2).zxb"));
        break;
      case PlanPrompts::Replaced::Overwrite:
        QVERIFY(saved);
        // Only a difference from their bytes is checked here; the reopening at the end shows that
        // the content is ours.
        QVERIFY(ReadAll(path) != theirs);
        // Our own save is not taken for another writer's.
        e.action("addItem")->trigger();
        // A second save after another change: the count stays at 1, so what the window remembers
        // of the file was renewed by its own write.
        QVERIFY(e.window.Save());
        QCOMPARE(e.prompts->said.filter(QRegularExpression("^replaced\\|")).size(), 1);
        break;
    }
    // Reached after Save As and after overwriting. The document's path is by then the file just
    // written, and the title shows it holds our timetable and not 别人的作息表.
    Editor again;
    QVERIFY(again.window.OpenFile(e.doc()->Path()));
    QCOMPARE(again.doc()->Count(1), e.doc()->Count(1));
    QCOMPARE(again.window.titleEdit()->text(), L("晴天作息表"));
  }

  // The question as the program shows it: Enter takes the default, Save As,
  // which keeps both files; Esc cancels.
  void theReplacedQuestionDefaultsToKeepingBoth_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("answer");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(PlanPrompts::Replaced::SaveAs);
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(PlanPrompts::Replaced::Cancel);
  }
  void theReplacedQuestionDefaultsToKeepingBoth() {
    QFETCH(int, key);
    QFETCH(int, answer);
    // The real message boxes, not FakePrompts: the point is which button the keys reach.
    std::unique_ptr<PlanPrompts> prompts = MakeDialogPrompts();
    QString defaultButton;
    // AskReplaced blocks until the box is answered, but its event loop still runs timers, so the
    // key has to be sent from one.
    QTimer answering;
    answering.setInterval(10);
    QObject::connect(&answering, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // The box may not be up at the first tick; the timer then tries again 10 ms later.
      if (!box) return;
      // Stopped before the key is sent, so a later tick cannot answer a second time. The default
      // button is read first, while the box still exists.
      answering.stop();
      defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
      QTest::keyClick(box, Qt::Key(key));
    });
    answering.start();
    QCOMPARE(int(prompts->AskReplaced(nullptr, L("“晴天.zxb”在打开之后已被其他程序替换或改动。"))),
             answer);
    QCOMPARE(defaultButton, L("另存为(&A)…"));
  }

  // Goes through the three answers in turn on one window: cancel keeps it open, save writes and
  // closes, discard closes.
  void closingAsksAboutUnsavedChanges() {
    TempDir dir;
    const std::string path = dir.Write("晴天.zxb", WeekFile(Monday()));
    Editor e;
    QVERIFY(e.window.close());  // nothing changed: no question
    // Closing only hides the window; the object lives on in Editor and can be shown again for the
    // next step.
    e.window.show();
    QVERIFY(e.window.OpenFile(QString::fromStdString(path)));
    e.action("addItem")->trigger();
    e.prompts->choice = PlanPrompts::Choice::Cancel;
    QVERIFY(!e.window.close());
    QVERIFY(e.window.isVisible());
    QVERIFY(e.prompts->said.last().startsWith(L("ask|“晴天.zxb”已修改")));
    e.prompts->choice = PlanPrompts::Choice::Save;
    QVERIFY(e.window.close());
    QCOMPARE(ReadAll(path).size(), WeekFile(Monday()).size() + 64);  // one more item
    e.window.show();
    // The save above left nothing unsaved, so a new change is needed before discarding can be
    // tried.
    e.action("addItem")->trigger();
    e.prompts->choice = PlanPrompts::Choice::Discard;
    QVERIFY(e.window.close());
  }

  // A timetable goes out as text and must come back with the same days. Input that cannot be used
  // is turned down with a message and leaves the timetable alone, and a good import is one undo
  // step.
  void importsAndExportsTheTextForm() {
    TempDir dir;
    Editor e;
    QVERIFY(e.window.OpenFile(QString::fromStdString(dir.Write("a.zxb", WeekFile(Monday())))));
    const QString text = QString::fromStdString(dir.path() + "/a.txt");
    QVERIFY(e.window.ExportText(text));
    CZxb fromText;
    ZxbTableError error;
    QVERIFY(ParseZxbTable(ReadAll(text.toStdString()), fromText, error));
    // Read back with the parser directly, without the window, so the exported text itself is shown
    // to be complete.
    QVERIFY(fromText.days == e.doc()->Zxb().days);

    // The third line gives day 2 where day 1 is due, and the message must name that line so the
    // user can find it.
    QVERIFY(!e.window.ImportText(
        QString::fromStdString(dir.Write("bad.txt", "title\tx\nday\t0\t0\nday\t2\t0\n"))));
    QVERIFY2(e.prompts->said.last().contains(L("第 3 行")), qPrintable(e.prompts->said.last()));
    QCOMPARE(e.doc()->Count(1), 3);

    // A pipe is refused at once (opening it would wait for a writer), and so
    // is a file past the text form's limit, before it is read; the
    // timetable is left as it was.
    const std::string fifo = dir.path() + "/pipe.txt";
    // Nothing ever opens the other end, so a plain open for reading would hang the test; the clock
    // below catches a long wait.
    QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!e.window.ImportText(QString::fromStdString(fifo)));
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY2(e.prompts->said.last().contains(L("不是普通文件")),
             qPrintable(e.prompts->said.last()));
    const std::string huge = dir.path() + "/huge.txt";
    std::FILE* f = std::fopen(huge.c_str(), "w");
    QVERIFY(f);
    std::fclose(f);
    // Sets the length to one byte past the limit without writing the data, which keeps the test
    // quick.
    QCOMPARE(truncate(huge.c_str(), static_cast<off_t>(kMaxZxbTableBytes + 1)), 0);
    QVERIFY(!e.window.ImportText(QString::fromStdString(huge)));
    QVERIFY2(e.prompts->said.last().contains(L("太大")), qPrintable(e.prompts->said.last()));
    QCOMPARE(e.doc()->Count(1), 3);

    // Seven day lines in order, each with its item count. The single item is on day 0 at 3600
    // seconds, 01:00, and its last four numbers are the hidden fields 5 to 8.
    std::string other =
        "title\t雨天\nday\t0\t1\n"
        "item\t3600\t夜\t\t\t\t1\t0\t0\t0\t5\t6\t7\t8\n"
        "day\t1\t0\nday\t2\t0\nday\t3\t0\nday\t4\t0\nday\t5\t0\nday\t6\t0\n";
    QVERIFY(e.window.ImportText(QString::fromStdString(dir.Write("b.txt", other))));
    QCOMPARE(e.window.titleEdit()->text(), L("雨天"));
    // An import replaces the whole week and does not merge: day 1 had three items and is now
    // empty.
    QCOMPARE(e.doc()->Count(1), 0);
    QCOMPARE(e.doc()->Item(0, 0).extra4, 8);
    // One undo brings back the title and the days together.
    e.action("undo")->trigger();
    QCOMPARE(e.window.titleEdit()->text(), L("晴天作息表"));
    QCOMPARE(e.doc()->Count(1), 3);
  }
  // 保存为手持机作息表: a copy in the user's folder that handcue reads, under
  // the handheld's name; the document keeps its file and its changes. A
  // timetable there is replaced only after a yes; a folder that cannot be
  // made says so and writes nothing.
  void savesACopyAsTheHandheldsTimetable() {
    TempDir dir;
    // This folder does not exist yet, so the first save has to make it and the handcue folder
    // inside it.
    const QString data = QString::fromStdString(dir.path()) + "/data";
    // Set before the window is built and kept to the end of the test, so the window and CAppPaths
    // below look in the same place.
    DataHome home(data);
    const QString sunny = data + "/handcue/晴天.zxb", rainy = data + "/handcue/雨天.zxb";
    Editor e;
    const QString own = QString::fromStdString(dir.Write("a.zxb", WeekFile(Monday())));
    QVERIFY(e.window.OpenFile(own));
    // An unsaved change made before the copy: the copy must contain it, yet the document must
    // still count as modified afterwards.
    e.doc()->SetTitle(L("改过的晴天"));
    QVERIFY(e.action("saveHandheldSunny") && e.action("saveHandheldRainy"));
    QCOMPARE(e.action("saveHandheldSunny")->statusTip(), sunny);

    e.action("saveHandheldSunny")->trigger();
    QVERIFY(e.prompts->said.isEmpty());
    CZxb saved;
    QVERIFY(saved.Load(sunny.toStdU16String()));
    QCOMPARE(QString::fromStdU16String(ZxbTitleText(saved)), L("改过的晴天"));
    QVERIFY(saved.days == e.doc()->Zxb().days);
    QCOMPARE(e.doc()->Path(), own);  // a copy: the document's file is still its own
    QVERIFY(e.doc()->Modified());
    QVERIFY2(e.status().contains(sunny), qPrintable(e.status()));
    // The handheld's viewer finds it there.
    QCOMPARE(CAppPaths(QStringLiteral("handcue"), QString::fromStdString(dir.path()) + "/bin")
                 .TimetableFile(L("晴天.zxb")),
             sunny);

    e.action("saveHandheldRainy")->trigger();
    QVERIFY(QFileInfo(rainy).isFile());
    QVERIFY(e.prompts->said.isEmpty());

    // Replacing one that is there asks first; no keeps it.
    const std::string before = ReadAll(sunny.toStdString());
    // Without a new title the replaced file would have the same bytes, and a refused and an
    // accepted replacement would look alike.
    e.doc()->SetTitle(L("再改的晴天"));
    e.prompts->confirm = false;
    e.action("saveHandheldSunny")->trigger();
    QCOMPARE(e.prompts->said.size(), 1);
    QVERIFY(e.prompts->said[0].startsWith(L("confirm|手持机已经有晴天作息表")));
    QCOMPARE(ReadAll(sunny.toStdString()), before);
    e.prompts->confirm = true;
    e.action("saveHandheldSunny")->trigger();
    QVERIFY(saved.Load(sunny.toStdU16String()));
    QCOMPARE(QString::fromStdU16String(ZxbTitleText(saved)), L("再改的晴天"));

    // The document is the handheld's file itself: an ordinary save, no question.
    e.prompts->choice = PlanPrompts::Choice::Discard;
    QVERIFY(e.window.OpenFile(sunny));
    // Drops what was recorded so far, so the check after the save sees only what that save says.
    e.prompts->said.clear();
    e.doc()->SetTitle(L("第三次的晴天"));
    e.action("saveHandheldSunny")->trigger();
    QVERIFY(e.prompts->said.isEmpty());
    QVERIFY(!e.doc()->Modified());
    QVERIFY(saved.Load(sunny.toStdU16String()));
    QCOMPARE(QString::fromStdU16String(ZxbTitleText(saved)), L("第三次的晴天"));
  }

  void handheldFolderThatCannotBeMade() {
    TempDir dir;
    // A plain file where the data folder should be makes creating a folder below it fail for any
    // user, root included, so this needs no change of permissions.
    const std::string notAFolder = dir.Write("data", "a file where the folder should be");
    DataHome home(QString::fromStdString(notAFolder));
    Editor e;
    e.action("saveHandheldSunny")->trigger();
    QCOMPARE(e.prompts->said.size(), 1);
    QVERIFY2(e.prompts->said[0].startsWith(L("error|无法建立文件夹")),
             qPrintable(e.prompts->said[0]));
    QVERIFY(!QFileInfo::exists(QString::fromStdString(notAFolder) + "/handcue"));
  }

  // Save As offers the handheld's folder for a new timetable (made when
  // missing) and for one whose folder cannot be written; a file in a folder
  // of the user's keeps its place.
  void saveAsOffersTheHandheldsFolder() {
    TempDir dir;
    const QString data = QString::fromStdString(dir.path()) + "/data";
    DataHome home(data);
    Editor e;
    // No path is set in the prompts, so only the name offered matters here. The handcue folder
    // must exist by the time it is offered.
    e.window.SaveAs();
    QCOMPARE(e.prompts->suggested, data + L("/handcue/未命名.zxb"));
    QVERIFY(QFileInfo(data + "/handcue").isDir());

    const QString own = QString::fromStdString(dir.Write("a.zxb", WeekFile(Monday())));
    QVERIFY(e.window.OpenFile(own));
    e.window.SaveAs();
    QCOMPARE(e.prompts->suggested, own);

    if (geteuid() == 0) QSKIP("root may write into any folder");
    const QString locked = QString::fromStdString(dir.path()) + "/locked";
    QVERIFY(QDir().mkpath(locked));
    QVERIFY(QFile::copy(own, locked + "/样本.zxb"));
    // Read and execute only: the file inside can still be opened, but no new file can be written
    // beside it.
    QVERIFY(QFile(locked).setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(e.window.OpenFile(locked + "/样本.zxb"));
    e.window.SaveAs();
    // The rights are given back before the comparison, which returns on failure; a folder left
    // locked could not be emptied when TempDir is cleaned up.
    QFile(locked).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(e.prompts->suggested, data + L("/handcue/样本.zxb"));
  }

  // The free name offered beside a file: numbers taken (by a file or a
  // dangling link) are passed over; a name without a suffix keeps none.
  void freeNameBesideAFile_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("offered");
    QTest::newRow("none taken") << L("晴天.zxb") << QStringList{} << L("晴天 (2).zxb");
    QTest::newRow("(2) taken") << L("晴天.zxb") << QStringList{L("晴天 (2).zxb")}
                               << L("晴天 (3).zxb");
    QTest::newRow("dangling link")
        << L("晴天.zxb") << QStringList{L("link:晴天 (2).zxb")} << L("晴天 (3).zxb");
    QTest::newRow("no suffix") << L("作息") << QStringList{} << L("作息 (2)");
    // The number goes before the last dot, so only the final part counts as the suffix.
    QTest::newRow("two dots") << L("a.b.zxb") << QStringList{} << L("a.b (2).zxb");
  }
  void freeNameBesideAFile() {
    QFETCH(QString, file);
    QFETCH(QStringList, taken);
    QFETCH(QString, offered);
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    for (const QString& name : taken) {
      // The prefix marks a name to be made as a link, and mid(5) cuts off its five characters. The
      // target does not exist, so a check that follows links would wrongly call the name free.
      if (name.startsWith("link:"))
        QVERIFY(QFile::link(folder + "/nowhere", folder + '/' + name.mid(5)));
      else
        dir.Write(name.toStdString(), "x");
    }
    QCOMPARE(FreePathBeside(folder + '/' + file), folder + '/' + offered);
  }
};

// A full QApplication is built here, since the tests create real widgets.
QTEST_MAIN(CueplanTest)
#include "cueplan_test.moc"
