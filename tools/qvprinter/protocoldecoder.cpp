#include "protocoldecoder.h"

#include "printercommandtable.h"
#include "switchcommands.h"

#include <QByteArray>
#include <QList>

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char GS = 0x1D;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char CR = 0x0D;

// A command of fixed bytes that begins with ESC: a printer command's code,
// or kSelfTest.
struct Sequence {
    QByteArray bytes;
    qint32 code;
};
constexpr qint32 kSelfTest = -1;

struct Tables {
    std::array<qint8, 256> single{};  // the code of a one-byte command, or -1
    QList<Sequence> escaped;
};

// Built once from the printer command table and the self-test command, so
// the decoder knows exactly the bytes that the control and the utility send.
const Tables &tables()
{
    static const Tables t = [] {
        Tables built;
        built.single.fill(-1);
        const QByteArray selfTest = SwitchCommands::selfTest();
        built.escaped.append({selfTest, kSelfTest});
        for (qint32 code = 0; code < PrinterCommandTable::commandCount; ++code) {
            const QByteArray bytes = *PrinterCommandTable::bytes(code);
            // OC_RESET has the self-test's bytes: the printer sees a self test.
            if (bytes == selfTest)
                continue;
            if (bytes.size() == 1) {
                Q_ASSERT(!ProtocolDecoder::isText(uchar(bytes[0])) && uchar(bytes[0]) != ESC);
                built.single[uchar(bytes[0])] = qint8(code);
            } else {
                // The switch frames (ESC GS) and ESC "a" are decoded apart.
                Q_ASSERT(uchar(bytes[0]) == ESC && uchar(bytes[1]) != GS && bytes[1] != 'a');
                built.escaped.append({bytes, code});
            }
        }
        return built;
    }();
    return t;
}

bool isUpperHexDigit(unsigned char b)
{
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F');
}

int hexValue(unsigned char b)
{
    return b <= '9' ? b - '0' : b - 'A' + 10;
}

QString byteText(unsigned char b)
{
    QString text = QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    if (b > 0x20 && b < 0x7F)
        text += QStringLiteral(" ('%1')").arg(QLatin1Char(char(b)));
    return text;
}

} // namespace

QString Malformation::describe() const
{
    switch (kind) {
    case NoCommand:
        return QStringLiteral("no command starts with these bytes");
    case CutShort:
        return QStringLiteral("the job ends inside this command");
    case BrokenCommand:
        break;
    }
    const char *place = "";
    switch (expected) {
    case CommandByte:
        place = "a printer command byte";
        break;
    case Hash:
        place = "'#'";
        break;
    case Operation:
        place = "the operation '+', '-' or 'W'";
        break;
    case SwitchDigit:
        place = "a switch number '0' to '4'";
        break;
    case MaskDigit:
        place = "an upper-case hexadecimal mask digit";
        break;
    case WriteZero:
        place = "the write command's '0'";
        break;
    case Lf:
        place = "LF (0a)";
        break;
    case Nul:
        place = "NUL (00)";
        break;
    }
    return QStringLiteral("%1 where %2 belongs").arg(byteText(byte), QLatin1String(place));
}

ProtocolDecoder::ProtocolDecoder(DecoderSink &sink)
    : m_sink(sink)
{
    tables();
}

bool ProtocolDecoder::isText(unsigned char byte)
{
    return byte >= 0x20 || byte == LF || byte == CR;
}

void ProtocolDecoder::feed(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        if (m_pendingLength == 0) {
            ground(data, size, i);
            continue;
        }
        Malformation why;
        if (extend(data[i], why)) {
            ++i;
            ++m_position;
        } else {
            // The byte stays: it may well start the next command.
            abandonPending(why);
        }
    }
}

