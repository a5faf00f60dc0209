/*
 * Splits a job's bytes into text, commands and unknown bytes and reports each to the sink with its
 * offset in the job. feed passes bytes to ground while no command is open and to extend while one
 * is; an open command ends in completePending or abandonPending. The open bytes, the tree node and
 * the kind of the last event outlive a call, so a job may be cut into pieces anywhere. finish must
 * follow the last piece: it reports a command left open and resets the offset for the next job.
 */
#include "protocoldecoder.h"

#include "printercommandtable.h"
#include "switchcommands.h"

#include <QByteArray>
#include <QList>

#include <algorithm>

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char GS = 0x1D;
constexpr unsigned char LF = 0x0A;

// The commands of fixed bytes that begin with ESC, as a tree walked one byte
// at a time: each node says, for every next byte, which node follows.
constexpr qint16 kNoNode = -1;
// Real codes start at 0, so both markers are negative, and they differ because the self test ends
// a command while a node without a code does not.
constexpr qint32 kNoCode = -2;
constexpr qint32 kSelfTest = -1;

struct Node {
    // Links are indexes into the list and not pointers, since the nodes move as the list grows.
    std::array<qint16, 256> next;
    qint32 code = kNoCode;  // a printer command's code, kSelfTest, or kNoCode
};

struct Tables {
    std::array<qint8, 256> single{};  // the code of a one-byte command, or -1
    QList<Node> escaped;              // node 0: after ESC
};

void addEscaped(Tables &t, const QByteArray &bytes, qint32 code)
{
    // The walk starts at byte 1, because node 0 already stands for ESC. Commands with the same
    // first bytes share those nodes and part where they differ.
    qint16 node = 0;
    for (qsizetype i = 1; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        if (t.escaped[node].next[b] == kNoNode) {
            // Appending may move every node: no reference into the list
            // may live across it.
            Node fresh;
            fresh.next.fill(kNoNode);
            t.escaped.append(fresh);
            t.escaped[node].next[b] = qint16(t.escaped.size() - 1);
        }
        node = t.escaped[node].next[b];
    }
    // extend ends a command at the first node with a code, so no command may be the beginning of a
    // longer one. Equal bytes added twice would leave only the later code.
    t.escaped[node].code = code;
}

