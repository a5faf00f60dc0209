#pragma once

#include "orvoerror.h"
#include "paperfiles.h"
#include "paperrenderer.h"
#include "pngwriter.h"

#include <QByteArray>

// A job's paper as one PNG picture in memory (the live page): the same
// pixels, and the same bytes, as the first file --paper writes. Rows past
// one picture's height are counted, not drawn.
class PaperPicture : public PaperSink
{
public:
    void begin(int width);
    void rows(const PaperRows &strip) override;
    void blankRows(qint64 count) override;

    struct Outcome {
        QByteArray png;      // empty: nothing was printed
        qint64 rowsDrawn = 0;
        qint64 rowsLeftOut = 0;  // printed, but past the picture's height
        OrvoError error;
    };
    Outcome finish();

    void setMaxRows(int rows) { m_maxRows = qMax(rows, int(PaperRenderer::maxStripRows)); }

private:
    // Whether `rows` more rows go into the picture, opening it at the first.
    bool room(qint64 rows);

    int m_width = 0;
    int m_maxRows = PaperFiles::defaultMaxFileRows;
    PngWriter m_png;
    Outcome m_outcome;
};
