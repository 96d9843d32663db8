// Inside the dialog kit: the names a screen reader reads a dialog's
// controls by, taken from the template's labels (see dialog.h).
#pragma once

#include <QWidget>
#include <utility>
#include <vector>

#include "platform/ui/dialog_template.h"

namespace cuekit {

// Gives each control without a text of its own (edit, combo box, list,
// progress bar, list view, tab control) the name of its label, as a
// dialog's reader finds it: a text label left of it on the same row (the
// nearest), else the innermost group box around it. Positions are the
// template's (dialog units); a combo box's row is its field, not its list.
// `made` pairs each template item with its widget, in template order.
void NameControlsByTheirLabels(const std::vector<std::pair<const DialogItem*, QWidget*>>& made);

}  // namespace cuekit
