/*
 * Turns the raw bytes of a line into text and makes text fit to show in a message.
 */
#include "fileline.h"

#include <QStringDecoder>

namespace FileLine {

std::optional<QString> decode(const QByteArray &line, bool firstLine)
{
    QByteArrayView bytes(line);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    if (firstLine && bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // Stateless makes a sequence cut off at the end of the line an error.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

QString shown(const QString &text)
{
    constexpr qsizetype kMaxShown = 80;
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == kMaxShown) {
            result += QStringLiteral("...");
            break;
        }
        const QChar c = text.at(i);
        // The limit counts characters of the input: a tab uses one of the 80 although it is shown
        // as \x09.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

} // namespace FileLine
