/*
 * Converts identifiers between text, fields and stored bytes. Text writes the fields with their
 * highest digits first, while toBytes() stores them lowest byte first, so the two orders must not
 * be mixed; the last eight bytes keep their order in both.
 */
#include "guid.h"

#include <QtEndian>

std::optional<Guid> Guid::parse(QStringView text)
{
    if (text.startsWith(u'{') && text.endsWith(u'}'))
        text = text.mid(1, text.size() - 2);
    // 8-4-4-4-12 hexadecimal digits.
    if (text.size() != 36 || text[8] != u'-' || text[13] != u'-' || text[18] != u'-' || text[23] != u'-')
        return std::nullopt;
    QByteArray hex;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            continue;
        // Checked by hand because fromHex() skips characters that are not hexadecimal digits,
        // which would leave too few bytes for the reads below.
        const char16_t c = text[i].unicode();
        const bool digit = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!digit)
            return std::nullopt;
        hex.append(char(c));
    }
    // The 32 digits become 16 bytes: "00000001" gives 00 00 00 01, read big-endian as 1.
    const QByteArray b = QByteArray::fromHex(hex);
    Guid g;
    g.data1 = qFromBigEndian<uint32_t>(b.constData());
    g.data2 = qFromBigEndian<uint16_t>(b.constData() + 4);
    g.data3 = qFromBigEndian<uint16_t>(b.constData() + 6);
    for (int i = 0; i < 8; ++i)
        g.data4[size_t(i)] = uint8_t(b[8 + i]);
    return g;
}

QString Guid::toString() const
{
    QString tail;
    // The hyphen after two bytes splits the tail, as in "C000-000000000046".
    for (size_t i = 0; i < data4.size(); ++i) {
        if (i == 2)
            tail += u'-';
        tail += QStringLiteral("%1").arg(data4[i], 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("{%1-%2-%3-%4}")
        .arg(data1, 8, 16, QLatin1Char('0'))
        .arg(data2, 4, 16, QLatin1Char('0'))
        .arg(data3, 4, 16, QLatin1Char('0'))
        .arg(tail)
        .toUpper();
}

QByteArray Guid::toBytes() const
{
    QByteArray out(16, '\0');
    // A data1 of 1 is stored as 01 00 00 00 on any machine.
    qToLittleEndian(data1, out.data());
    qToLittleEndian(data2, out.data() + 4);
    qToLittleEndian(data3, out.data() + 6);
    for (size_t i = 0; i < data4.size(); ++i)
        out[qsizetype(8 + i)] = char(data4[i]);
    return out;
}
