#include "jsonreportwriter.h"

#include "printercommandtable.h"

#include <QIODevice>

namespace {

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
    static const char hex[] = "0123456789abcdef";
    for (const char c : bytes) {
        const auto b = uchar(c);
        switch (b) {
        case '"':
            to += "\\\"";
            break;
        case '\\':
            to += "\\\\";
            break;
        case '\n':
            to += "\\n";
            break;
        case '\r':
            to += "\\r";
            break;
        default:
            if (b < 0x20 || b >= 0x7F) {
                const char esc[] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 15]};
                to.append(esc, sizeof esc);
            } else {
                to += c;
            }
        }
    }
}

void JsonReportWriter::begin()
{
    m_events.clear();
    m_unknown.clear();
    m_eventCount = 0;
    m_unknownCount = 0;
    m_textOpen = false;
    m_unknownOpen = false;
}

void JsonReportWriter::beginEvent(qint64 offset, QByteArrayView name)
{
    closeOpenText();
    m_scratch.clear();
    if (m_eventCount++ > 0)
        m_scratch += ", ";
    m_scratch += "{\"offset\": " + QByteArray::number(offset) + ", \"event\": \"";
    m_scratch.append(name);
    m_scratch += '"';
    m_events.append(m_scratch);
}

void JsonReportWriter::closeOpenText()
{
    if (m_textOpen)
        m_events.append("\"}");
    m_textOpen = false;
}

void JsonReportWriter::closeOpenUnknown()
{
    if (m_unknownOpen)
        m_unknown.append("\"}");
    m_unknownOpen = false;
}

void JsonReportWriter::printerCommand(qint64 offset, qint32 code)
{
    beginEvent(offset, PrinterCommandTable::name(code).toLatin1());
    m_events.append('}');
}

void JsonReportWriter::selfTest(qint64 offset)
{
    beginEvent(offset, "self-test");
    m_events.append('}');
}

void JsonReportWriter::switchCommand(qint64 offset, SettingsCatalogue::SwitchOp op, int switchNumber, quint16 mask)
{
    beginEvent(offset, op == SettingsCatalogue::SwitchOp::Set ? "set" : "clear");
    m_events.append(", \"switch\": \"" + QByteArray::number(switchNumber) + "\", \"mask\": \""
                    + SwitchBank::wordText(mask).toLatin1() + "\"}");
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
    if (!continues || !m_textOpen) {
        beginEvent(offset, "text");
        m_events.append(", \"text\": \"");
        m_textOpen = true;
    }
    m_scratch.clear();
    appendEscaped(m_scratch, bytes);
    m_events.append(m_scratch);
}

void JsonReportWriter::unknown(qint64 offset, QByteArrayView bytes, const Malformation &, bool continues)
{
    static const char hex[] = "0123456789abcdef";
    m_scratch.clear();
    const bool extend = continues && m_unknownOpen;
    if (!extend) {
        closeOpenUnknown();
        if (m_unknownCount++ > 0)
            m_scratch += ", ";
        m_scratch += "{\"offset\": " + QByteArray::number(offset) + ", \"hex\": \"";
        m_unknownOpen = true;
    }
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = uchar(bytes[i]);
        if (extend || i > 0)
            m_scratch += ' ';
        m_scratch += hex[b >> 4];
        m_scratch += hex[b & 15];
    }
    m_unknown.append(m_scratch);
}

OrvoError JsonReportWriter::finish(const JobSummary &summary, QIODevice &out)
{
    closeOpenText();
    closeOpenUnknown();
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

    QByteArray head = "{\"job\": " + QByteArray::number(summary.job) + ", \"bytes\": "
                      + QByteArray::number(summary.bytes) + ", \"events\": [";
    if (const OrvoError error = put(head))
        return error;
    if (const OrvoError error = m_events.copyTo(out))
        return error;

    QByteArray middle = "], \"working\": " + wordList(summary.working) + ", \"stored\": "
                        + wordList(summary.stored) + ", \"settings\": {";
    for (qsizetype i = 0; i < summary.settings.size(); ++i) {
        if (i > 0)
            middle += ", ";
        middle += quoted(summary.settings[i].caption) + ": " + quoted(summary.settings[i].entry);
    }
    middle += "}, \"unknown\": [";
    if (const OrvoError error = put(middle))
        return error;
    if (const OrvoError error = m_unknown.copyTo(out))
        return error;
    return put("]}\n");
}
