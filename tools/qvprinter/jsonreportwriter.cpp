/*
 * Builds the parts of a job's JSON report as its events arrive. Events and unknown bytes go into
 * two buffers, m_events and m_unknown, because they are separate arrays in the report; head(),
 * middle() and tail() make the text around them. Runs of text or unknown bytes leave their string
 * open between calls, so begin() must come before a job and closeRuns() before the buffers are
 * used.
 */
#include "jsonreportwriter.h"

#include "printercommandtable.h"

#include <QIODevice>

#include <array>
#include <charconv>

namespace {

// The longest qint64 takes 20 characters with its sign. to_chars() writes no terminator, so the
// length comes from its end pointer.
void appendNumber(QByteArray &to, qint64 value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    to.append(digits, result.ptr - digits);
}

// Each byte's form inside a JSON string: itself, or an escape.
struct Escape {
    // Not terminated: only the first `length` characters count.
    char text[6];
    qint8 length;
};

const std::array<Escape, 256> &escapes()
{
    static const std::array<Escape, 256> table = [] {
        static const char hex[] = "0123456789abcdef";
        std::array<Escape, 256> t{};
        for (int b = 0; b < 256; ++b) {
            Escape &e = t[size_t(b)];
            if (b == '"' || b == '\\') {
                e = {{'\\', char(b)}, 2};
            } else if (b == '\n') {
                e = {{'\\', 'n'}, 2};
            } else if (b == '\r') {
                e = {{'\\', 'r'}, 2};
            } else if (b < 0x20 || b >= 0x7F) {
                e = {{'\\', 'u', '0', '0', hex[b >> 4], hex[b & 15]}, 6};
            } else {
                e = {{char(b)}, 1};
            }
        }
        return t;
    }();
    return table;
}

// The names are converted once, on first use. The code is used as an index unchecked, so it must
// lie from 0 to commandCount - 1.
const QByteArray &commandName(qint32 code)
{
    static const std::array<QByteArray, PrinterCommandTable::commandCount> names = [] {
        std::array<QByteArray, PrinterCommandTable::commandCount> n;
        for (qint32 c = 0; c < PrinterCommandTable::commandCount; ++c)
            n[size_t(c)] = PrinterCommandTable::name(c).toLatin1();
        return n;
    }();
    return names[size_t(code)];
}

QByteArray quoted(const QString &text)
{
    QByteArray out("\"");
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto b = uchar(c);
        if (b == '"' || b == '\\')
            out += '\\';
        if (b < 0x20)
            out += QByteArrayLiteral("\\u00") + QByteArray::number(b, 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out + '"';
}

QByteArray wordList(const SwitchBank::Words &words)
{
    QByteArray out("[");
    for (size_t s = 0; s < words.size(); ++s)
        out += (s ? ", \"" : "\"") + SwitchBank::wordText(words[s]).toLatin1() + '"';
    return out + ']';
}

} // namespace

void JsonReportWriter::appendEscaped(QByteArray &to, QByteArrayView bytes)
{
    const std::array<Escape, 256> &table = escapes();
    const qsizetype start = to.size();
    // Room for the worst case, six characters a byte, is made first, so the pointer stays valid
    // throughout the loop; the rest is cut off at the end. A letter, a quote and a 07 reserve 18
    // characters and use 1 + 2 + 6 = 9.
    to.resize(start + bytes.size() * 6);
    char *out = to.data() + start;
    for (const char c : bytes) {
        const Escape &e = table[uchar(c)];
        for (int k = 0; k < e.length; ++k)
            *out++ = e.text[k];
    }
    to.truncate(out - to.constData());
}

void JsonReportWriter::begin()
{
    m_events.clear();
    m_unknown.clear();
    m_eventCount = 0;
    m_unknownCount = 0;
    m_textOpen = false;
    m_unknownOpen = false;
    // A large job's text leaves a scratch of megabytes: a shop of a thousand
    // printers must not keep one each.
    m_scratch.clear();
}

// Leaves the object open after its name: the caller adds any fields and the closing brace. The
// name goes in unescaped. An open text must be closed first, or this event would land inside its
// string.
void JsonReportWriter::beginEvent(qint64 offset, QByteArrayView name)
{
    closeOpenText();
    // Unlike clear(), resize(0) keeps the memory for the next event.
    m_scratch.resize(0);
    if (m_eventCount++ > 0)
        m_scratch.append(", ");
    m_scratch.append("{\"offset\": ");
    appendNumber(m_scratch, offset);
    m_scratch.append(", \"event\": \"");
    m_scratch.append(name);
    m_scratch.append('"');
    m_events.append(m_scratch);
}

void JsonReportWriter::closeOpenText()
{
    if (m_textOpen)
        m_events.append("\"}");
    m_textOpen = false;
}

// Events do not call this, since they go to the other buffer; an unknown run ends when a new one
// starts or in closeRuns().
void JsonReportWriter::closeOpenUnknown()
{
    if (m_unknownOpen)
        m_unknown.append("\"}");
    m_unknownOpen = false;
}

void JsonReportWriter::printerCommand(qint64 offset, qint32 code)
{
    beginEvent(offset, commandName(code));
    m_events.append('}');
}

void JsonReportWriter::selfTest(qint64 offset)
{
    beginEvent(offset, "self-test");
    m_events.append('}');
}

void JsonReportWriter::switchCommand(qint64 offset, SettingsCatalogue::SwitchOp op, int switchNumber, quint16 mask)
{
    static const char hex[] = "0123456789ABCDEF";
    beginEvent(offset, op == SettingsCatalogue::SwitchOp::Set ? "set" : "clear");
    // The switch number must be a single digit. The mask is always four hex digits: 0x00A4 gives
    // "00A4". The array has no terminator, hence the view with its size.
    const char tail[] = {',', ' ', '"', 's', 'w', 'i', 't', 'c', 'h', '"', ':', ' ', '"', char('0' + switchNumber),
                         '"', ',', ' ', '"', 'm', 'a', 's', 'k', '"', ':', ' ', '"', hex[mask >> 12],
                         hex[(mask >> 8) & 15], hex[(mask >> 4) & 15], hex[mask & 15], '"', '}'};
    m_events.append(QByteArrayView(tail, sizeof tail));
}

void JsonReportWriter::writeSwitches(qint64 offset)
{
    beginEvent(offset, "write");
    m_events.append('}');
}

void JsonReportWriter::escA(qint64 offset, unsigned char parameter)
{
    beginEvent(offset, "ESC a");
    m_events.append(", \"parameter\": \"" + QByteArray::number(parameter, 16).rightJustified(2, '0').toUpper()
                    + "\"}");
}

void JsonReportWriter::text(qint64 offset, QByteArrayView bytes, bool continues)
{
    // A continuation is joined only while the text is still open. If another event came between, a
    // new text event starts at this offset; otherwise the offset is not used.
    if (!continues || !m_textOpen) {
        beginEvent(offset, "text");
        m_events.append(", \"text\": \"");
        m_textOpen = true;
    }
    m_scratch.resize(0);
    appendEscaped(m_scratch, bytes);
    m_events.append(m_scratch);
}

void JsonReportWriter::unknown(qint64 offset, QByteArrayView bytes, const Malformation &, bool continues)
{
    static const char hex[] = "0123456789abcdef";
    m_scratch.resize(0);
    const bool extend = continues && m_unknownOpen;
    if (!extend) {
        closeOpenUnknown();
        if (m_unknownCount++ > 0)
            m_scratch.append(", ");
        m_scratch.append("{\"offset\": ");
        appendNumber(m_scratch, offset);
        m_scratch.append(", \"hex\": \"");
        m_unknownOpen = true;
    }
    const qsizetype start = m_scratch.size();
    // Two digits and a space for each byte. The first byte of a new run has no space, so the
    // surplus is cut off below: 1b 40 gives "1b 40", and a continuing 07 adds " 07".
    m_scratch.resize(start + bytes.size() * 3);
    char *out = m_scratch.data() + start;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = uchar(bytes[i]);
        if (extend || i > 0)
            *out++ = ' ';
        *out++ = hex[b >> 4];
        *out++ = hex[b & 15];
    }
    m_scratch.truncate(out - m_scratch.constData());
    m_unknown.append(m_scratch);
}

