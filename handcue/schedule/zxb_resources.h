// The viewer's resources: dialog template 130 and the clock bitmap 131.
#pragma once

#include <QPixmap>

#include "platform/ui/dialog_template.h"

// Registers template 130 and bitmap 131 with the dialog kit (once; later
// calls do nothing). Needs the QApplication.
void RegisterZxbResources();

// The table template 130 is built from.
const DialogSpec& ZxbDialogSpec();

// A 16 x 16 clock face on white (white stands for transparent).
QPixmap DrawClockBitmap();
