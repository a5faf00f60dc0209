/*
 * Writes a grey PNG of 2 bits a dot, row by row, into a file or into memory, without knowing its
 * height beforehand. Opening sets up the zlib stream and writes a header with height 0. Each
 * appended row is packed and compressed, and full output buffers go out as IDAT chunks. finish
 * flushes the stream, adds the end chunk and puts the true height into the header; cancel drops an
 * unfinished picture.
 */
#include "pngwriter.h"

#include "posixfile.h"
#include "systemerror.h"

#include <QFile>
#include <QtEndian>

#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype outputChunk = 64 * 1024;

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The sum covers the type and the data but not the length field, as PNG defines it.
quint32 chunkCrc(const char type[4], const char *data, qsizetype size)
{
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    if (size > 0)  // with no data, crc32_z would give the starting value
        crc = crc32_z(crc, reinterpret_cast<const Bytef *>(data), size_t(size));
    return quint32(crc);
}

QByteArray header(int width, quint32 height)
{
    QByteArray data = bigEndian(quint32(width)) + bigEndian(height);
    data.append(char(2));  // bits a dot
    data.append(char(0));  // grey
    data.append(3, char(0));  // deflate, no per-row filter choice, no interlace
    return data;
}

} // namespace

PngWriter::PngWriter() : m_file(std::make_unique<PosixFile::NewFile>()) {}

bool PngWriter::isOpen() const
{
    return m_file->isOpen() || m_inMemory;
}

PngWriter::~PngWriter()
{
    cancel();
}

OrvoError PngWriter::writeAll(const char *data, qsizetype size)
{
    if (m_inMemory) {
        m_picture.append(data, size);
        return {};
    }
    while (size > 0) {
        const ssize_t n = ::write(m_file->fd(), data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as an I/O error, otherwise the loop could go round forever. A
        // short write just continues with the rest.
        if (n <= 0)
            return systemError(n < 0 ? errno : EIO, QStringLiteral("write the picture"), m_path);
        data += n;
        size -= n;
    }
    return {};
}

OrvoError PngWriter::open(const QString &path, int width)
{
    cancel();
    m_path = path;
    m_width = width;
    m_rows = 0;
    if (const OrvoError error = m_file->create(path, QStringLiteral("the picture")))
        return error;
    return start(width);
}

OrvoError PngWriter::openInMemory(int width)
{
    cancel();
    m_path = QStringLiteral("(in memory)");
    m_width = width;
    m_rows = 0;
    // Set after cancel, which clears the flag, and before start, whose first bytes writeAll
    // already has to send to memory.
    m_inMemory = true;
    m_picture.clear();
    return start(width);
}

OrvoError PngWriter::start(int width)
{
    // The parentheses zero the structure, and deflateInit reads its allocator fields: null selects
    // zlib's own.
    m_zip = std::make_unique<z_stream_s>();
    if (deflateInit(m_zip.get(), Z_BEST_SPEED) != Z_OK) {
        // Released before cancel, which would otherwise call deflateEnd on a stream that never
        // started.
        m_zip.reset();
        cancel();
        return {OrvoError::OutOfMemory, QStringLiteral("Out of memory: cannot start the picture %1").arg(m_path)};
    }
    // One filter byte and four dots a byte, rounded up: 464 dots take 1 + 116 = 117 bytes, 5 dots
    // take 3.
    const qsizetype rowBytes = 1 + (width + 3) / 4;
    m_row = QByteArray(rowBytes, char(0));
    m_blankRow = QByteArray(rowBytes, char(0xFF));
    m_blankRow[0] = 0;  // the row's filter: none
    m_out = QByteArray(outputChunk, Qt::Uninitialized);
    m_zip->next_out = reinterpret_cast<Bytef *>(m_out.data());
    m_zip->avail_out = uInt(m_out.size());

    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (const OrvoError error = writeAll(signature, 8))
        return error;
    const QByteArray ihdr = header(width, 0);
    return writeChunk("IHDR", ihdr.constData(), ihdr.size());
}

OrvoError PngWriter::appendRow(const uchar *grey)
{
    char *out = m_row.data() + 1;
    int x = 0;
    // Paper is mostly blank: eight white dots at a time make two white bytes.
    for (; x + 8 <= m_width; x += 8) {
        quint64 eight;
        std::memcpy(&eight, grey + x, 8);
        if (eight == ~quint64(0)) {
            *out++ = char(0xFF);
            *out++ = char(0xFF);
            continue;
        }
        for (int half = 0; half < 8; half += 4) {
            // The top two bits of each dot are its grey level, left dot highest: 0, 85, 170 and
            // 255 pack to 0x1B.
            const uchar *g = grey + x + half;
            *out++ = char((g[0] & 0xC0) | (g[1] & 0xC0) >> 2 | (g[2] & 0xC0) >> 4 | g[3] >> 6);
        }
    }
    for (; x + 4 <= m_width; x += 4)
        *out++ = char((grey[x] & 0xC0) | (grey[x + 1] & 0xC0) >> 2 | (grey[x + 2] & 0xC0) >> 4 | grey[x + 3] >> 6);
    if (x < m_width) {
        // One to three dots remain. They fill the byte from the top and the unused low bits stay
        // 0.
        uchar last = 0;
        for (int i = 0; x + i < m_width; ++i)
            last |= uchar((grey[x + i] >> 6) << (6 - 2 * i));
        *out = char(last);
    }
    return deflateRow(m_row);
}

OrvoError PngWriter::appendBlankRows(qint64 count)
{
    for (qint64 i = 0; i < count; ++i) {
        if (const OrvoError error = deflateRow(m_blankRow))
            return error;
    }
    return {};
}

OrvoError PngWriter::deflateRow(const QByteArray &row)
{
    // The cast is there for zlib's non-const field; deflate only reads the input. drain returns
    // once the whole row is consumed, so m_row can be refilled for the next.
    m_zip->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.constData()));
    m_zip->avail_in = uInt(row.size());
    ++m_rows;
    return drain(Z_NO_FLUSH);
}

