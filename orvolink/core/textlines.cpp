/*
 * Turns the bytes of a text file into numbered lines and back, checking the rules on the way in.
 * split() takes off the byte order mark, then walks from LF to LF and stops at the first line that
 * breaks a rule, so the caller gets either all lines or one error. join() ends each line with the
 * LF that split() demands.
 */
#include "textlines.h"

#include <QStringDecoder>

namespace TextLines {

OrvoError formatError(const QString &origin, int line, const QString &what)
{
    // Path and reason go in through one two-argument call, so a "%3" inside the path is not taken
    // for a place marker.
    return {OrvoError::InvalidFileFormat,
            QStringLiteral("Invalid file format: line %1 of '%2' %3").arg(line).arg(origin, what)};
}

bool hasByteOrderMark(QByteArrayView text)
{
    return text.startsWith("\xEF\xBB\xBF");
}

QByteArray join(const QStringList &lines, bool byteOrderMark)
{
    QByteArray text;
    if (byteOrderMark || (!lines.isEmpty() && lines.first().startsWith(QChar(0xFEFF))))
        text += "\xEF\xBB\xBF";
    for (const QString &line : lines)
        text += line.toUtf8() + '\n';
    return text;
}

Result<QList<Line>> split(const QByteArray &text, const QString &origin)
{
    QByteArrayView bytes(text);
    if (hasByteOrderMark(bytes))
        bytes = bytes.sliced(3);

    QList<Line> lines;
    int number = 0;
    qsizetype start = 0;
    while (start < bytes.size()) {
        ++number;
        const qsizetype end = bytes.indexOf('\n', start);
        QByteArrayView raw = bytes.sliced(start, (end < 0 ? bytes.size() : end) - start);
        // One CR belongs to the line end; a second one, as in "a", CR, CR, LF, stays in the line
        // and fails the control character check below.
        if (raw.endsWith('\r'))
            raw.chop(1);

        // Only the file's first bytes can be a byte order mark: U+FEFF at the
        // start of a later line is a character of that line.
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString line = utf8(raw);
        if (utf8.hasError())
            return formatError(origin, number, QStringLiteral("is not UTF-8 text"));
        for (const QChar c : line) {
            if (c.unicode() < 0x20 && c != u'\t')
                return formatError(origin, number, QStringLiteral("holds control characters"));
        }
        // Tested last, so broken UTF-8 or a control character in the unfinished line is reported
        // first.
        if (end < 0) {
            // Quoted, so that a person sees where the file stops.
            return formatError(origin, number,
                               QStringLiteral("(\"%1\") has no line end: the file is cut short")
                                   .arg(line.left(80)));
        }
        lines.append({line, number});
        start = end + 1;
    }
    return lines;
}

int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

} // namespace TextLines
