#include "datafile.h"

#include "systemerror.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DataFile {

Result<QByteArray> read(QIODevice &device, const QString &name)
{
    // Files know their length; pipes and other streams are read to their end.
    const qint64 expected = device.isSequential() ? -1 : device.size() - device.pos();

    QByteArray data;
    if (expected > 0)
        data.reserve(expected);
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = device.read(chunk, sizeof chunk);
        if (n < 0) {
            return OrvoError(OrvoError::DeviceIoError,
                             QStringLiteral("Device I/O error: cannot read '%1' after %2 bytes: %3")
                                 .arg(name)
                                 .arg(data.size())
                                 .arg(device.errorString()));
        }
        if (n == 0) {
            // A stream that is merely idle has more to come.
            if (device.isSequential() && device.waitForReadyRead(-1))
                continue;
            break;
        }
        data.append(chunk, n);
    }

    // The file held less than its length said. Sending the part that arrived
    // would print a job that is not the file; it is not sent at all.
    if (expected >= 0 && data.size() < expected) {
        return OrvoError(OrvoError::InputPastEndOfFile,
                         QStringLiteral("Input past end of file: '%1' is %2 bytes long, "
                                        "but reading it ended after %3 bytes")
                             .arg(name)
                             .arg(expected)
                             .arg(data.size()));
    }
    return data;
}

namespace {

// Reads a stream (pipe, FIFO, device) to its end, waiting at most `stallMs`
// for each next piece. `fd` is non-blocking and is closed here.
Result<QByteArray> readStream(int fd, const QString &path, int stallMs)
{
    QByteArray data;
    char chunk[64 * 1024];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, stallMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled < 0) {
            const int err = errno;
            ::close(fd);
            return systemError(err, QStringLiteral("read"), path);
        }
        // A FIFO whose writer never came shows neither data nor an end.
        if (polled == 0) {
            ::close(fd);
            return OrvoError(OrvoError::DeviceTimeout,
                             QStringLiteral("Device timeout: no data from '%1' for %2 ms after %3 bytes")
                                 .arg(path)
                                 .arg(stallMs)
                                 .arg(data.size()));
        }
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return systemError(err, QStringLiteral("read"), path);
        }
        if (n == 0)
            break;
        data.append(chunk, n);
    }
    if (::close(fd) != 0 && errno != EINTR)
        return systemError(errno, QStringLiteral("close"), path);
    return data;
}

} // namespace

Result<QByteArray> read(const QString &path, int stallMs)
{
    // Opened here rather than by QFile so that a failure carries the
    // system's reason and its number. Non-blocking, so that opening a FIFO
    // does not wait for its writer.
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return systemError(errno, QStringLiteral("open"), path);

    // A folder opens like a file here but has no bytes to send.
    struct stat info {};
    const int statError = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (statError != 0) {
        ::close(fd);
        return systemError(statError, QStringLiteral("read"), path);
    }

    if (!S_ISREG(info.st_mode))
        return readStream(fd, path, stallMs);
    // A regular file is read as it is, blocking.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return OrvoError(OrvoError::PathFileAccessError,
                         QStringLiteral("Path/File access error: cannot open '%1': %2")
                             .arg(path, file.errorString()));
    }
    return read(file, path);
}

} // namespace DataFile