OrvoError PngWriter::drain(int flush)
{
    for (;;) {
        const int result = deflate(m_zip.get(), flush);
        if (result == Z_STREAM_ERROR)
            return {OrvoError::DeviceIoError, QStringLiteral("Device I/O error: the picture %1 cannot be compressed").arg(m_path)};
        // Rows rarely end a chunk: output gathers until the buffer is full, and only the final
        // flush writes a partly filled one.
        if (m_zip->avail_out == 0 || (flush == Z_FINISH && m_zip->avail_out < uInt(m_out.size()))) {
            const qsizetype size = m_out.size() - qsizetype(m_zip->avail_out);
            if (const OrvoError error = writeChunk("IDAT", m_out.constData(), size))
                return error;
            m_zip->next_out = reinterpret_cast<Bytef *>(m_out.data());
            m_zip->avail_out = uInt(m_out.size());
        }
        // A plain call ends when the input is used up; zlib may still hold output for later. The
        // final one repeats until zlib reports the end of the stream.
        if (flush == Z_FINISH ? result == Z_STREAM_END : m_zip->avail_in == 0 && m_zip->avail_out > 0)
            return {};
    }
}

OrvoError PngWriter::writeChunk(const char type[4], const char *data, qsizetype size)
{
    QByteArray chunk = bigEndian(quint32(size));
    chunk.reserve(12 + size);
    chunk.append(type, 4);
    chunk.append(data, size);
    chunk.append(bigEndian(chunkCrc(type, data, size)));
    return writeAll(chunk.constData(), chunk.size());
}

OrvoError PngWriter::finish()
{
    OrvoError error = drain(Z_FINISH);
    if (!error)
        error = writeChunk("IEND", nullptr, 0);
    if (!error) {
        // The height is known now: into the header, with the header's check sum.
        const QByteArray data = header(m_width, quint32(m_rows));
        const QByteArray patch = data + bigEndian(chunkCrc("IHDR", data.constData(), data.size()));
        // A short write sets no errno, so a stale value must not be reported; 0 turns into EIO
        // below.
        errno = 0;
        // Offset 16 is past the 8 signature bytes, the chunk's length and its type. The patch is
        // 13 header bytes and 4 of check sum, the same size as what it replaces.
        if (m_inMemory)
            m_picture.replace(16, patch.size(), patch);
        else if (::pwrite(m_file->fd(), patch.constData(), size_t(patch.size()), 16) != patch.size())
            error = systemError(errno ? errno : EIO, QStringLiteral("write the picture"), m_path);
    }
    if (!error && m_inMemory) {
        // From here on cancel no longer clears m_picture, so the finished picture stays to be
        // taken.
        m_inMemory = false;
    } else if (!error) {
        error = m_file->commit();
    }
    if (error) {
        cancel();
        return error;
    }
    deflateEnd(m_zip.get());
    m_zip.reset();
    return {};
}

void PngWriter::cancel()
{
    if (m_zip) {
        deflateEnd(m_zip.get());
        m_zip.reset();
    }
    if (m_inMemory)
        m_picture.clear();
    m_inMemory = false;
    m_file->discard();
}
