/*
 * Builds font requests as ordered family lists, so that the first family the system has is taken,
 * and tells which family a request ended up with.
 */
#include "uifonts.h"

#include <QFontInfo>

namespace UiFonts {
namespace {

QFont withFamilies(const QStringList &families, qreal points, bool bold)
{
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace

QStringList arialFamilies()
{
    return {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")};
}

QFont arial(qreal points, bool bold)
{
    return withFamilies(arialFamilies(), points, bold);
}

QFont dialog(qreal points, bool bold)
{
    return withFamilies(QStringList{QStringLiteral("MS Sans Serif")} + arialFamilies(), points, bold);
}

QString resolvedFamily(const QFont &font)
{
    // QFont::family() would return the name asked for; QFontInfo returns the matched one.
    return QFontInfo(font).family();
}

} // namespace UiFonts
