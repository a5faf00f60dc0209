/*
 * Splits a job's rows over as many PNG files as the row limit calls for. begin() resets the state
 * for a job, rows() and blankRows() ask room() for an open picture before they append, and
 * finish() closes the last one. The first error stays in the outcome, and from then on room()
 * refuses, so later rows are dropped until the next begin().
 */
#include "paperfiles.h"

#include <QDir>

PaperFiles::PaperFiles(QString folder)
    : m_folder(std::move(folder))
{
}

QString PaperFiles::fileName(int job, int part)
{
    // At least four digits, filled with zeros: job 7 gives job-0007.png, and its part 2
    // job-0007-2.png.
    const QString base = QStringLiteral("job-%1").arg(job, 4, 10, QLatin1Char('0'));
    return part <= 1 ? base + QStringLiteral(".png") : base + QStringLiteral("-%1.png").arg(part);
}

void PaperFiles::begin(int job, int width)
{
    m_png.cancel();
    m_job = job;
    m_width = width;
    m_part = 0;
    m_outcome = {};
}

void PaperFiles::fail(const OrvoError &error)
{
    m_png.cancel();
    if (!m_outcome.error)
        m_outcome.error = error;
}

// Whether `rows` more rows can go out, opening the next picture when the
// one being written has no room for them.
bool PaperFiles::room(int rows)
{
    if (m_outcome.error)
        return false;
    if (m_png.isOpen() && m_png.rows() + rows <= m_maxFileRows)
        return true;
    if (m_png.isOpen()) {
        const QString done = m_png.path();
        if (const OrvoError error = m_png.finish()) {
            fail(error);
            return false;
        }
        m_outcome.files.append(done);
    }
    ++m_part;
    if (const OrvoError error = m_png.open(QDir(m_folder).filePath(fileName(m_job, m_part)), m_width)) {
        fail(error);
        return false;
    }
    return true;
}

void PaperFiles::rows(const PaperRows &strip)
{
    // A strip is not split between pictures: with 32760 of 32767 rows written, a strip of 20 goes
    // whole into the next file.
    if (!room(strip.height))
        return;
    for (int y = 0; y < strip.height; ++y) {
        if (const OrvoError error = m_png.appendRow(strip.row(y)))
            return fail(error);
    }
}

void PaperFiles::blankRows(qint64 count)
{
    while (count > 0) {
        if (!room(1))
            return;
        // room(1) leaves a picture with room for at least one more row.
        const qint64 now = qBound<qint64>(1, m_maxFileRows - m_png.rows(), count);
        if (const OrvoError error = m_png.appendBlankRows(now))
            return fail(error);
        count -= now;
    }
}

PaperFiles::Outcome PaperFiles::finish()
{
    if (m_png.isOpen() && !m_outcome.error) {
        const QString done = m_png.path();
        if (const OrvoError error = m_png.finish())
            fail(error);
        else
            m_outcome.files.append(done);
    }
    m_png.cancel();
    return m_outcome;
}
