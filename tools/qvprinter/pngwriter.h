#pragma once

#include "orvoerror.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>

struct z_stream_s;

// Writes a PNG one row at a time, so a picture of any height takes the memory
// of one row: 2-bit grey (paper, light grey, dark grey, print), the height
// filled in when the picture ends. The file appears under its name only when
// it is complete; a failed picture leaves nothing behind. The same picture
// can be made in memory instead (the live page's paper), byte for byte.
namespace PosixFile {
class NewFile;
}

class PngWriter
{
public:
    PngWriter();
    ~PngWriter();
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;

    [[nodiscard]] OrvoError open(const QString &path, int width);
    // A picture in memory, taken with takePicture() once finished.
    [[nodiscard]] OrvoError openInMemory(int width);
    // One row of `width` Format_Grayscale8 dots; grey levels are rounded to
    // the four the picture holds.
    [[nodiscard]] OrvoError appendRow(const uchar *grey);
    [[nodiscard]] OrvoError appendBlankRows(qint64 count);
    [[nodiscard]] OrvoError finish();
    // Drops the picture being written.
    void cancel();

    bool isOpen() const;
    // The finished picture made in memory; the writer is then empty.
    QByteArray takePicture() { return std::exchange(m_picture, {}); }
    qint64 rows() const { return m_rows; }
    QString path() const { return m_path; }

private:
    [[nodiscard]] OrvoError start(int width);
    OrvoError deflateRow(const QByteArray &row);
    OrvoError drain(int flush);
    OrvoError writeChunk(const char type[4], const char *data, qsizetype size);
    OrvoError writeAll(const char *data, qsizetype size);

    // The picture, under a temporary name until it is finished.
    std::unique_ptr<PosixFile::NewFile> m_file;
    bool m_inMemory = false;
    QByteArray m_picture;
    std::unique_ptr<z_stream_s> m_zip;
    QString m_path;
    int m_width = 0;
    qint64 m_rows = 0;
    QByteArray m_row;
    QByteArray m_blankRow;
    QByteArray m_out;
};
