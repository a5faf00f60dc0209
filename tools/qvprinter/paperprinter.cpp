/*
 * Runs one job at a time through the renderer into the picture files and sums it up for the
 * report. beginJob comes first, then the events through sink(), then endJob, which flushes, closes
 * and gathers the notes.
 */
#include "paperprinter.h"

PaperPrinter::PaperPrinter(QString folder)
    : m_files(std::move(folder)),
      m_renderer(m_files)
{
}

void PaperPrinter::beginJob(int job, const SwitchBank &switches)
{
    // The renderer goes first: its setup, read from the switches here, gives the width the
    // pictures need.
    m_renderer.begin(switches);
    m_files.begin(job, m_renderer.setup().widthDots);
}

PaperReport PaperPrinter::endJob(OrvoError &error)
{
    // The last line must reach the files before they close, and its rows count in the report.
    m_renderer.finish();
    PaperFiles::Outcome outcome = m_files.finish();
    PaperReport report;
    report.enabled = true;
    report.files = outcome.files;
    report.paperMm = m_renderer.setup().paperMm;
    report.rows = m_renderer.rowsPrinted();
    report.notes = notes(m_renderer);
    error = outcome.error;
    if (error)
        report.notes.append(error.toString());
    return report;
}

QStringList PaperPrinter::notes(const PaperRenderer &renderer)
{
    QStringList notes;
    if (renderer.rowsPrinted() == 0)
        notes.append(QStringLiteral("nothing printed"));
    if (renderer.reachedLimit()) {
        const qint64 limit = renderer.maxRows();
        notes.append(QStringLiteral("the job reached the paper limit of %1 dot rows (%2 m); the rest is not drawn")
                         .arg(limit)
                         .arg(double(limit) / PaperRenderer::dotsPerMm / 1000, 0, 'g', 4));
    }
    if (const qint64 n = renderer.bytesWithoutCharacter()) {
        notes.append(QStringLiteral("%1 text %2 without a character in code page %3, drawn as outlined boxes")
                         .arg(n)
                         .arg(n == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"))
                         .arg(renderer.setup().codePageNumber));
    }
    return notes;
}
