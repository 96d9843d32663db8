/*
 * Names the days, converts between day numbers and tab positions, and asks the user's questions in
 * modal dialogs. Days count from Sunday as 0, while the tabs start with Monday. The window reaches
 * the dialogs through the PlanPrompts interface that MakeDialogPrompts returns, and a dialog
 * closed without a choice yields the answer that changes nothing.
 */
#include "cueplan/plan_prompts.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

QString DayName(int day) {
  static const char16_t* const kNames[7] = {u"周日", u"周一", u"周二", u"周三",
                                            u"周四", u"周五", u"周六"};
  // The remainder of a negative number is negative in C++, so 7 is added before the second
  // remainder: -1 becomes 6, 周六, and 7 becomes 0, 周日.
  return QString::fromUtf16(kNames[((day % 7) + 7) % 7]);
}

// Sunday, day 0, goes to the last tab, 6, and Monday, day 1, to tab 0. DayOfTab is the inverse for
// 0 to 6: tab 6 gives 7 % 7 = 0.
int TabOfDay(int day) { return day == 0 ? 6 : day - 1; }
int DayOfTab(int tab) { return (tab + 1) % 7; }

namespace {

const QString kCaption = QStringLiteral("作息表编辑");

class DialogPrompts : public PlanPrompts {
 public:
  void Error(QWidget* parent, const QString& text) override {
    QMessageBox::critical(parent, QStringLiteral("错误"), text);
  }
  void Warning(QWidget* parent, const QString& text) override {
    QMessageBox::warning(parent, kCaption, text);
  }
  bool Confirm(QWidget* parent, const QString& text) override {
    // No is the default button, so pressing Enter at once does not confirm.
    return QMessageBox::warning(parent, kCaption, text, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
  }
  Choice AskSave(QWidget* parent, const QString& text) override {
    auto answer = QMessageBox::question(
        parent, kCaption, text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
        QMessageBox::Save);
    // Whatever is neither Save nor Discard counts as Cancel, including closing the box.
    return answer == QMessageBox::Save      ? Choice::Save
           : answer == QMessageBox::Discard ? Choice::Discard
                                            : Choice::Cancel;
  }
  Replaced AskReplaced(QWidget* parent, const QString& text) override {
    QMessageBox box(QMessageBox::Warning, kCaption, text, QMessageBox::NoButton, parent);
    // Buttons with their own texts have no standard button value, so the pointers are kept to
    // compare with clickedButton() below.
    QPushButton* overwrite =
        box.addButton(QStringLiteral("覆盖(&O)"), QMessageBox::DestructiveRole);
    QPushButton* saveAs = box.addButton(QStringLiteral("另存为(&A)…"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(saveAs);
    // Escape and closing the window then count as Cancel rather than as one of the two ways to
    // save.
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == overwrite ? Replaced::Overwrite
           : box.clickedButton() == saveAs  ? Replaced::SaveAs
                                            : Replaced::Cancel;
  }
  QString OpenPath(QWidget* parent, const QString& caption, const QString& filter) override {
    // The dialog returns an empty string when the user cancels.
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
  }
  QString SavePath(QWidget* parent, const QString& caption, const QString& suggested,
                   const QString& filter) override {
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
  }
  QList<int> CopyTargets(QWidget* parent, int from) override {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("复制到其他日"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(
        QStringLiteral("用%1的作息项替换所选日的全部作息项：").arg(DayName(from)), &dialog));
    QList<QCheckBox*> boxes;
    for (int tab = 0; tab < 7; ++tab) {
      auto* box = new QCheckBox(DayName(DayOfTab(tab)), &dialog);
      // The boxes stand in tab order, so each carries its day number, and the result needs no
      // conversion back from its position.
      box->setProperty("day", DayOfTab(tab));
      // The source day stays visible but cannot be ticked, as copying it onto itself would have no
      // effect.
      box->setEnabled(DayOfTab(tab) != from);
      layout->addWidget(box);
      boxes << box;
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    QList<int> days;
    // Cancelling returns an empty list, the same as ticking nothing, and PlanDocument::CopyDay
    // does nothing for it.
    if (dialog.exec() != QDialog::Accepted) return days;
    for (auto* box : boxes)
      if (box->isChecked() && box->isEnabled()) days << box->property("day").toInt();
    return days;
  }
};

}  // namespace

std::unique_ptr<PlanPrompts> MakeDialogPrompts() { return std::make_unique<DialogPrompts>(); }