// Built once from the printer command table and the self-test command, so
// the decoder knows exactly the bytes that the control and the utility send.
const Tables &tables()
{
    static const Tables t = [] {
        Tables built;
        // 0 is a valid code, so empty entries need -1.
        built.single.fill(-1);
        Node root;
        root.next.fill(kNoNode);
        built.escaped.append(root);
        const QByteArray selfTest = SwitchCommands::selfTest();
        addEscaped(built, selfTest, kSelfTest);
        for (qint32 code = 0; code < PrinterCommandTable::commandCount; ++code) {
            const QByteArray bytes = *PrinterCommandTable::bytes(code);
            // OC_RESET has the self-test's bytes: the printer sees a self test.
            if (bytes == selfTest)
                continue;
            if (bytes.size() == 1) {
                // ground tests for text before this table, so a one-byte command that counted as
                // text would never be found.
                Q_ASSERT(!ProtocolDecoder::isText(uchar(bytes[0])) && uchar(bytes[0]) != ESC);
                built.single[uchar(bytes[0])] = qint8(code);
            } else {
                // The switch frames (ESC GS) and ESC "a" are decoded apart.
                Q_ASSERT(uchar(bytes[0]) == ESC && uchar(bytes[1]) != GS && bytes[1] != 'a');
                addEscaped(built, bytes, code);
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

// Whether the 11 bytes at `frame` are a well-formed set, clear or write command.
bool wholeFrame(const unsigned char *frame)
{
    // The caller has checked ESC and GS and that 11 bytes are there. What passes here must match
    // what extend accepts byte by byte, or the result would depend on how the job was cut up.
    if (frame[2] != '#' || frame[9] != LF || frame[10] != 0)
        return false;
    // A write command names no switch or mask: bytes 4 to 8 are all '0'.
    if (frame[3] == 'W')
        return std::all_of(frame + 4, frame + 9, [](unsigned char c) { return c == '0'; });
    if (frame[3] != '+' && frame[3] != '-')
        return false;
    return frame[4] >= '0' && frame[4] <= '4' && std::all_of(frame + 5, frame + 9, isUpperHexDigit);
}

// Holds only for bytes that isUpperHexDigit accepts: '7' gives 7 and 'C' gives 12.
int hexValue(unsigned char b)
{
    return b <= '9' ? b - '0' : b - 'A' + 10;
}

QString byteText(unsigned char b)
{
    QString text = QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    // Visible ASCII is shown as well, so 0x41 reads "41 ('A')"; a space or control byte stays
    // hexadecimal only.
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
    // Only a broken command reaches this point; for the other kinds expected and byte carry no
    // meaning.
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
    // Builds the tables now, so that the first byte of a job does not wait for them.
    tables();
}

void ProtocolDecoder::feed(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    // A round that consumes no byte empties the pending command, so the next round takes the same
    // byte through ground and the loop always advances.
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
        // Text directly after text happens only when a run was split between two calls of feed;
        // the flag then tells the sink that the run goes on.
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
    // A frame that is split between calls or malformed fails this test and takes the path through
    // extend, which can also say what is wrong.
    if (b == ESC && size - i >= 11 && data[i + 1] == GS && wholeFrame(data + i)) {
        // The usual case in one step: a whole, well-formed switch command.
        m_pending[1] = GS;
        std::copy(data + i, data + i + 11, m_pending.begin());
        m_pendingLength = 11;
        m_pendingOffset = m_position;
        i += 11;
        m_position += 11;
        completePending();
        return;
    }
    if (b == ESC) {
        m_pending[0] = b;
        m_pendingLength = 1;
        m_node = 0;
        // Events carry the offset of the command's ESC, not of the byte that completes it.
        m_pendingOffset = m_position;
        m_last = Last::Other;
        ++i;
        ++m_position;
        return;
    }
    // Stray bytes are gathered into one event, up to the next byte that could be text, a one-byte
    // command or ESC.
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
    // The count includes ESC, so n is also the index that b would have in the command.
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
        // With n at 2 or 3 this is still a byte of some earlier command; op is used only from 4
        // on, when it has been taken.
        const unsigned char op = m_pending[3];
        if (n == 2)
            return b == '#' ? take() : broken(Malformation::Hash);
        if (n == 3)
            return (b == '+' || b == '-' || b == 'W') ? take() : broken(Malformation::Operation);
        // Comes before the switch and mask tests, which would let digits other than '0' through in
        // a write command.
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

    const Tables &t = tables();
    const qint16 next = t.escaped[m_node].next[b];
    if (next == kNoNode)
        return broken(Malformation::CommandByte);
    take();
    m_node = next;
    if (t.escaped[next].code != kNoCode)
        completePending();
    return true;
}

void ProtocolDecoder::completePending()
{
    const qint64 offset = m_pendingOffset;
    // Only the length is cleared: the bytes and m_node are still read below. Byte 1 tells the
    // families apart, as commands from the tree never have GS or 'a' there.
    m_pendingLength = 0;
    m_last = Last::Other;

    if (m_pending[1] == GS) {
        if (m_pending[3] == 'W') {
            m_sink.writeSwitches(offset);
            return;
        }
        // Four digits, highest first: "1A2B" grows through 1, 0x1A and 0x1A2 to 0x1A2B.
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
    const qint32 code = tables().escaped[m_node].code;
    if (code == kSelfTest)
        m_sink.selfTest(offset);
    else
        m_sink.printerCommand(offset, code);
}

// Reports the bytes taken so far, without the one that did not fit. After ESC GS '#' an 'x' makes
// three unknown bytes, and feed then looks at the 'x' afresh.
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
    // m_node needs no reset, because ground sets it at each ESC that opens a command.
    m_position = 0;
    m_last = Last::Other;
}
