#include "wordsreportwriter.h"

#include "printercommandtable.h"

#include <QIODevice>

namespace {

QByteArray offsetColumn(qint64 offset)
{
    return QByteArray::number(offset).rightJustified(12) + "  ";
}

// Text in double quotes, with C escapes for CR, LF, the quote and the
// backslash, and \xHH for bytes outside printable ASCII.
QByteArray quotedText(QByteArrayView bytes)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out("\"");
    for (const char c : bytes) {
        const auto b = uchar(c);
        if (b == '\n')
            out += "\\n";
        else if (b == '\r')
            out += "\\r";
        else if (b == '"' || b == '\\')
            out += '\\' + QByteArray(1, c);
        else if (b < 0x20 || b >= 0x7F)
            out += QByteArray("\\x") + hex[b >> 4] + hex[b & 15];
        else
            out += c;
    }
    return out + '"';
}

QByteArray hexText(QByteArrayView bytes)
{
    return bytes.toByteArray().toHex(' ');
}

QByteArray byteCount(qint64 n)
{
    return QByteArray::number(n) + (n == 1 ? " byte" : " bytes");
}

} // namespace

void WordsReportWriter::begin()
{
    m_events.clear();
    m_unknown.clear();
    m_eventCount = 0;
    m_unknownRuns = 0;
    m_unknownBytes = 0;
    m_text = {};
    m_stray = {};
}

void WordsReportWriter::event(qint64 offset, const QString &line)
{
    closeText();
    ++m_eventCount;
    m_events.append("    " + offsetColumn(offset) + line.toUtf8() + '\n');
}

void WordsReportWriter::closeText()
{
    if (!m_text.open)
        return;
    m_text.open = false;
    ++m_eventCount;
    QByteArray line = "    " + offsetColumn(m_text.offset) + "text, " + byteCount(m_text.length) + ": "
                      + quotedText(m_text.head);
    if (m_text.length > m_text.head.size())
        line += " ...";
    m_events.append(line + '\n');
}

void WordsReportWriter::closeUnknown()
{
    if (!m_stray.open)
        return;
    m_stray.open = false;
    ++m_unknownRuns;
    QByteArray line = "    " + offsetColumn(m_stray.offset) + byteCount(m_stray.length) + ": "
                      + hexText(m_stray.head);
    if (m_stray.length > m_stray.head.size())
        line += " ...";
    m_unknown.append(line + " (" + m_stray.why.describe().toUtf8() + ")\n");
}

void WordsReportWriter::printerCommand(qint64 offset, qint32 code)
{
    event(offset, PrinterCommandTable::name(code));
}

void WordsReportWriter::selfTest(qint64 offset)
{
    event(offset, QStringLiteral("self-test (ESC ? LF NUL; the control's OC_RESET has the same bytes)"));
}

void WordsReportWriter::switchCommand(qint64 offset, SettingsCatalogue::SwitchOp op, int switchNumber, quint16 mask)
{
    event(offset, QStringLiteral("%1 switch %2 mask %3")
                      .arg(op == SettingsCatalogue::SwitchOp::Set ? QStringLiteral("set") : QStringLiteral("clear"))
                      .arg(switchNumber)
                      .arg(SwitchBank::wordText(mask)));
}

void WordsReportWriter::writeSwitches(qint64 offset)
{
    event(offset, QStringLiteral("write: the working switches go to non-volatile memory"));
}

void WordsReportWriter::escA(qint64 offset, unsigned char parameter)
{
    event(offset, QStringLiteral("ESC a %1").arg(parameter, 2, 16, QLatin1Char('0')));
}

void WordsReportWriter::text(qint64 offset, QByteArrayView bytes, bool continues)
{
    if (!continues || !m_text.open) {
        closeText();
        m_text = {true, offset, 0, {}, {}};
    }
    m_text.length += bytes.size();
    if (m_text.head.size() < textShown)
        m_text.head.append(bytes.first(qMin(bytes.size(), textShown - m_text.head.size())));
}

void WordsReportWriter::unknown(qint64 offset, QByteArrayView bytes, const Malformation &why, bool continues)
{
    m_unknownBytes += bytes.size();
    if (!continues || !m_stray.open) {
        closeUnknown();
        m_stray = {true, offset, 0, {}, why};
    }
    m_stray.length += bytes.size();
    if (m_stray.head.size() < unknownShown)
        m_stray.head.append(bytes.first(qMin(bytes.size(), unknownShown - m_stray.head.size())));
}

OrvoError WordsReportWriter::finish(const JobSummary &summary, QIODevice &out)
{
    closeText();
    closeUnknown();
    if (m_events.error())
        return m_events.error();
    if (m_unknown.error())
        return m_unknown.error();

    const auto put = [&out](const QByteArray &bytes) -> OrvoError {
        if (out.write(bytes) != bytes.size())
            return {OrvoError::DeviceIoError,
                    QStringLiteral("Device I/O error: cannot write the report: %1").arg(out.errorString())};
        return {};
    };

    QByteArray head = "Job " + QByteArray::number(summary.job) + ": " + byteCount(summary.bytes) + " from "
                      + summary.source.toUtf8() + ", " + summary.ending.describe().toUtf8() + "\n";
    head += m_eventCount ? "  Events (offset, event):\n" : QByteArray("  Events: none\n");
    if (const OrvoError error = put(head))
        return error;
    if (const OrvoError error = m_events.copyTo(out))
        return error;

    QByteArray middle;
    if (m_unknownRuns) {
        middle = "  Unknown bytes: " + QByteArray::number(m_unknownBytes) + " in " + QByteArray::number(m_unknownRuns)
                 + (m_unknownRuns == 1 ? " place" : " places") + " (offset, length: bytes):\n";
    } else {
        middle = "  Unknown bytes: none\n";
    }
    if (const OrvoError error = put(middle))
        return error;
    if (const OrvoError error = m_unknown.copyTo(out))
        return error;

    QByteArray tail = "  Working switches: ";
    for (size_t s = 0; s < summary.working.size(); ++s)
        tail += (s ? " " : "") + SwitchBank::wordText(summary.working[s]).toLatin1();
    tail += "\n  Stored switches:  ";
    for (size_t s = 0; s < summary.stored.size(); ++s)
        tail += (s ? " " : "") + SwitchBank::wordText(summary.stored[s]).toLatin1();
    tail += "\n  Stored settings:\n";
    for (const StoredSettings::Reading &reading : summary.settings)
        tail += "    " + (reading.caption + QLatin1Char(' ')).leftJustified(47, QLatin1Char('.')).toUtf8() + ' '
                + reading.entry.toUtf8() + '\n';
    return put(tail + '\n');
}
