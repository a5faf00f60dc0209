/*
 * Puts a job's report into plain words. Events become lines in m_events and unknown bytes lines in
 * m_unknown as the job goes on; head(), middle() and tail() make the text around them from the
 * summary and the counters. Text and unknown bytes may come in pieces, so each has one open run,
 * m_text and m_stray, that becomes a line only when closed. The counts of events and places go up
 * at that moment, so closeRuns() has to come before head() and middle().
 */
#include "wordsreportwriter.h"

#include "printercommandtable.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <charconv>

namespace {

// The offset right-aligned in twelve columns, then two spaces.
void appendOffset(QByteArray &to, qint64 offset)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, offset);
    const qsizetype length = result.ptr - digits;
    // 1234 gets eight spaces in front. An offset of more than twelve digits is written whole and
    // pushes its line to the right.
    if (length < 12)
        to.append(12 - length, ' ');
    to.append(digits, length);
    to.append("  ");
}

void appendNumber(QByteArray &to, qint64 value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    to.append(digits, result.ptr - digits);
}

void appendByteCount(QByteArray &to, qint64 n)
{
    appendNumber(to, n);
    to.append(n == 1 ? " byte" : " bytes");
}

// Why bytes are unknown, worded once for each reason and byte.
const QByteArray &reasonText(const Malformation &why)
{
    // Slot 1 is for CutShort, and slot 0 for a kind not tested below. A BrokenCommand with
    // `expected` 1 and `byte` 0x41 gets slot 2 + 256 + 65 = 323. `expected` must stay below 8, and
    // describe() must depend on nothing but these three fields, or a slot would serve the wrong
    // words.
    static std::array<QByteArray, 2 + 8 * 256> texts;
    size_t slot = 0;
    if (why.kind == Malformation::CutShort)
        slot = 1;
    else if (why.kind == Malformation::BrokenCommand)
        slot = 2 + size_t(why.expected) * 256 + why.byte;
    QByteArray &text = texts[slot];
    if (text.isNull())
        text = why.describe().toUtf8();
    return text;
}

} // namespace

// Gives plain ASCII whatever the job sent: the bytes 41 1b 22 come out as "A\x1b\"". Quotes and
// backslashes are escaped too, so the end of the text is never in doubt.
void WordsReportWriter::appendQuoted(QByteArray &to, QByteArrayView bytes)
{
    static const char hex[] = "0123456789abcdef";
    to.append('"');
    for (const char c : bytes) {
        const auto b = uchar(c);
        if (b == '\n') {
            to.append("\\n");
        } else if (b == '\r') {
            to.append("\\r");
        } else if (b == '"' || b == '\\') {
            to.append('\\');
            to.append(c);
        } else if (b < 0x20 || b >= 0x7F) {
            const char escape[] = {'\\', 'x', hex[b >> 4], hex[b & 15]};
            to.append(escape, sizeof escape);
        } else {
            to.append(c);
        }
    }
    to.append('"');
}

void WordsReportWriter::appendHex(QByteArray &to, QByteArrayView bytes)
{
    static const char hex[] = "0123456789abcdef";
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = uchar(bytes[i]);
        const char pair[] = {' ', hex[b >> 4], hex[b & 15]};
        to.append(i == 0 ? pair + 1 : pair, i == 0 ? 2 : 3);
    }
}

// Drops open runs without writing them, so a run left from one job cannot carry on into the next.
void WordsReportWriter::begin()
{
    m_events.clear();
    m_unknown.clear();
    m_eventCount = 0;
    m_unknownRuns = 0;
    m_unknownBytes = 0;
    m_text.open = false;
    m_stray.open = false;
}

void WordsReportWriter::event(qint64 offset, QByteArrayView line)
{
    // Pending text came before this event, so its line has to go in first. closeText() also uses
    // m_scratch, so `line` must not point into it. An open unknown run is left alone, since its
    // line goes to another list.
    closeText();
    ++m_eventCount;
    m_scratch.clear();
    m_scratch.append("    ");
    appendOffset(m_scratch, offset);
    m_scratch.append(line);
    m_scratch.append('\n');
    m_events.append(m_scratch);
}

