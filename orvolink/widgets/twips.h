#pragma once

#include <QRect>

class QWidget;

// Window and panel measures are given in twips: 1440 to the inch, so 15 to a
// pixel at 96 dots per inch. They become pixels at the screen's logical dpi,
// so that a layout keeps its proportions to the fonts, which scale the same
// way.
namespace Twips {

constexpr int perInch = 1440;

// The logical dots per inch of the screen that `widget` is on (of the primary
// screen before it is placed).
qreal logicalDpi(const QWidget *widget);

int toPixels(int twips, qreal dpi);

// A rectangle given as left, top, width, height in twips. Each edge is
// rounded on its own, so that elements that touch in twips touch in pixels.
QRect toPixels(int left, int top, int width, int height, qreal dpi);

} // namespace Twips
