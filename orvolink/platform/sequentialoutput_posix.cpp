#include "sequentialoutput.h"
#include "systemerror.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace SequentialOutput {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Owns a descriptor so that every early return closes it.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    // Closes now and reports the result; the destructor then does nothing.
    int close()
    {
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

// A temporary file that goes away unless it was put in place.
class TemporaryName
{
public:
    explicit TemporaryName(QByteArray name) : m_name(std::move(name)) {}
    ~TemporaryName()
    {
        if (!m_name.isEmpty())
            ::unlink(m_name.constData());
    }
    TemporaryName(const TemporaryName &) = delete;
    TemporaryName &operator=(const TemporaryName &) = delete;

    const char *get() const { return m_name.constData(); }
    void keep() { m_name.clear(); }

private:
    QByteArray m_name;
};

int openRetrying(const QByteArray &native, int flags)
{
    int fd;
    do {
        fd = ::open(native.constData(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

QString duration(milliseconds ms)
{
    if (ms.count() % 1000 == 0)
        return u"%1 s"_s.arg(ms.count() / 1000);
    return u"%1 ms"_s.arg(ms.count());
}

OrvoError openError(int err, const QString &path, const QByteArray &native)
{
    struct stat info {};
    if (err == ENXIO && ::stat(native.constData(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        return {OrvoError::DeviceIoError,
                u"Device I/O error: cannot open '%1': no program is reading from the FIFO"_s.arg(path)};
    }
    return systemError(err, u"open"_s, path);
}

// Follows a symbolic link at the end of `native` to the name it points at,
// link after link, so that the job replaces the file the link names and the
// link itself stays.
Result<QByteArray> followLinks(QByteArray native, const QString &path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return native;
        QByteArray target(qsizetype(PATH_MAX), Qt::Uninitialized);
        const ssize_t n = ::readlink(native.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return systemError(errno, u"open"_s, path);
        target.truncate(n);
        if (target.startsWith('/'))
            native = target;
        else
            native = native.left(native.lastIndexOf('/') + 1) + target;
    }
    return systemError(ELOOP, u"open"_s, path);
}

// What a new file gets: 0666 less the process's umask.
mode_t creationMode()
{
    QFile status(u"/proc/self/status"_s);
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(0666 & ~mask);
            }
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mode_t(0666 & ~mask);
}

OrvoError writeInPlace(Descriptor &out, const QString &path, const QByteArray &bytes,
                       const Options &options)
{
    if (OrvoError error = writeAll(out.get(), bytes, path, options))
        return error;
    // Some file systems report a failed write only at the close.
    if (out.close() != 0)
        return systemError(errno, u"close"_s, path);
    return {};
}

// The job in a temporary file beside `native`, renamed over it once whole.
// `existing` describes the file it replaces, or is null when there is none.
OrvoError replaceWhole(const QByteArray &native, const QString &path, const QByteArray &bytes,
                       const Options &options, const struct stat *existing)
{
    const QString action = existing ? u"replace"_s : u"create"_s;
    QByteArray pattern = native.left(native.lastIndexOf('/') + 1) + ".orvolink-job.XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return systemError(errno, action, path);
    Descriptor out(fd);
    TemporaryName temporary(pattern);

    // The new file takes the old one's permissions, and its owner where the
    // system lets it; a new file gets what creating it would have given.
    const mode_t mode = existing ? (existing->st_mode & 07777) : creationMode();
    if (::fchmod(out.get(), mode) != 0)
        return systemError(errno, action, path);
    if (existing) {
        struct stat made {};
        if (::fstat(out.get(), &made) == 0
            && (made.st_uid != existing->st_uid || made.st_gid != existing->st_gid)
            && ::fchown(out.get(), existing->st_uid, existing->st_gid) != 0) {
            (void)::fchown(out.get(), uid_t(-1), existing->st_gid);
        }
    }

    if (OrvoError error = writeAll(out.get(), bytes, path, options))
        return error;
    // Every byte on the disk before the name moves: a crash leaves the old file.
    if (::fsync(out.get()) != 0)
        return systemError(errno, u"write"_s, path);
    if (out.close() != 0)
        return systemError(errno, u"close"_s, path);
    if (::rename(temporary.get(), native.constData()) != 0)
        return systemError(errno, action, path);
    temporary.keep();
    return {};
}

} // namespace

OrvoError writeAll(int fd, QByteArrayView bytes, const QString &path, const Options &options)
{
    const WriteCall &call = options.writeCall ? options.writeCall : WriteCall(::write);
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    Clock::time_point lastProgress = Clock::now();
    bool saidReady = false;
    while (left > 0) {
        const ssize_t n = call(fd, data, size_t(left));
        if (n > 0) {
            data += n;
            left -= n;
            lastProgress = Clock::now();
            saidReady = false;
            continue;
        }
        if (n == 0) {
            return {OrvoError::DeviceIoError,
                    u"Device I/O error: '%1' accepted %2 of %3 bytes"_s.arg(
                        path, QString::number(bytes.size() - left), QString::number(bytes.size()))};
        }
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err != EAGAIN && err != EWOULDBLOCK)
            return systemError(err, u"write"_s, path);

        // The device or FIFO takes nothing now: wait for it, up to the stall timeout.
        const auto idle = std::chrono::duration_cast<milliseconds>(Clock::now() - lastProgress);
        if (idle >= options.stallTimeout) {
            return {OrvoError::DeviceTimeout,
                    u"Device timeout: '%1' took no data for %2 (%3 of %4 bytes written)"_s
                        .arg(path, duration(options.stallTimeout))
                        .arg(bytes.size() - left)
                        .arg(bytes.size())};
        }
        const int wait = int(std::min<qint64>((options.stallTimeout - idle).count(), INT_MAX));
        if (saidReady) {
            // Devices that cannot tell when they are ready report ready at
            // once: try again a little later instead of spinning.
            ::poll(nullptr, 0, std::min(wait, 10));
            saidReady = false;
            continue;
        }
        pollfd ready{fd, POLLOUT, 0};
        const int r = ::poll(&ready, 1, wait);
        if (r < 0 && errno != EINTR)
            return systemError(errno, u"write"_s, path);
        saidReady = r > 0;
    }
    return {};
}

OrvoError write(const QString &path, const QByteArray &bytes, Target target, const Options &options)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking: a FIFO without a reader fails here at once, and every
    // later wait has the stall timeout.
    const int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

    if (target == Target::Device) {
        const int fd = openRetrying(native, flags | O_TRUNC);
        if (fd < 0)
            return openError(errno, path, native);
        Descriptor out(fd);
        return writeInPlace(out, path, bytes, options);
    }

    // Opened as named, without creating or emptying anything, only to learn
    // what is there and whether it may be written.
    const int fd = openRetrying(native, flags);
    if (fd < 0) {
        const int err = errno;
        if (err != ENOENT)
            return openError(err, path, native);
        // Nothing there yet, or a link to a file not there yet: made where the link points.
        const Result<QByteArray> resolved = followLinks(native, path);
        if (!resolved.ok())
            return resolved.error();
        return replaceWhole(resolved.value(), path, bytes, options, nullptr);
    }
    Descriptor out(fd);
    struct stat info {};
    if (::fstat(out.get(), &info) != 0)
        return systemError(errno, u"open"_s, path);
    if (!S_ISREG(info.st_mode))
        return writeInPlace(out, path, bytes, options);

    // A regular file is replaced under the name the links lead to. A file
    // reached some other way (/dev/stdout of a redirected program) has no
    // such name; it is shared with whoever opened it and is emptied and
    // written in place, as opening it for output always did.
    const Result<QByteArray> resolved = followLinks(native, path);
    if (!resolved.ok())
        return resolved.error();
    struct stat named {};
    if (::stat(resolved.value().constData(), &named) != 0 || named.st_dev != info.st_dev
        || named.st_ino != info.st_ino) {
        if (::ftruncate(out.get(), 0) != 0)
            return systemError(errno, u"open"_s, path);
        return writeInPlace(out, path, bytes, options);
    }
    out.close();
    return replaceWhole(resolved.value(), path, bytes, options, &info);
}

} // namespace SequentialOutput
