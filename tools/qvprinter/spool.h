#pragma once

#include "orvoerror.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

class QIODevice;
class QTemporaryFile;

// Bytes collected now and copied out later, in constant memory: the first
// megabyte stays in memory, the rest goes to an unnamed temporary file. A
// report lists every event of a job before the summary that needs the whole
// job, and a job can be as large as the disk.
class Spool
{
public:
    Spool();
    ~Spool();

    void append(QByteArrayView bytes);
    void append(char c) { append(QByteArrayView(&c, 1)); }
    qint64 size() const { return m_size; }

    // Copies everything appended to `out`, in order.
    [[nodiscard]] OrvoError copyTo(QIODevice &out);
    // Empties the spool for the next job, and forgets any error.
    void clear();
    // The first failure to spill to the temporary file; appends after it are lost.
    const OrvoError &error() const { return m_error; }

    static constexpr qsizetype memoryLimit = 1024 * 1024;

private:
    void spill();

    QByteArray m_memory;
    std::unique_ptr<QTemporaryFile> m_file;
    qint64 m_size = 0;
    OrvoError m_error;
};
