// A program's main dialog as plain Qt widgets: DescribeWindow writes every
// control of a shown dialog (its kind, place, font, text and entries) as
// text, one line each; RunTwin builds the same widgets from that text, shows
// them, lets them paint once and ends, as a program run with
// --quit-when-shown does. The start-up bench runs the twin beside the
// program: what the twin costs, any Qt program showing that window pays.
#pragma once

#include <QString>

class QWidget;

namespace bench {

QString DescribeWindow(const QWidget& window);

// The exit status: 0 when the window painted, 1 when not, 2 when `path`
// holds no description. With `screenshot`, the window is also saved there
// as a PNG, to hold beside the program's own --screenshot.
int RunTwin(int argc, char** argv, const QString& path, const QString& screenshot = {});

}  // namespace bench