// A run counts as one event however many pieces it came in. The dots tell that `head` holds only
// its start, while `length` counts it all.
void WordsReportWriter::closeText()
{
    if (!m_text.open)
        return;
    m_text.open = false;
    ++m_eventCount;
    m_scratch.resize(0);
    m_scratch.append("    ");
    appendOffset(m_scratch, m_text.offset);
    m_scratch.append("text, ");
    appendByteCount(m_scratch, m_text.length);
    m_scratch.append(": ");
    appendQuoted(m_scratch, m_text.head);
    if (m_text.length > m_text.head.size())
        m_scratch.append(" ...");
    m_scratch.append('\n');
    m_events.append(m_scratch);
}

void WordsReportWriter::closeUnknown()
{
    if (!m_stray.open)
        return;
    m_stray.open = false;
    ++m_unknownRuns;
    m_scratch.resize(0);
    m_scratch.append("    ");
    appendOffset(m_scratch, m_stray.offset);
    appendByteCount(m_scratch, m_stray.length);
    m_scratch.append(": ");
    appendHex(m_scratch, m_stray.head);
    if (m_stray.length > m_stray.head.size())
        m_scratch.append(" ...");
    m_scratch.append(" (");
    m_scratch.append(reasonText(m_stray.why));
    m_scratch.append(")\n");
    m_unknown.append(m_scratch);
}

void WordsReportWriter::printerCommand(qint64 offset, qint32 code)
{
    // Built once, at the first command, and indexed unchecked below: `code` must be at least 0 and
    // less than commandCount.
    static const std::array<QByteArray, PrinterCommandTable::commandCount> names = [] {
        std::array<QByteArray, PrinterCommandTable::commandCount> n;
        for (qint32 c = 0; c < PrinterCommandTable::commandCount; ++c)
            n[size_t(c)] = PrinterCommandTable::name(c).toLatin1();
        return n;
    }();
    event(offset, names[size_t(code)]);
}

void WordsReportWriter::selfTest(qint64 offset)
{
    event(offset, "self-test (ESC ? LF NUL; the control's OC_RESET has the same bytes)");
}

void WordsReportWriter::switchCommand(qint64 offset, SettingsCatalogue::SwitchOp op, int switchNumber, quint16 mask)
{
    static const char hex[] = "0123456789ABCDEF";
    const bool set = op == SettingsCatalogue::SwitchOp::Set;
    // Patched in place: "set" goes over the "ear" of "clear" and the line then starts there, while
    // the digits are reached from the end, which is the same for both. Set with switch 2 and mask
    // 0x0A40 gives "set switch 2 mask 0A40". The switch has one character, so its number must be
    // from 0 to 9.
    char line[] = "clear switch 0 mask 0000";
    char *at = line;
    if (set) {
        at += 2;
        std::copy_n("set", 3, at);
    }
    char *tail = line + sizeof line - 1;
    tail[-4] = hex[mask >> 12];
    tail[-3] = hex[(mask >> 8) & 15];
    tail[-2] = hex[(mask >> 4) & 15];
    tail[-1] = hex[mask & 15];
    tail[-11] = char('0' + switchNumber);
    event(offset, QByteArrayView(at, tail - at));
}

void WordsReportWriter::writeSwitches(qint64 offset)
{
    event(offset, "write: the working switches go to non-volatile memory");
}

void WordsReportWriter::escA(qint64 offset, unsigned char parameter)
{
    event(offset, "ESC a " + QByteArray::number(parameter, 16).rightJustified(2, '0'));
}

// A continuing piece still starts a run of its own when none is open, as after an event() that
// closed it. Only the first textShown bytes are kept: were that 8, pieces of 5 and 6 bytes would
// leave 8 in `head` and 11 in `length`.
void WordsReportWriter::text(qint64 offset, QByteArrayView bytes, bool continues)
{
    if (!continues || !m_text.open) {
        closeText();
        m_text.start(offset, {});
    }
    m_text.length += bytes.size();
    if (m_text.head.size() < textShown)
        m_text.head.append(bytes.first(qMin(bytes.size(), textShown - m_text.head.size())));
}

