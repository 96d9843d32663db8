#include "handcue/hand_relayout.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <utility>

#include "platform/ui/controls.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/resources.h"
#include "platform/ui/template_reader.h"

namespace {

constexpr uint16_t kButtonClass = 0x80, kStaticClass = 0x82, kListBoxClass = 0x83,
                   kComboBoxClass = 0x85;

// The header, the menu, class and caption fields, and the font when the
// template says one follows. The control count comes back.
bool StepOverHeader(TemplateReader& walk, uint16_t& count) {
  uint32_t style, exStyle;
  int x, y, cx, cy;
  if (!walk.Dword(style) || !walk.Dword(exStyle) || !walk.Word(count) || !walk.Short(x) ||
      !walk.Short(y) || !walk.Short(cx) || !walk.Short(cy))
    return false;
  std::optional<uint16_t> ordinal;
  std::u16string text;
  if (!walk.NameOrOrdinal(text, ordinal)) return false;  // menu
  if (!walk.NameOrOrdinal(text, ordinal)) return false;  // window class
  if (!walk.String(text)) return false;                  // caption
  if (style & ws::DsSetFont) {
    uint16_t points;
    if (!walk.Word(points) || !walk.String(text)) return false;
  }
  return true;
}

bool ReadFixedFields(TemplateReader& walk, TemplateItem& item) {
  uint16_t id;
  if (!walk.AlignDword() || !walk.Dword(item.style) || !walk.Dword(item.exStyle) ||
      !walk.Short(item.x) || !walk.Short(item.y) || !walk.Short(item.cx) || !walk.Short(item.cy) ||
      !walk.Word(id))
    return false;
  item.id = id;
  return true;
}

// The creation data: a byte count that includes its own word, 0 for the word alone.
bool StepOverCreationData(TemplateReader& walk) {
  uint16_t count;
  if (!walk.Word(count)) return false;
  if (count == 0) return true;
  if (count < 2) return false;
  return walk.Skip(count - 2u);
}

// Applies the batch of moves at once, with one repaint after.
class DeferredPositions {
 public:
  DeferredPositions(QWidget* window, size_t count) : m_window(window) { m_moves.reserve(count); }
  void Defer(CWnd& child, const QRect& rect) { m_moves.emplace_back(&child, rect); }
  void End() {
    const bool updates = m_window->updatesEnabled();
    m_window->setUpdatesEnabled(false);
    for (auto& [child, rect] : m_moves)
      if (child->IsWindow()) child->MoveWindow(rect, false);
    m_window->setUpdatesEnabled(updates);
    m_window->update();
  }

 private:
  QWidget* m_window;
  std::vector<std::pair<CWnd*, QRect>> m_moves;
};

}  // namespace

bool RelayoutFromTemplate(ResourceModule module, CDialog& dialog, int templateId) {
  // The same template the dialog was made from: turning the screen lays the
  // controls out as the template places them for that orientation.
  const std::vector<uint8_t>* bytes = module ? module(templateId) : nullptr;
  if (!bytes || !dialog.dialog()) return false;

  // Only the controls move: the header's menu, class, caption and font are
  // stepped over.
  TemplateReader walk(*bytes);
  uint16_t count = 0;
  if (!StepOverHeader(walk, count)) return false;

  // One batch, so the screen is repainted once, not after every control.
  DeferredPositions batch(dialog.dialog(), std::min<size_t>(count, bytes->size() / 24));

  // In template order, as the dialog made them; a control the dialog does
  // not have is stepped over, so the walk stays in step with the bytes.
  for (unsigned i = 0; i < count; ++i) {
    TemplateItem item;
    if (!ReadFixedFields(walk, item)) return false;
    CWnd* child = dialog.GetDlgItem(item.id);
    if (child) {
      const QRect rect = dialog.MapDialogRect(QRect(item.x, item.y, item.cx, item.cy));
      batch.Defer(*child, rect);
    }
    if (!walk.NameOrOrdinal(item.className, item.classOrdinal) ||
        !walk.NameOrOrdinal(item.text, item.textOrdinal))
      return false;
    if (child) RefreshControlFromTemplate(item, *child);
    if (!StepOverCreationData(walk)) return false;
  }

  batch.End();
  return true;
}

void RefreshControlFromTemplate(const TemplateItem& item, CWnd& child) {
  if (!item.classOrdinal || !child.IsWindow()) return;
  switch (*item.classOrdinal) {
    case kButtonClass:
    case kStaticClass: {
      if (!item.textOrdinal) {
        child.SetWindowText(QString::fromUtf16(item.text.data(), qsizetype(item.text.size())));
        return;
      }
      QWidget* w = child.widget();
      // The picture replaces the one the control held.
      if ((item.style & 0x3) == 0x3) {  // the icon value
        const QIcon icon = LoadIconResource(*item.textOrdinal);
        if (auto* label = qobject_cast<QLabel*>(w))
          label->setPixmap(icon.pixmap(32, 32));
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
          button->setIcon(icon);
      }
      if ((item.style & 0xE) == 0xE) {  // the bitmap value
        const QPixmap bitmap = LoadBitmapResource(*item.textOrdinal);
        if (auto* label = qobject_cast<QLabel*>(w))
          label->setPixmap(bitmap);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
          button->setIcon(QIcon(bitmap));
      }
      return;
    }
    case kListBoxClass:
      if (auto* list = dynamic_cast<CListBox*>(&child)) {
        const int selection = list->GetCurSel();
        if (selection != LB_ERR) list->SetCurSel(selection);
      }
      return;
    case kComboBoxClass:
      if (auto* combo = dynamic_cast<CComboBox*>(&child)) {
        // Selecting the entry again rewrites the combo's edit field: where
        // the user has typed something else there (a server address), the
        // typed text stands and nothing is selected again.
        const int selection = combo->GetCurSel();
        if (selection != CB_ERR && combo->GetWindowText() == combo->GetLBText(selection))
          combo->SetCurSel(selection);
      }
      return;
    default:
      return;
  }
}
