#include "hexdump.h"

QString hexDump(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size() * 5 + 64);
    for (qsizetype line = 0; line < bytes.size(); line += 16) {
        QString hex, ascii;
        for (qsizetype i = line; i < line + 16; ++i) {
            if (i == line + 8)
                hex += QLatin1Char(' ');
            if (i < bytes.size()) {
                const uchar b = uchar(bytes.at(i));
                hex += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0'));
                ascii += (b >= 0x20 && b < 0x7F) ? QLatin1Char(char(b)) : QLatin1Char('.');
            } else {
                hex += QStringLiteral("   ");
            }
        }
        out += QStringLiteral("%1  %2 |%3|\n").arg(line, 8, 16, QLatin1Char('0')).arg(hex, ascii);
    }
    out += QStringLiteral("%1 bytes\n").arg(bytes.size());
    return out;
}
