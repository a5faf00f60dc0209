#pragma once

#include "paperfiles.h"
#include "paperrenderer.h"
#include "reportwriter.h"

// The virtual printer's paper: each job rendered to PNG files in a folder,
// and what the report says about them.
class PaperPrinter
{
public:
    explicit PaperPrinter(QString folder);

    void beginJob(int job, const SwitchBank &switches);
    // Receives the job's decoded events.
    DecoderSink &sink() { return m_renderer; }
    // Prints the last line and closes the pictures. The error, if any, is
    // in the report's notes too.
    PaperReport endJob(OrvoError &error);

    // What a report says of a job's paper beside the pictures: nothing
    // printed, the paper limit, bytes without a character.
    static QStringList notes(const PaperRenderer &renderer);

    PaperRenderer &renderer() { return m_renderer; }
    PaperFiles &files() { return m_files; }

private:
    PaperFiles m_files;
    PaperRenderer m_renderer;
};
