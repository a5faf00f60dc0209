#pragma once

#include "orvoerror.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The lines of a settings file that a person can read and edit: UTF-8 text
// (a leading byte order mark is skipped), lines ended by LF or CR LF, the
// last one too, so that a file cut short is told from a whole one, and no
// control characters but tabs.
namespace TextLines {

struct Line {
    QString text; // without its line end
    int number;   // from 1
};

// The lines of `text`, or an "Invalid file format" error that names the
// line of `origin` (a path) that breaks the rules.
Result<QList<Line>> split(const QByteArray &text, const QString &origin);

// Whether `text` starts with a byte order mark.
bool hasByteOrderMark(QByteArrayView text);

// The file of `lines`, each ended by LF, as split() reads it back: with a
// byte order mark when asked for, and whenever the first line starts with
// U+FEFF, which would otherwise be read as the mark.
QByteArray join(const QStringList &lines, bool byteOrderMark);

OrvoError formatError(const QString &origin, int line, const QString &what);

// The value of a hexadecimal digit (either case) in an escape, or -1.
int hexDigit(QChar c);

} // namespace TextLines
