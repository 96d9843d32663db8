// The program icon of the handheld remote (icon 128).
#pragma once

#include <QIcon>
#include <QPixmap>

QPixmap DrawHandIcon(int size);
// 16, 32 and 48 pixels (or any size asked for), drawn when a size is first needed.
QIcon HandIcon();
