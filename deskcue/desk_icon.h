// Icon 128, the program icon: a bell with sound waves, drawn here.
#pragma once

#include <QIcon>
#include <QPixmap>

// The icon at 16, 32 and 48 pixels (or any size asked for), drawn when a
// size is first needed.
QIcon DeskIcon();
// One size of it.
QPixmap DrawDeskIcon(int size);
