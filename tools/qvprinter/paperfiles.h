#pragma once

#include "orvoerror.h"
#include "paperrenderer.h"
#include "pngwriter.h"

#include <QStringList>

// Writes a job's paper as PNG files in a folder: job-0001.png, and for a job
// taller than one picture takes, job-0001-2.png and on. A file starts only
// when the first row comes, so a job that prints nothing leaves no file.
class PaperFiles : public PaperSink
{
public:
    // The most rows of one picture: the height common viewers still open.
    static constexpr int defaultMaxFileRows = 32767;

    explicit PaperFiles(QString folder);

    void begin(int job, int width);
    void rows(const PaperRows &strip) override;
    void blankRows(qint64 count) override;
    // Ends the last picture. The files complete so far, and the first error.
    struct Outcome {
        QStringList files;
        OrvoError error;
    };
    Outcome finish();

    // At least one strip of the renderer's, so that a strip fits in a picture.
    void setMaxFileRows(int rows) { m_maxFileRows = qMax(rows, int(PaperRenderer::maxStripRows)); }
    // "job-0001.png", "job-0001-2.png"
    static QString fileName(int job, int part);

private:
    bool room(int rows);
    void fail(const OrvoError &error);

    QString m_folder;
    int m_job = 0;
    int m_width = 0;
    int m_part = 0;
    int m_maxFileRows = defaultMaxFileRows;
    PngWriter m_png;
    Outcome m_outcome;
};
