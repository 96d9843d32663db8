// The program icon of the handheld remote (icon 128), drawn at start-up.
#pragma once

#include <QIcon>
#include <QPixmap>

QPixmap DrawHandIcon(int size);
QIcon HandIcon();  // 16, 32 and 48 pixels
