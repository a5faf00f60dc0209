/*
 * Collects the strips and feeds of one job into a single PNG held in memory, up to m_maxRows rows.
 * begin resets the state, rows and blankRows ask room before they draw, and finish hands over the
 * outcome and leaves the object empty. After an error or the first row left out nothing more is
 * drawn, so the picture never has a gap in it.
 */
#include "paperpicture.h"

#include <utility>

void PaperPicture::begin(int width)
{
    m_png.cancel();
    m_width = width;
    m_outcome = {};
}

bool PaperPicture::room(qint64 rows)
{
    if (m_outcome.error || m_outcome.rowsLeftOut > 0)
        return false;
    if (!m_png.isOpen()) {
        if (const OrvoError error = m_png.openInMemory(m_width)) {
            m_outcome.error = error;
            return false;
        }
    }
    // As --paper, a strip that does not fit goes to the next picture whole.
    return m_png.rows() + rows <= m_maxRows;
}

void PaperPicture::rows(const PaperRows &strip)
{
    if (!room(strip.height)) {
        m_outcome.rowsLeftOut += strip.height;
        return;
    }
    for (int y = 0; y < strip.height; ++y) {
        if (const OrvoError error = m_png.appendRow(strip.row(y))) {
            m_outcome.error = error;
            m_png.cancel();
            return;
        }
    }
}

void PaperPicture::blankRows(qint64 count)
{
    if (!room(1)) {
        m_outcome.rowsLeftOut += count;
        return;
    }
    // A feed, unlike a strip, may be split: with 10 rows of room, 30 blank rows draw 10 and count
    // 20.
    const qint64 now = qMin<qint64>(count, m_maxRows - m_png.rows());
    if (const OrvoError error = m_png.appendBlankRows(now)) {
        m_outcome.error = error;
        m_png.cancel();
        return;
    }
    m_outcome.rowsLeftOut += count - now;
}

PaperPicture::Outcome PaperPicture::finish()
{
    if (m_png.isOpen() && !m_outcome.error) {
        m_outcome.rowsDrawn = m_png.rows();
        if (const OrvoError error = m_png.finish())
            m_outcome.error = error;
        else
            m_outcome.png = m_png.takePicture();
    }
    m_png.cancel();
    return std::exchange(m_outcome, {});
}
