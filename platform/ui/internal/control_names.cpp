// Accessible names of a dialog's controls, from the labels beside them.
#include "platform/ui/internal/control_names.h"

#include <QLabel>
#include <string>

#include "platform/ui/internal/control_factory.h"

namespace cuekit {
namespace {

// What a screen reader calls a control that shows no text of its own: its
// label's text without the mnemonic's "&" and without a closing colon.
QString LabelName(const std::string& utf8) {
  QString text = QString::fromStdString(utf8);
  QString name;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;  // "&&" is one "&"
    name += text[i];
  }
  name = name.trimmed();
  while (name.endsWith(u':') || name.endsWith(u'：')) name.chop(1);
  return name.trimmed();
}

bool IsTextLabel(const DialogItem& item) {
  if (item.cls != ControlClass::Static || item.text.empty()) return false;
  const uint32_t type = item.style & 0x1F;
  return type <= 2 || type == ws::SsLeftNoWordWrap;  // left, centred, right, no-wrap text
}

bool IsGroupBox(const DialogItem& item) {
  return item.cls == ControlClass::Button && (item.style & 0xF) == ws::BsGroupBox;
}

}  // namespace

void NameControlsByTheirLabels(const std::vector<std::pair<const DialogItem*, QWidget*>>& made) {
  auto rowOf = [](const DialogItem& item) {
    const int height = item.cls == ControlClass::ComboBox ? kComboFieldHeight : item.cy;
    return std::pair{item.y, item.y + height};
  };
  for (const auto& [item, widget] : made) {
    const bool textless =
        item->cls == ControlClass::Edit || item->cls == ControlClass::ComboBox ||
        item->cls == ControlClass::ListBox || item->cls == ControlClass::Progress ||
        item->cls == ControlClass::ListView || item->cls == ControlClass::TabControl;
    if (!textless || !widget->accessibleName().isEmpty()) continue;
    const auto [top, bottom] = rowOf(*item);
    const DialogItem* label = nullptr;
    for (const auto& [other, unused] : made) {
      if (!IsTextLabel(*other)) continue;
      const bool sameRow = other->y < bottom && other->y + other->cy > top;
      const bool leftOf = other->x + other->cx <= item->x + 2 && other->x < item->x;
      if (sameRow && leftOf && (!label || other->x + other->cx > label->x + label->cx))
        label = other;
    }
    if (!label) {
      for (const auto& [other, unused] : made) {
        if (!IsGroupBox(*other) || other->text.empty()) continue;
        const bool around = other->x <= item->x && other->y <= item->y &&
                            other->x + other->cx >= item->x + item->cx &&
                            other->y + other->cy >= bottom;
        if (around && (!label || other->cx * other->cy < label->cx * label->cy)) label = other;
      }
    }
    if (!label) continue;
    widget->setAccessibleName(LabelName(label->text));
    // A label on the row is also the control's buddy: a screen reader that
    // reads a combo box by its value finds the label through it.
    if (label->cls == ControlClass::Static) {
      for (const auto& [other, otherWidget] : made) {
        if (other != label) continue;
        if (auto* text = qobject_cast<QLabel*>(otherWidget)) text->setBuddy(widget);
      }
    }
  }
}

}  // namespace cuekit
