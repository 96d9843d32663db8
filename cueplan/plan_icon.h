// The timetable editor's icon: a weekly timetable sheet with a bell,
// drawn for the window and for the menu's icon theme.
#pragma once

#include <QIcon>
#include <QPixmap>

QPixmap DrawPlanIcon(int size);
// 16, 32 and 48 pixels (or any size asked for), drawn when a size is first needed.
QIcon PlanIcon();
