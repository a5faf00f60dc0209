#pragma once

#include <QFont>
#include <QStringList>

// The fonts that the window and the panel are measured for. Arial where the
// system has it, else Liberation Sans, which has Arial's metrics, so that the
// texts fit the fixed layout the same way everywhere.
namespace UiFonts {

// "Arial", then "Liberation Sans".
QStringList arialFamilies();

// The Arial stand-in at `points` (fractions kept: 9.75, 13.5).
QFont arial(qreal points, bool bold = false);

// The classic dialog font the panel's layout is measured for ("MS Sans
// Serif" where present, else the Arial stand-in), at `points`.
QFont dialog(qreal points, bool bold = false);

// The family that a font request really gets on this system.
QString resolvedFamily(const QFont &font);

} // namespace UiFonts
