/*
 * Picks the writer for a format and assembles a finished job's report from three rendered parts
 * and two spools. Spool errors are checked before the first write, so a failed spool leaves `out`
 * untouched.
 */
#include "reportwriter.h"

#include "jsonreportwriter.h"
#include "wordsreportwriter.h"

#include <QIODevice>

std::unique_ptr<ReportWriter> ReportWriter::create(Format format)
{
    if (format == Format::Json)
        return std::make_unique<JsonReportWriter>();
    return std::make_unique<WordsReportWriter>();
}

OrvoError ReportWriter::finish(const JobSummary &summary, QIODevice &out)
{
    // Comes first: a run still growing is not yet in its spool.
    closeRuns();
    if (m_events.error())
        return m_events.error();
    if (m_unknown.error())
        return m_unknown.error();

    const auto put = [&out](const QByteArray &bytes) -> OrvoError {
        // A short write counts as a failure too.
        if (out.write(bytes) != bytes.size())
            return {OrvoError::DeviceIoError,
                    QStringLiteral("Device I/O error: cannot write the report: %1").arg(out.errorString())};
        return {};
    };
    if (const OrvoError error = put(head(summary)))
        return error;
    if (const OrvoError error = m_events.copyTo(out))
        return error;
    if (const OrvoError error = put(middle(summary)))
        return error;
    if (const OrvoError error = m_unknown.copyTo(out))
        return error;
    return put(tail(summary));
}