void JsonReportWriter::closeRuns()
{
    closeOpenText();
    closeOpenUnknown();
}

// Ends inside the "events" array, which middle() closes before it opens "unknown" for tail() to
// close. A port is written only with a printer name, and a negative quiet time leaves its field
// out.
QByteArray JsonReportWriter::head(const JobSummary &summary) const
{
    QByteArray head = "{\"job\": " + QByteArray::number(summary.job);
    if (!summary.printer.isEmpty()) {
        head += ", \"printer\": " + quoted(summary.printer);
        if (summary.port != 0)
            head += ", \"port\": " + QByteArray::number(summary.port);
    }
    head += ", \"bytes\": " + QByteArray::number(summary.bytes) + ", \"sha256\": \"" + summary.sha256
            + "\", \"unread\": " + QByteArray::number(summary.ending.unread);
    if (summary.ending.quietMs >= 0)
        head += ", \"quiet_ms\": " + QByteArray::number(summary.ending.quietMs);
    head += ", \"source\": " + quoted(summary.source) + ", \"ending\": " + quoted(summary.ending.name())
            + ", \"faults\": [";
    for (qsizetype i = 0; i < summary.faults.size(); ++i)
        head += (i ? ", " : "") + quoted(summary.faults[i]);
    return head + "], \"events\": [";
}

QByteArray JsonReportWriter::middle(const JobSummary &summary) const
{
    QByteArray middle = "], \"working\": " + wordList(summary.working) + ", \"stored\": "
                        + wordList(summary.stored) + ", \"settings\": {";
    for (qsizetype i = 0; i < summary.settings.size(); ++i) {
        if (i > 0)
            middle += ", ";
        middle += quoted(summary.settings[i].caption) + ": " + quoted(summary.settings[i].entry);
    }
    return middle + "}, \"unknown\": [";
}

QByteArray JsonReportWriter::tail(const JobSummary &summary) const
{
    QByteArray tail = "]";
    if (summary.paper.enabled) {
        tail += ", \"paper\": {\"files\": [";
        for (qsizetype i = 0; i < summary.paper.files.size(); ++i)
            tail += (i ? ", " : "") + quoted(summary.paper.files[i]);
        tail += "], \"rows\": " + QByteArray::number(summary.paper.rows) + ", \"width_mm\": "
                + QByteArray::number(summary.paper.paperMm) + ", \"notes\": [";
        for (qsizetype i = 0; i < summary.paper.notes.size(); ++i)
            tail += (i ? ", " : "") + quoted(summary.paper.notes[i]);
        tail += "]}";
    }
    return tail + "}\n";
}