// The byte total grows with each piece, the number of places only when a run closes. `why` is
// taken from the piece that starts a run; that of a continuing piece is not used.
void WordsReportWriter::unknown(qint64 offset, QByteArrayView bytes, const Malformation &why, bool continues)
{
    m_unknownBytes += bytes.size();
    if (!continues || !m_stray.open) {
        closeUnknown();
        m_stray.start(offset, why);
    }
    m_stray.length += bytes.size();
    if (m_stray.head.size() < unknownShown)
        m_stray.head.append(bytes.first(qMin(bytes.size(), unknownShown - m_stray.head.size())));
}

void WordsReportWriter::closeRuns()
{
    closeText();
    closeUnknown();
}

QByteArray WordsReportWriter::head(const JobSummary &summary) const
{
    QByteArray head = "Job " + QByteArray::number(summary.job);
    if (!summary.printer.isEmpty())
        head += " on " + summary.printer.toUtf8();
    head += ": ";
    appendByteCount(head, summary.bytes);
    head += " from " + summary.source.toUtf8() + ", " + summary.ending.describe().toUtf8() + "\n";
    if (!summary.faults.isEmpty())
        head += "  Faults: " + summary.faults.join(QStringLiteral(", ")).toUtf8() + '\n';
    head += "  SHA-256: " + summary.sha256 + '\n';
    if (summary.ending.unread > 0) {
        head += "  Unread: " + QByteArray::number(summary.ending.unread)
                + " bytes the system took from the sender were never read\n";
    }
    // 0 is a reading and is shown; a negative value leaves the line out.
    if (summary.ending.quietMs >= 0) {
        head += "  Quiet: the connection had brought no byte for " + QByteArray::number(summary.ending.quietMs)
                + " ms when the job ended\n";
    }
    head += m_eventCount ? "  Events (offset, event):\n" : QByteArray("  Events: none\n");
    return head;
}

QByteArray WordsReportWriter::middle(const JobSummary &) const
{
    if (!m_unknownRuns)
        return "  Unknown bytes: none\n";
    return "  Unknown bytes: " + QByteArray::number(m_unknownBytes) + " in " + QByteArray::number(m_unknownRuns)
           + (m_unknownRuns == 1 ? " place" : " places") + " (offset, length: bytes):\n";
}

QByteArray WordsReportWriter::tail(const JobSummary &summary) const
{
    QByteArray tail = "  Working switches: ";
    for (size_t s = 0; s < summary.working.size(); ++s)
        tail += (s ? " " : "") + SwitchBank::wordText(summary.working[s]).toLatin1();
    tail += "\n  Stored switches:  ";
    for (size_t s = 0; s < summary.stored.size(); ++s)
        tail += (s ? " " : "") + SwitchBank::wordText(summary.stored[s]).toLatin1();
    tail += "\n  Stored settings:\n";
    // Padded while still a QString, so the 47 columns count characters and not UTF-8 bytes. A
    // caption of 10 characters gets its space and 36 dots; one that is too long is not cut.
    for (const StoredSettings::Reading &reading : summary.settings)
        tail += "    " + (reading.caption + QLatin1Char(' ')).leftJustified(47, QLatin1Char('.')).toUtf8() + ' '
                + reading.entry.toUtf8() + '\n';
    if (summary.paper.enabled) {
        for (const QString &file : summary.paper.files)
            tail += "  Paper: " + file.toUtf8() + '\n';
        tail += "  Paper printed: " + QByteArray::number(summary.paper.rows) + " dot rows, "
                + QByteArray::number(summary.paper.paperMm) + " mm wide\n";
        for (const QString &note : summary.paper.notes)
            tail += "  Paper note: " + note.toUtf8() + '\n';
    }
    // The empty line parts this report from the next.
    return tail + '\n';
}
