#include "datafile.h"

#include "posixfile.h"
#include "systemerror.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace DataFile {
namespace {

constexpr qint64 kChunk = 64 * 1024;

QString sizeText(qint64 bytes)
{
    if (bytes >= (qint64(1) << 30) && bytes % (qint64(1) << 30) == 0)
        return u"%1 GiB"_s.arg(bytes >> 30);
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return u"%1 MiB"_s.arg(bytes >> 20);
    return u"%1 bytes"_s.arg(bytes);
}

OrvoError tooLargeToHold(const QString &name, qint64 size)
{
    return {OrvoError::OutOfMemory,
            u"Out of memory: '%1' is %2 bytes long, more than can be held in memory"_s.arg(name, QString::number(size))};
}

OrvoError pastStreamLimit(const QString &name, qint64 limit)
{
    return {OrvoError::OutOfMemory,
            u"Out of memory: '%1' delivers more than %2, the most read from a stream"_s.arg(
                name, sizeText(limit))};
}

OrvoError noMemory(const QString &name, qint64 got)
{
    return {OrvoError::OutOfMemory,
            u"Out of memory: no memory left to hold '%1' after %2 bytes"_s.arg(name, QString::number(got))};
}

OrvoError stalled(const QString &name, const Limits &limits, qint64 got)
{
    const qint64 ms = limits.stallTimeout.count();
    const QString wait = ms % 1000 == 0 ? u"%1 s"_s.arg(ms / 1000) : u"%1 ms"_s.arg(ms);
    return {OrvoError::DeviceTimeout,
            u"Device timeout: '%1' delivered nothing for %2 (%3 bytes read)"_s.arg(name, wait, QString::number(got))};
}

OrvoError endedEarly(const QString &name, qint64 expected, qint64 got)
{
    // The file held less than its length said. Sending the part that arrived
    // would print a job that is not the file; it is not sent at all.
    return {OrvoError::InputPastEndOfFile,
            u"Input past end of file: '%1' is %2 bytes long, but reading it ended after %3 bytes"_s
                .arg(name, QString::number(expected), QString::number(got))};
}

// Room for `size` bytes read straight into the array, or false when they
// cannot be held.
bool sizeFor(QByteArray &data, qint64 size)
{
    try {
        // Exactly this much: resize() would round the allocation up to grow.
        data = QByteArray(qsizetype(size), Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// Reads the open descriptor to its end. `expected` is a regular file's
// length, or -1 for a stream; `fifo` says whether a missing writer is to be
// told apart from an empty stream.
Result<QByteArray> readDescriptor(int fd, const QString &name, qint64 expected, bool fifo,
                                  const Limits &limits)
{
    const qint64 limit = std::max<qint64>(expected, 0) + limits.streamLimit;
    QByteArray data;
    if (expected > 0 && !sizeFor(data, expected))
        return tooLargeToHold(name, expected);

    qint64 got = 0;
    bool writerSeen = !fifo;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    char chunk[kChunk];
    try {
        for (;;) {
            // Straight into the array while it has room, then chunk by chunk.
            const bool intoData = got < data.size();
            char *to = intoData ? data.data() + got : chunk;
            const qint64 room = intoData ? data.size() - got : kChunk;
            const ssize_t n = ::read(fd, to, size_t(room));
            if (n > 0) {
                if (!intoData)
                    data.append(chunk, n);
                got += n;
                writerSeen = true;
                sinceProgress.restart();
                if (got > limit)
                    return pastStreamLimit(name, limits.streamLimit);
                continue;
            }
            if (n == 0) {
                if (!writerSeen) {
                    return OrvoError(OrvoError::DeviceIoError,
                                     u"Device I/O error: cannot read '%1': no program is writing to the FIFO"_s
                                         .arg(name));
                }
                break;
            }
            const int err = errno;
            if (err == EINTR)
                continue;
            if (err != EAGAIN && err != EWOULDBLOCK)
                return systemError(err, u"read"_s, name);
            // Nothing there yet, and someone holds the other end open.
            writerSeen = true;
            const qint64 left = limits.stallTimeout.count() - sinceProgress.elapsed();
            if (left <= 0)
                return stalled(name, limits, got);
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, int(std::min<qint64>(left, INT_MAX))) < 0 && errno != EINTR)
                return systemError(errno, u"read"_s, name);
        }
        data.truncate(qsizetype(got));
    } catch (const std::bad_alloc &) {
        return noMemory(name, got);
    }
    if (expected >= 0 && got < expected)
        return endedEarly(name, expected, got);
    return data;
}

} // namespace

Result<QByteArray> read(QIODevice &device, const QString &name, const Limits &limits)
{
    // Files know their length; pipes and other streams are read to their end.
    const qint64 expected = device.isSequential() ? -1 : device.size() - device.pos();
    const qint64 limit = std::max<qint64>(expected, 0) + limits.streamLimit;

    QByteArray data;
    if (expected > 0) {
        try {
            data.reserve(qsizetype(expected));
        } catch (const std::bad_alloc &) {
            return tooLargeToHold(name, expected);
        }
    }
    char chunk[kChunk];
    try {
        for (;;) {
            const qint64 n = device.read(chunk, sizeof chunk);
            if (n < 0) {
                return OrvoError(OrvoError::DeviceIoError,
                                 u"Device I/O error: cannot read '%1' after %2 bytes: %3"_s.arg(
                                     name, QString::number(data.size()), device.errorString()));
            }
            if (n > 0) {
                data.append(chunk, qsizetype(n));
                if (data.size() > limit)
                    return pastStreamLimit(name, limits.streamLimit);
                continue;
            }
            if (!device.isSequential())
                break;
            // A stream that is merely idle has more to come; one that waits
            // the whole stall timeout for nothing has stopped.
            QElapsedTimer waited;
            waited.start();
            if (device.waitForReadyRead(int(std::min<qint64>(limits.stallTimeout.count(), INT_MAX))))
                continue;
            if (waited.elapsed() >= limits.stallTimeout.count())
                return stalled(name, limits, data.size());
            break;
        }
    } catch (const std::bad_alloc &) {
        return noMemory(name, data.size());
    }
    if (expected >= 0 && data.size() < expected)
        return endedEarly(name, expected, data.size());
    return data;
}

Result<QByteArray> read(const QString &path, const Limits &limits)
{
    // Opened here rather than by QFile so that a failure carries the
    // system's reason and its number. Non-blocking, so that a FIFO with no
    // writer cannot hold the open.
    const int fd = PosixFile::openRetrying(QFile::encodeName(path), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return systemError(errno, u"open"_s, path);

    struct stat info {};
    int statError = ::fstat(fd, &info) != 0 ? errno : 0;
    // A folder opens like a file here but has no bytes to send.
    if (statError == 0 && S_ISDIR(info.st_mode))
        statError = EISDIR;
    if (statError != 0) {
        ::close(fd);
        return systemError(statError, u"read"_s, path);
    }
    const bool regular = S_ISREG(info.st_mode);
    Result<QByteArray> data =
        readDescriptor(fd, path, regular ? qint64(info.st_size) : -1, S_ISFIFO(info.st_mode), limits);
    ::close(fd);
    return data;
}

} // namespace DataFile
