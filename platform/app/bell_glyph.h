// The small gold bell that the handheld's and the timetable editor's icons
// carry, drawn on their 48 x 48 grid with the top of its dome at `top`.
#pragma once

#include <QPointF>

class QPainter;

void DrawSmallBell(QPainter& p, QPointF top);
