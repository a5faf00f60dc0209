/*
 * Gathers bytes in a memory buffer and moves the whole buffer to a temporary file each time it
 * reaches memoryLimit. copyTo writes the file first and the buffer second, which is the order of
 * arrival because the buffer holds the newest bytes. The first failure to spill stays in m_error:
 * append then drops its bytes and copyTo returns that error without writing, until clear starts
 * afresh.
 */
#include "spool.h"

#include <QDir>
#include <QTemporaryFile>

namespace {

OrvoError deviceError(const QIODevice &device, const QString &action, const QString &name)
{
    return {OrvoError::DeviceIoError,
            QStringLiteral("Device I/O error: cannot %1 %2: %3").arg(action, name, device.errorString())};
}

} // namespace

Spool::Spool() = default;
Spool::~Spool() = default;

void Spool::append(QByteArrayView bytes)
{
    if (m_error)
        return;
    m_memory.append(bytes);
    m_size += bytes.size();
    // Tested after the append, so the buffer can pass the limit by one piece: 1,048,570 bytes plus
    // 10 makes 1,048,580, spilled in one write.
    if (m_memory.size() >= memoryLimit)
        spill();
}

void Spool::spill()
{
    if (!m_file) {
        // Qt gives no folder at all when TMPDIR names one that does not
        // exist; the file would then land in the root folder.
        const QString folder = QDir::tempPath();
        if (folder.isEmpty()) {
            m_error = {OrvoError::PathNotFound,
                       QStringLiteral("Path not found: no temporary folder for a large report: TMPDIR '%1' "
                                      "does not exist")
                           .arg(qEnvironmentVariable("TMPDIR"))};
            return;
        }
        m_file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/qvprinter-XXXXXX"));
        if (!m_file->open()) {
            // The message reads the file's error string, so it must be built before the reset
            // destroys the file.
            m_error = deviceError(*m_file, QStringLiteral("create"), QStringLiteral("a temporary file in ") + QDir::tempPath());
            m_file.reset();
            return;
        }
    }
    if (m_file->write(m_memory) != m_memory.size()) {
        m_error = deviceError(*m_file, QStringLiteral("write"), m_file->fileName());
        return;
    }
    m_memory.resize(0);  // keeps its memory for the next megabyte
}

OrvoError Spool::copyTo(QIODevice &out)
{
    if (m_error)
        return m_error;
    const auto put = [&out](QByteArrayView bytes) -> OrvoError {
        if (out.write(bytes.data(), bytes.size()) != bytes.size())
            return deviceError(out, QStringLiteral("write"), QStringLiteral("the report"));
        return {};
    };
    if (m_file) {
        if (!m_file->seek(0))
            return deviceError(*m_file, QStringLiteral("read"), m_file->fileName());
        QByteArray chunk;
        for (;;) {
            chunk = m_file->read(256 * 1024);
            if (chunk.isEmpty())
                break;
            if (const OrvoError error = put(chunk))
                return error;
        }
        // An empty chunk means either the end or a failed read; only the position tells them
        // apart.
        if (!m_file->atEnd())
            return deviceError(*m_file, QStringLiteral("read"), m_file->fileName());
    }
    return put(m_memory);
}

void Spool::clear()
{
    m_memory.clear();
    m_memory.squeeze();
    // Destroying the QTemporaryFile also removes it from the disk.
    m_file.reset();
    m_size = 0;
    m_error = {};
}
