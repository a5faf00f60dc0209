/*
 * Scales twips to pixels by a screen's vertical logical dpi, used for both axes, with 96 when
 * there is no screen.
 */
#include "twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace Twips {

qreal logicalDpi(const QWidget *widget)
{
    const QScreen *screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

int toPixels(int twips, qreal dpi)
{
    return int(std::lround(twips * dpi / perInch));
}

QRect toPixels(int left, int top, int width, int height, qreal dpi)
{
    const int x0 = toPixels(left, dpi);
    const int y0 = toPixels(top, dpi);
    // At 96 dpi, left 20 and width 20 give edges 1 and 3: 2 pixels wide, not 1.
    const int x1 = toPixels(left + width, dpi);
    const int y1 = toPixels(top + height, dpi);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

} // namespace Twips
