// Inside the dialog kit: the Qt widget of one control of a dialog template,
// as the control's class and style ask for it.
#pragma once

#include <QRect>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"

class QWidget;

namespace cuekit {

// The visible height of a combo box in dialog units; the template's height
// is the height of the box with its list dropped down.
inline constexpr int kComboFieldHeight = 13;

struct MadeControl {
  QWidget* widget = nullptr;   // nullptr for a class the kit does not make
  bool groupBox = false;       // a group box, which lies behind what it frames
  bool defaultButton = false;  // the template's default push button
};

// Makes the control of `item` on `parent`: the widget of its class and
// style, named "ctl<id>" and carrying its id and style, placed where the
// template puts it (dialog units of `units`; a combo box by its field, a
// picture static at its picture's size), disabled and hidden as its style
// says. Its notifications are not connected.
MadeControl MakeControl(const DialogItem& item, QWidget* parent, DialogBaseUnits units);

}  // namespace cuekit
