// The viewer switching to a tab of 10,000 items (goal <= 20 ms and no slower
// than the baseline), against filling a bare Qt table with the same 10,000 x 7
// texts in the same run.
#include <QApplication>
#include <QDialog>
#include <QTabBar>
#include <QTableWidget>
#include <cstdio>
#include <cstdlib>

#include "bench/schedule/bench_util.h"
#include "handcue/schedule/zxb_dialog.h"
#include "handcue/schedule/zxb_resource.h"
#include "schedule/zxb_text.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int perDay = 10000, runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  char dir[] = "/tmp/zxb_bench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string path = std::string(dir) + "/big.zxb";
  if (!zxbbench::WriteUnsorted(path, perDay)) return 1;

  SetZxbWeekdayClock([] { return 1; });
  CZxbDialog dlg;
  if (!dlg.LoadSchedule(QString::fromStdString(path))) return 1;
  dlg.Create();
  dlg.dialog()->show();
  QApplication::processEvents();
  auto* tabs = qobject_cast<QTabBar*>(dlg.ControlWidget(IDC_ZXB_TABS));
  int tab = 0;
  double view = zxbbench::MedianMs(runs, [&] {
    tab = tab == 0 ? 1 : 0;
    tabs->setCurrentIndex(tab);  // the user's click: OnTabSelChange fills the list
    dlg.dialog()->repaint();
  });

  // Baseline: a bare table, filled with the same texts and painted.
  QTableWidget table(0, 7);
  table.resize(dlg.dialog()->size());
  table.show();
  const std::vector<ZxbItem>& items = *dlg.Schedule().GetDay(2);
  double bare = zxbbench::MedianMs(runs, [&] {
    table.setRowCount(0);
    table.setRowCount(static_cast<int>(items.size()));
    for (size_t r = 0; r < items.size(); ++r) {
      auto texts = ZxbColumnTexts(items[r]);
      for (int c = 0; c < 7; ++c)
        table.setItem(static_cast<int>(r), c,
                      new QTableWidgetItem(QString::fromStdU16String(texts[c])));
    }
    table.repaint();
  });
  std::remove(path.c_str());
  std::remove(dir);
  std::printf(
      "viewer, switch to a tab of %d items: %.1f ms (goal <= 20 ms); bare QTableWidget "
      "filled with the same texts: %.1f ms; ratio %.2f (goal <= 1)\n",
      perDay, view, bare, view / bare);
  return 0;
}