void ProtocolDecoder::ground(const unsigned char *data, qsizetype size, qsizetype &i)
{
    const Tables &t = tables();
    const unsigned char b = data[i];
    if (isText(b)) {
        qsizetype end = i + 1;
        while (end < size && isText(data[end]))
            ++end;
        m_sink.text(m_position, QByteArrayView(data + i, end - i), m_last == Last::Text);
        m_last = Last::Text;
        m_position += end - i;
        i = end;
        return;
    }
    if (t.single[b] >= 0) {
        m_sink.printerCommand(m_position, t.single[b]);
        m_last = Last::Other;
        ++i;
        ++m_position;
        return;
    }
    if (b == ESC) {
        m_pending[0] = b;
        m_pendingLength = 1;
        m_pendingOffset = m_position;
        m_last = Last::Other;
        ++i;
        ++m_position;
        return;
    }
    qsizetype end = i + 1;
    while (end < size && !isText(data[end]) && t.single[data[end]] < 0 && data[end] != ESC)
        ++end;
    m_sink.unknown(m_position, QByteArrayView(data + i, end - i), Malformation{},
                   m_last == Last::Stray);
    m_last = Last::Stray;
    m_position += end - i;
    i = end;
}

bool ProtocolDecoder::extend(unsigned char b, Malformation &why)
{
    const int n = m_pendingLength;
    const auto broken = [&why, b](Malformation::Expected expected) {
        why = {Malformation::BrokenCommand, expected, b};
        return false;
    };
    const auto take = [this, b] {
        m_pending[size_t(m_pendingLength++)] = b;
        return true;
    };

    if (n == 1 && (b == GS || b == 'a'))
        return take();

    // ESC GS '#' op switch m m m m LF NUL
    if (n >= 2 && m_pending[1] == GS) {
        const unsigned char op = m_pending[3];
        if (n == 2)
            return b == '#' ? take() : broken(Malformation::Hash);
        if (n == 3)
            return (b == '+' || b == '-' || b == 'W') ? take() : broken(Malformation::Operation);
        if (n >= 4 && n <= 8 && op == 'W')
            return b == '0' ? take() : broken(Malformation::WriteZero);
        if (n == 4)
            return (b >= '0' && b <= '4') ? take() : broken(Malformation::SwitchDigit);
        if (n <= 8)
            return isUpperHexDigit(b) ? take() : broken(Malformation::MaskDigit);
        if (n == 9)
            return b == LF ? take() : broken(Malformation::Lf);
        if (b != 0)
            return broken(Malformation::Nul);
        take();
        completePending();
        return true;
    }

    // ESC "a" and any one byte.
    if (n >= 2 && m_pending[1] == 'a') {
        take();
        completePending();
        return true;
    }

    for (const Sequence &s : tables().escaped) {
        if (s.bytes.size() <= n || uchar(s.bytes[n]) != b
            || QByteArrayView(s.bytes).first(n) != QByteArrayView(m_pending.data(), n))
            continue;
        take();
        if (s.bytes.size() == n + 1)
            completePending();
        return true;
    }
    return broken(Malformation::CommandByte);
}

void ProtocolDecoder::completePending()
{
    const qint64 offset = m_pendingOffset;
    const int n = m_pendingLength;
    m_pendingLength = 0;
    m_last = Last::Other;

    if (m_pending[1] == GS) {
        if (m_pending[3] == 'W') {
            m_sink.writeSwitches(offset);
            return;
        }
        quint16 mask = 0;
        for (int k = 5; k <= 8; ++k)
            mask = quint16((mask << 4) | hexValue(m_pending[size_t(k)]));
        const auto op = m_pending[3] == '+' ? SettingsCatalogue::SwitchOp::Set
                                            : SettingsCatalogue::SwitchOp::Clear;
        m_sink.switchCommand(offset, op, m_pending[4] - '0', mask);
        return;
    }
    if (m_pending[1] == 'a') {
        m_sink.escA(offset, m_pending[2]);
        return;
    }
    const QByteArrayView done(m_pending.data(), n);
    for (const Sequence &s : tables().escaped) {
        if (QByteArrayView(s.bytes) != done)
            continue;
        if (s.code == kSelfTest)
            m_sink.selfTest(offset);
        else
            m_sink.printerCommand(offset, s.code);
        return;
    }
    Q_UNREACHABLE();
}

void ProtocolDecoder::abandonPending(const Malformation &why)
{
    const int n = m_pendingLength;
    m_pendingLength = 0;
    m_last = Last::Other;
    m_sink.unknown(m_pendingOffset, QByteArrayView(m_pending.data(), n), why, false);
}

void ProtocolDecoder::finish()
{
    if (m_pendingLength > 0)
        abandonPending(Malformation{Malformation::CutShort, Malformation::CommandByte, 0});
    m_position = 0;
    m_last = Last::Other;
}
