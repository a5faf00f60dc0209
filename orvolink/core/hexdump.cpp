/*
 * Turns bytes into readable text. writeHexDump has appendLine add one row at a time to a buffer,
 * hands that buffer to the sink whenever it is full, and closes with the length; hexDump is the
 * same run with a sink that collects the pieces. escapedBytes stands apart and serves short pieces
 * within a message.
 */
#include "hexdump.h"

#include <QByteArray>

namespace {

constexpr qsizetype kBytesPerLine = 16;
constexpr qsizetype kFlushAt = 64 * 1024;
constexpr char kDigits[] = "0123456789abcdef";

// One line, built in place: "oooooooo  hh hh ... hh  hh ... hh  |text|\n".
void appendLine(QByteArray &out, quint64 offset, const uchar *bytes, qsizetype count)
{
    // The longest row fits with room to spare: 16 offset digits, 2 blanks, 49 for the hex part
    // with its gap, 2 before the text, 16 characters and 2 at the end make 87.
    char line[128];
    char *p = line;
    char digits[16];
    int n = 0;
    // Digits come out lowest first and are copied back in reverse below. The do loop gives offset
    // 0 its one digit, which the padding brings to eight.
    do {
        digits[n++] = kDigits[offset & 0xF];
        offset >>= 4;
    } while (offset != 0);
    for (int pad = n; pad < 8; ++pad)
        *p++ = '0';
    while (n > 0)
        *p++ = digits[--n];
    *p++ = ' ';
    *p++ = ' ';
    for (qsizetype i = 0; i < kBytesPerLine; ++i) {
        if (i == 8)
            *p++ = ' ';
        // A short last row gets blanks for its missing bytes, so that its text column still lines
        // up.
        if (i < count) {
            *p++ = kDigits[bytes[i] >> 4];
            *p++ = kDigits[bytes[i] & 0xF];
        } else {
            *p++ = ' ';
            *p++ = ' ';
        }
        *p++ = ' ';
    }
    *p++ = ' ';
    *p++ = '|';
    for (qsizetype i = 0; i < count; ++i)
        *p++ = (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? char(bytes[i]) : '.';
    *p++ = '|';
    *p++ = '\n';
    out.append(line, p - line);
}

} // namespace

bool writeHexDump(QByteArrayView bytes, const std::function<bool(QByteArrayView text)> &sink)
{
    QByteArray buffer;
    buffer.reserve(kFlushAt + 128);
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    for (qsizetype line = 0; line < bytes.size(); line += kBytesPerLine) {
        appendLine(buffer, quint64(line), data + line, std::min(kBytesPerLine, bytes.size() - line));
        if (buffer.size() >= kFlushAt) {
            if (!sink(buffer))
                return false;
            // Unlike clear(), resize(0) keeps the reserved memory for the next piece.
            buffer.resize(0);
        }
    }
    buffer.append(QByteArray::number(bytes.size()));
    buffer.append(" bytes\n");
    // The last piece holds the rows left over and the length. Empty input has no rows, so the sink
    // gets just "0 bytes".
    return sink(buffer);
}

QString hexDump(QByteArrayView bytes)
{
    QString text;
    writeHexDump(bytes, [&text](QByteArrayView piece) {
        text += QLatin1StringView(piece);
        return true;
    });
    return text;
}

QString escapedBytes(QByteArrayView bytes)
{
    QString text;
    for (const char c : bytes) {
        const uchar b = uchar(c);
        if (b >= 0x20 && b < 0x7F)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return text;
}
