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
    QString text;   // without its line end
    int number = 0; // from 1; 0 for a line written since the file was read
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

// `text` in double quotes, with \" and \\ for a quote and a backslash and
// \n, \r and \t for a line feed, carriage return and tab. Any other
// character is given to `escape(i, c, lone)`, with its index and whether it
// is a surrogate without its partner (which UTF-8 cannot hold); the text it
// returns stands for the character, or the character itself when that is
// empty.
template <typename Escape>
QString quoted(const QString &text, Escape escape)
{
    QString out = QStringLiteral("\"");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += c;
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else {
            const bool lone = (c.isHighSurrogate() && !(i + 1 < text.size() && text.at(i + 1).isLowSurrogate()))
                              || (c.isLowSurrogate() && !(i > 0 && text.at(i - 1).isHighSurrogate()));
            const QString escaped = escape(i, c, lone);
            if (escaped.isEmpty())
                out += c;
            else
                out += escaped;
        }
    }
    out += u'"';
    return out;
}

} // namespace TextLines
