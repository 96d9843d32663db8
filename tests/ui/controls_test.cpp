// Control wrappers: the index rules of combo and list boxes, progress, list
// view, tabs, and wrappers that outlive their widget.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QDialog>
#include <QProgressBar>
#include <QTableView>
#include <set>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"

namespace {

// Builds a real dialog holding the control types under test and drives them through their wrapper
// classes, looking at the Qt widget beneath where the wrapper cannot show the effect. Each test
// makes its own dialog and must call Create before it asks for a control. Most checks concern
// index rules: what an insert, a delete or a selection returns, what happens past the end, and
// which selection remains. The combo box, list box, list view and tabs differ in these rules, so
// one control's result does not carry over to another.
constexpr int kControlsTemplate = 9101;

// The dialog common to the tests. It registers its own template, so a test needs no resources from
// the programs.
class ControlsDlg : public CDialog {
 public:
  ControlsDlg() : CDialog(kControlsTemplate) {
    // The flag is static because each test constructs a dialog, while the template needs
    // registering once per process. The base class is given just the number, so doing this in the
    // constructor's body is early enough for Create.
    static bool registered = false;
    if (!registered) {
      registered = true;
      DialogSpec tmpl;
      tmpl.caption = "controls";
      tmpl.cx = 200;
      tmpl.cy = 200;
      // The first field is the id the tests pass to Wrap and ControlWidget. Sorted and unsorted
      // boxes stand side by side because their adds behave differently.
      tmpl.items = {
          {1, ControlClass::ComboBox, "", 0, 0, 80, 80, ws::CbsDropDown},
          {2, ControlClass::ComboBox, "", 0, 20, 80, 80, ws::CbsDropDownList},
          {3, ControlClass::ComboBox, "", 0, 40, 80, 80, ws::CbsDropDownList | ws::CbsSort},
          {4, ControlClass::ListBox, "", 0, 60, 80, 40, ws::LbsNotify},
          {5, ControlClass::ListBox, "", 0, 100, 80, 40, ws::LbsNotify | ws::LbsSort},
          {6, ControlClass::Progress, "", 100, 0, 80, 10, 0},
          {7, ControlClass::ListView, "", 100, 20, 90, 60, ws::LvsReport | ws::LvsSingleSel},
          {8, ControlClass::TabControl, "", 100, 90, 90, 12, 0},
          {9, ControlClass::Edit, "", 100, 110, 90, 12, ws::EsAutoHScroll},
          {10, ControlClass::Edit, "", 100, 130, 90, 40, ws::EsMultiline},
      };
      RegisterDialogTemplate(kControlsTemplate, BuildDialogTemplate(tmpl));
    }
  }
};

template <typename W>
W& Wrap(ControlsDlg& dlg, int id) {
  // The cast is unchecked: W must match the control class the template gives this id, and the
  // dialog must already be created.
  return *static_cast<W*>(dlg.GetDlgItem(id));
}

TEST(ComboBox, InsertingKeepsTheSelectionAndTheEditText) {
  ControlsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  CComboBox& list = Wrap<CComboBox>(dlg, 2);
  EXPECT_EQ(list.AddString(QStringLiteral("常用曲目1")), 0);
  // A QComboBox selects the first item put into an empty box by itself, so the wrapper has to undo
  // or prevent that.
  EXPECT_EQ(list.GetCurSel(), CB_ERR) << "adding selects nothing";
  EXPECT_EQ(list.AddString(QStringLiteral("常用曲目2")), 1);
  EXPECT_EQ(list.InsertString(0, QStringLiteral("上课铃")), 0);
  // Index -1 appends: with three entries present the new one gets 3. An index past the end, such
  // as 9 below, fails and adds nothing.
  EXPECT_EQ(list.InsertString(-1, QStringLiteral("末尾")), 3);
  EXPECT_EQ(list.InsertString(9, QStringLiteral("太远")), CB_ERR);
  EXPECT_EQ(list.GetCount(), 4);
  EXPECT_EQ(list.SetCurSel(1), 1);
  list.InsertString(0, QStringLiteral("前"));
  EXPECT_EQ(list.GetCurSel(), 2) << "the selection follows its entry";
  // Returns the number of entries left, 5 - 1 = 4, not an index.
  EXPECT_EQ(list.DeleteString(2), 4);
  EXPECT_EQ(list.GetCurSel(), CB_ERR) << "deleting the selected entry leaves none";
  // One past the last of the four remaining entries, 0 to 3.
  EXPECT_EQ(list.SetCurSel(4), CB_ERR);
  EXPECT_EQ(list.GetCurSel(), CB_ERR);
  EXPECT_EQ(list.GetLBText(0), QStringLiteral("前"));
  EXPECT_EQ(list.GetLBText(17), QString());

  CComboBox& edit = Wrap<CComboBox>(dlg, 1);
  auto* q = qobject_cast<QComboBox*>(dlg.ControlWidget(1));
  // Typed straight into the Qt widget, as a user would. The add that follows goes into an empty
  // box, where selecting the new item would overwrite this text.
  q->setEditText(QStringLiteral("typed"));
  edit.AddString(QStringLiteral("127.0.0.1"));
  EXPECT_EQ(edit.GetCurSel(), CB_ERR);
  EXPECT_EQ(q->currentText(), QStringLiteral("typed"));
  edit.ResetContent();
  EXPECT_EQ(edit.GetCount(), 0);
  EXPECT_EQ(q->currentText(), QString());
}

TEST(ComboBox, FindAndSelectLikeTheSystemsSearch) {
  ControlsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  CComboBox& c = Wrap<CComboBox>(dlg, 2);
  for (const char* s : {"Alpha", "beta", "ALPHABET", "Gamma"}) c.AddString(QString::fromUtf8(s));
  // The search ignores case and begins after the entry `after`, with -1 for the top. From 0, "alp"
  // passes beta and finds ALPHABET at 2; from 2 it passes Gamma and wraps round to Alpha at 0. The
  // starting entry is looked at last, which is how the exact search from 3 finds Gamma itself.
  // Unless exact, a matching beginning is enough, so empty text finds the first entry.
  struct Case {
    int after;
    const char* text;
    bool exact;
    int found;
  } cases[] = {
      {-1, "alp", false, 0},     {0, "alp", false, 2},
      {2, "alp", false, 0},  // wraps round
      {-1, "alphabet", true, 2}, {-1, "alph", true, CB_ERR},
      {-1, "", false, 0},        {-1, "delta", false, CB_ERR},
      {3, "GAMMA", true, 3},
  };
  for (const Case& k : cases) {
    QString text = QString::fromUtf8(k.text);
    int got = k.exact ? c.FindStringExact(k.after, text) : c.FindString(k.after, text);
    EXPECT_EQ(got, k.found) << k.after << " " << k.text;
  }
  c.SetCurSel(3);
  EXPECT_EQ(c.SelectString(-1, QStringLiteral("zeta")), CB_ERR);
  EXPECT_EQ(c.GetCurSel(), 3) << "a failed search keeps the selection";
  // Matches the beginning of "beta" without regard to case, and selects it.
  EXPECT_EQ(c.SelectString(-1, QStringLiteral("BE")), 1);
  EXPECT_EQ(c.GetCurSel(), 1);

  CComboBox& sorted = Wrap<CComboBox>(dlg, 3);
  // Added out of order and in mixed case: a plain byte comparison would put "Bravo" ahead of
  // "alpha".
  for (const char* s : {"delta", "Bravo", "alpha", "charlie"})
    sorted.AddString(QString::fromUtf8(s));
  QStringList order;
  for (int i = 0; i < sorted.GetCount(); ++i) order << sorted.GetLBText(i);
  EXPECT_EQ(order, (QStringList{"alpha", "Bravo", "charlie", "delta"}));
}

TEST(ListBox, NewestLineOnTopAndSortedAdds) {
  ControlsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  CListBox& status = Wrap<CListBox>(dlg, 4);
  for (const char* s : {"远程连接成功!", "作息表切换成功[雨天]!", "错误:还未连接服务端!"})
    EXPECT_EQ(status.InsertString(0, QString::fromUtf8(s)), 0);
  EXPECT_EQ(status.GetCount(), 3);
  EXPECT_EQ(status.GetText(0), QStringLiteral("错误:还未连接服务端!"));
  EXPECT_EQ(status.GetText(2), QStringLiteral("远程连接成功!"));
  EXPECT_EQ(status.GetCurSel(), LB_ERR);
  EXPECT_EQ(status.SetCurSel(2), 2);
  EXPECT_EQ(status.SetCurSel(3), LB_ERR);
  // The failed SetCurSel(3) has also cleared the selection of entry 2. The tab control differs:
  // there a failed call keeps the current tab.
  EXPECT_EQ(status.GetCurSel(), LB_ERR);
  // As with the combo box, the return value is the number of entries left.
  EXPECT_EQ(status.DeleteString(0), 2);
  EXPECT_EQ(status.DeleteString(5), LB_ERR);
  EXPECT_EQ(status.GetTopIndex(), 0);
  status.ResetContent();
  EXPECT_EQ(status.GetCount(), 0);

  // A sorted list box sorts what is added, not what is inserted at an index.
  CListBox& sorted = Wrap<CListBox>(dlg, 5);
  sorted.AddString(QStringLiteral("b"));
  sorted.AddString(QStringLiteral("A"));
  sorted.AddString(QStringLiteral("c"));
  sorted.InsertString(0, QStringLiteral("z"));
  QStringList order;
  for (int i = 0; i < sorted.GetCount(); ++i) order << sorted.GetText(i);
  EXPECT_EQ(order, (QStringList{"z", "A", "b", "c"}));

  // Adding several at once: in order at the end, or each in its place when sorted.
  EXPECT_EQ(status.AddStrings({}), LB_ERR);
  status.AddString(QStringLiteral("一"));
  EXPECT_EQ(status.AddStrings({QStringLiteral("二"), QStringLiteral("三")}), 2);
  EXPECT_EQ(status.GetText(1), QStringLiteral("二"));
  EXPECT_EQ(status.GetText(2), QStringLiteral("三"));
  EXPECT_EQ(status.GetCurSel(), LB_ERR);
  // The list is z, A, b, c and thus no longer sorted. "B" goes ahead of z, the first entry that
  // sorts after it, and "a" then goes ahead of B; the part behind them is not put in order.
  sorted.AddStrings({QStringLiteral("B"), QStringLiteral("a")});
  order.clear();
  for (int i = 0; i < sorted.GetCount(); ++i) order << sorted.GetText(i);
  EXPECT_EQ(order, (QStringList{"a", "B", "z", "A", "b", "c"}));  // as AddString one by one
}

TEST(ListBox, TenThousandEntries) {
  ControlsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  CListBox& songs = Wrap<CListBox>(dlg, 4);
  // The second round fills the list again after a reset, so a reset that kept the old entries
  // would give 20000.
  for (int round = 0; round < 2; ++round) {
    songs.ResetContent();
    for (int i = 0; i < 10000; ++i) songs.AddString(QStringLiteral("歌曲%1.mp3").arg(i));
  }
  EXPECT_EQ(songs.GetCount(), 10000);
  EXPECT_EQ(songs.GetText(9999), QStringLiteral("歌曲9999.mp3"));
}

// A list whose entries the program keeps: asked for the entries it shows or
// gives, not for the others; a single insert or delete afterwards keeps every
// text; ResetContent lets go of the source.
TEST(ListBox, EntriesFromTheProgram) {
  ControlsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  // The dialog and the list are shown first, so that the list has a visible area when it is drawn
  // below.
  dlg.dialog()->show();
  dlg.ControlWidget(4)->show();
  CListBox& songs = Wrap<CListBox>(dlg, 4);
  std::set<int> asked;
  // The source refers to `asked`, which is destroyed before dlg. The later SetItemSource calls
  // replace it while both still exist.
  songs.SetItemSource(100000, [&asked](int i) {
    asked.insert(i);
    return QStringLiteral("歌曲%1").arg(i);
  });
  EXPECT_EQ(songs.GetCount(), 100000);
  EXPECT_EQ(songs.GetText(99999), QStringLiteral("歌曲99999"));
  EXPECT_EQ(songs.GetText(100000), QString());
  EXPECT_EQ(songs.SetCurSel(5000), 5000);
  EXPECT_EQ(songs.GetCurSel(), 5000);
  dlg.ControlWidget(4)->grab();  // drawn as the screen would show it
  EXPECT_LT(asked.size(), 1000u) << "only the entries on screen are asked for";
  EXPECT_TRUE(asked.count(5000)) << "the selected entry is scrolled into view";

  songs.SetItemSource(3, [](int i) { return QStringLiteral("第%1首").arg(i + 1); });
  EXPECT_EQ(songs.GetCount(), 3);
  EXPECT_EQ(songs.GetCurSel(), LB_ERR) << "new entries, no selection";
  EXPECT_EQ(songs.InsertString(0, QStringLiteral("国歌")), 0);
  // After the insert the entries are 国歌, 第1首, 第2首 and 第3首, so index 2 removes 第2首 and three are
  // left.
  EXPECT_EQ(songs.DeleteString(2), 3);
  QStringList texts;
  for (int i = 0; i < songs.GetCount(); ++i) texts << songs.GetText(i);
  EXPECT_EQ(texts, (QStringList{"国歌", "第1首", "第3首"}));
  songs.SetItemSource(2, [](int) { return QStringLiteral("x"); });
  // The source must go together with its entries: the next add has to get index 0 and show its own
  // text, not "x".
  songs.ResetContent();
  EXPECT_EQ(songs.GetCount(), 0);
  EXPECT_EQ(songs.AddString(QStringLiteral("一")), 0);
  EXPECT_EQ(songs.GetText(0), QStringLiteral("一"));
}

// The same for a list view in report form (a virtual list): rows show image 0.
TEST(ListCtrl, RowsFromTheProgram) {
  ControlsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  dlg.dialog()->show();
  dlg.ControlWidget(7)->show();
  CListCtrl& lv = Wrap<CListCtrl>(dlg, 7);
  for (int c = 0; c < 3; ++c) lv.InsertColumn(c, QStringLiteral("列%1").arg(c), LVCFMT_LEFT, 40);
  CImageList images;
  ASSERT_TRUE(images.Create(16, 16));
  QPixmap clock(16, 16);
  clock.fill(Qt::red);
  images.Add(clock);
  lv.SetImageList(&images, LVSIL_SMALL);
  std::set<int> asked;
  // As with the list box, this source holds a reference to a local that ends before the dialog,
  // and is replaced further down.
  lv.SetItemSource(200000, [&asked](int row, int col) {
    asked.insert(row);
    return QStringLiteral("%1.%2").arg(row).arg(col);
  });
  EXPECT_EQ(lv.GetItemCount(), 200000);
  EXPECT_EQ(lv.GetItemText(199999, 2), QStringLiteral("199999.2"));
  EXPECT_EQ(lv.GetItemText(200000, 0), QString());
  EXPECT_EQ(lv.GetItemText(0, 3), QString());
  dlg.ControlWidget(7)->grab();  // drawn as the screen would show it
  EXPECT_LT(asked.size(), 1000u) << "only the rows on screen are asked for";
  EXPECT_TRUE(asked.count(0)) << "the first rows are drawn";
  auto* table = qobject_cast<QTableView*>(dlg.ControlWidget(7));
  // Read from the model, which the table draws from; the source supplies texts only, so the icon
  // must come from the image list.
  EXPECT_FALSE(table->model()->index(7, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_EQ(lv.GetColumnWidth(1), 40) << "new rows keep the columns' widths";

  lv.SetItemSource(2, [](int row, int col) { return QStringLiteral("%1%2").arg(row).arg(col); });
  // The rows start as 00 01 02 and 10 11 12. The change hits row 1, column 2, and the insert at 0
  // then moves both rows down, so "01" is found in row 1 and the changed cell in row 2.
  EXPECT_TRUE(lv.SetItemText(1, 2, QStringLiteral("改")));
  EXPECT_EQ(lv.InsertItem(0, QStringLiteral("新")), 0);
  EXPECT_EQ(lv.GetItemCount(), 3);
  EXPECT_EQ(lv.GetItemText(0, 0), QStringLiteral("新"));
  EXPECT_EQ(lv.GetItemText(1, 1), QStringLiteral("01"));
  EXPECT_EQ(lv.GetItemText(2, 2), QStringLiteral("改"));
  EXPECT_TRUE(lv.DeleteAllItems());
  EXPECT_EQ(lv.GetItemCount(), 0);
  EXPECT_EQ(table->model()->columnCount(), 3);
}

TEST(ProgressCtrl, PositionsAreClampedAndReturnTheOldOne) {
  ControlsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  CProgressCtrl& p = Wrap<CProgressCtrl>(dlg, 6);
  EXPECT_EQ(p.GetPos(), 0);
  EXPECT_EQ(p.SetPos(30), 0);
  // The starting range ends at 100, so 250 is cut to 100, while the return value is the position
  // before the call, 30.
  EXPECT_EQ(p.SetPos(250), 30);
  EXPECT_EQ(p.GetPos(), 100);
  // Narrowing the range pulls the position along, from 100 to 10.
  p.SetRange(0, 10);
  EXPECT_EQ(p.GetPos(), 10);
  EXPECT_EQ(p.SetPos(-5), 10);
  EXPECT_EQ(p.GetPos(), 0);
  // An empty range is an empty bar, not a busy indicator.
  p.SetRange(0, 0);
  auto* bar = qobject_cast<QProgressBar*>(dlg.ControlWidget(6));
  // QProgressBar shows a busy indicator when its minimum and maximum are both 0, so the widget
  // must keep a range of its own even though the wrapper's is empty.
  EXPECT_LT(bar->minimum(), bar->maximum());
  p.SetPos(5);
  EXPECT_EQ(p.GetPos(), 0);
}

TEST(ListCtrl, ColumnsRowsAndTheSmallImages) {
  ControlsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  CListCtrl& lv = Wrap<CListCtrl>(dlg, 7);
  const char* headings[] = {"时间", "作息项标题", "曲目名"};
  const int widths[] = {70, 80, 120};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lv.InsertColumn(i, QString::fromUtf8(headings[i])), i);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(lv.SetColumnWidth(i, widths[i]));
  EXPECT_EQ(lv.GetColumnWidth(2), 120);
  EXPECT_FALSE(lv.SetColumnWidth(3, 10));
  EXPECT_EQ(lv.InsertColumn(9, QStringLiteral("参数")), 3) << "past the end appends";

  CImageList images;
  ASSERT_TRUE(images.Create(16, 16));
  // Twice the image width of 16, hence two images; Add returns the index of the first.
  QPixmap strip(32, 16);
  strip.fill(Qt::white);
  EXPECT_EQ(images.Add(strip, Qt::white), 0);
  EXPECT_EQ(images.GetImageCount(), 2) << "a strip is split into images";
  lv.SetImageList(&images, LVSIL_SMALL);
  lv.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  EXPECT_EQ(lv.GetExtendedStyle(), LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);

  EXPECT_EQ(lv.InsertItem(0, QStringLiteral("08:00:00")), 0);
  // Past the end, so the row is appended and gets index 1. The next insert at 0 moves 08:00:00 to
  // row 1 and 09:00:00 to row 2.
  EXPECT_EQ(lv.InsertItem(5, QStringLiteral("09:00:00")), 1);
  EXPECT_EQ(lv.InsertItem(0, QStringLiteral("07:00:00"), 1), 0);
  EXPECT_TRUE(lv.SetItemText(1, 2, QStringLiteral("国歌")));
  EXPECT_FALSE(lv.SetItemText(3, 0, QStringLiteral("x")));
  // There are four columns by now, 0 to 3, so column 4 is refused, just as row 3 is above. Reading
  // outside the table gives an empty string.
  EXPECT_FALSE(lv.SetItemText(0, 4, QStringLiteral("x")));
  EXPECT_EQ(lv.GetItemCount(), 3);
  EXPECT_EQ(lv.GetItemText(0, 0), QStringLiteral("07:00:00"));
  EXPECT_EQ(lv.GetItemText(1, 2), QStringLiteral("国歌"));
  EXPECT_EQ(lv.GetItemText(1, 1), QString());
  EXPECT_EQ(lv.GetItemText(7, 1), QString());
  auto* table = qobject_cast<QTableView*>(dlg.ControlWidget(7));
  ASSERT_TRUE(table);
  auto icon = [table](int row) {
    return table->model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
  };
  EXPECT_FALSE(icon(1).isNull()) << "text-only rows show image 0";
  EXPECT_TRUE(lv.EnsureVisible(2));
  // Scrolling a row into view must not select it.
  EXPECT_EQ(lv.GetSelectedItem(), -1);
  EXPECT_TRUE(lv.DeleteAllItems());
  EXPECT_EQ(lv.GetItemCount(), 0);
  EXPECT_EQ(table->model()->columnCount(), 4) << "deleting the rows keeps the columns";
}

TEST(TabCtrl, TabsAndFixedItemSize) {
  ControlsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  CTabCtrl& tabs = Wrap<CTabCtrl>(dlg, 8);
  EXPECT_EQ(tabs.GetCurSel(), -1);
  const char* days[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(tabs.InsertItem(i, QString::fromUtf8(days[i])), i);
  EXPECT_EQ(tabs.GetItemCount(), 7);
  // The first tab inserted becomes the current one, unlike entries added to a combo or list box.
  EXPECT_EQ(tabs.GetCurSel(), 0);
  // Returns the tab that was current before, here 0. An index past the end returns -1 and leaves
  // tab 6 current.
  EXPECT_EQ(tabs.SetCurSel(6), 0);
  EXPECT_EQ(tabs.GetCurSel(), 6);
  EXPECT_EQ(tabs.SetCurSel(7), -1);
  EXPECT_EQ(tabs.GetCurSel(), 6);
  tabs.SetItemSize(QSize(30, 0));
  auto* bar = qobject_cast<QTabBar*>(dlg.ControlWidget(8));
  // A fixed width has to hold whatever the tab's text would need by itself.
  EXPECT_EQ(bar->tabRect(3).width(), 30);
  EXPECT_TRUE(tabs.DeleteAllItems());
  EXPECT_EQ(tabs.GetItemCount(), 0);
}

TEST(Edit, LimitSelectionAndReplace) {
  ControlsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  CEdit& line = Wrap<CEdit>(dlg, 9);
  line.SetWindowText(QStringLiteral("abcdef"));
  // The end is exclusive: 1 to 3 covers "bc", and replacing that gives aXYdef.
  line.SetSel(1, 3);
  line.ReplaceSel(QStringLiteral("XY"));
  EXPECT_EQ(line.GetWindowText(), QStringLiteral("aXYdef"));
  line.SetLimitText(4);
  // The limit applies to text set by the program too, so six characters are cut to four.
  line.SetWindowText(QStringLiteral("123456"));
  EXPECT_EQ(line.GetWindowText(), QStringLiteral("1234"));

  CEdit& multi = Wrap<CEdit>(dlg, 10);
  multi.SetLimitText(5);
  multi.SetWindowText(QString());
  // The limit counts characters, not bytes: five of the seven are kept.
  multi.ReplaceSel(QStringLiteral("一二三四五六七"));
  EXPECT_EQ(multi.GetWindowText(), QStringLiteral("一二三四五"));
  // An end of -1 selects the whole text, so the replacement has the full limit of five available.
  // Line breaks read back as \r\n, the form they were given in.
  multi.SetSel(0, -1);
  multi.ReplaceSel(QStringLiteral("甲\r\n乙"));
  EXPECT_EQ(multi.GetWindowText(), QStringLiteral("甲\r\n乙"));
}

TEST(Wrapper, LetsGoOfADestroyedControl) {
  // Declared outside the inner block so that it outlives the dialog and the control it is attached
  // to.
  CComboBox kept;
  {
    ControlsDlg dlg;
    ASSERT_TRUE(dlg.Create());
    kept.Attach(dlg.ControlWidget(2));
    EXPECT_TRUE(kept.IsWindow());
  }
  EXPECT_FALSE(kept.IsWindow());
  // With its control gone, the wrapper answers with failure or empty values instead of reaching
  // for the deleted widget.
  EXPECT_EQ(kept.AddString(QStringLiteral("x")), CB_ERR);
  EXPECT_EQ(kept.GetCount(), 0);
  EXPECT_EQ(kept.GetWindowText(), QString());
}

}  // namespace
