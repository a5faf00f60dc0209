#include "posixfile.h"
#include "systemerror.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <variant>

using namespace Qt::StringLiterals;

namespace PosixFile {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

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

QString duration(milliseconds ms)
{
    if (ms.count() % 1000 == 0)
        return u"%1 s"_s.arg(ms.count() / 1000);
    return u"%1 ms"_s.arg(ms.count());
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

QByteArray folderOf(const QByteArray &native)
{
    const qsizetype slash = native.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return native.left(slash);
}

// Whether a replacement kept the old file's owner and group.
struct Ownership {
    bool owner = false;
    bool group = false;
};

// Gives the file at `fd` the owner and group of `old`, as far as the system
// lets this writer: only a privileged one may give a file away, anyone may
// give it a group they are in. What the system refuses (EPERM, or EINVAL for
// an owner this user namespace cannot name) leaves the file as ours; any
// other failure is returned as its errno.
std::variant<Ownership, int> keepOwner(int fd, const struct stat &old)
{
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return errno;
    Ownership kept{made.st_uid == old.st_uid, made.st_gid == old.st_gid};
    if (kept.owner && kept.group)
        return kept;
    const auto refused = [] { return errno == EPERM || errno == EINVAL; };
    if (::fchown(fd, old.st_uid, old.st_gid) == 0)
        return Ownership{true, true};
    if (!refused())
        return errno;
    if (!kept.group) {
        if (::fchown(fd, uid_t(-1), old.st_gid) == 0)
            kept.group = true;
        else if (!refused())
            return errno;
    }
    return kept;
}

} // namespace

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int Descriptor::close()
{
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc;
}

int openRetrying(const QByteArray &native, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(native.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

OrvoError writeAll(int fd, QByteArrayView bytes, const QString &path, const WriteOptions &options)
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

OrvoError makeFolders(const QString &folder, mode_t mode)
{
    const QByteArray native = QFile::encodeName(folder);
    for (qsizetype end = 1; end <= native.size(); ++end) {
        if (end < native.size() && native.at(end) != '/')
            continue;
        const QByteArray step = native.left(end);
        if (::mkdir(step.constData(), mode) == 0)
            continue;
        if (errno != EEXIST)
            return systemError(errno, u"create the folder"_s, folder);
        struct stat st;
        if (::stat(step.constData(), &st) != 0)
            return systemError(errno, u"create the folder"_s, folder);
        if (!S_ISDIR(st.st_mode)) {
            return {OrvoError::PathNotFound,
                    u"Path not found: cannot create the folder '%1': '%2' is not a folder"_s.arg(
                        folder, QFile::decodeName(step))};
        }
    }
    return {};
}

WholeRead readWhole(const QString &path, qint64 maxSize)
{
    using Outcome = WholeRead::Outcome;
    const auto failed = [&path](const QString &action) {
        const int err = errno;
        return WholeRead{Outcome::Failed, {}, systemError(err, action, path), err};
    };
    // Non-blocking, so that a FIFO without a writer cannot hold the open.
    const int fd = openRetrying(QFile::encodeName(path), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return {Outcome::Missing, {}, {}};
        return failed(u"open"_s);
    }
    Descriptor in(fd);

    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        return failed(u"read"_s);
    if (!S_ISREG(st.st_mode))
        return {Outcome::NotRegular, {}, {}, 0, mode_t(st.st_mode & S_IFMT)};
    if (st.st_size > maxSize)
        return {Outcome::TooLarge, {}, {}};

    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed(u"read"_s);
        }
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (bytes.size() + n > maxSize)
            return {Outcome::TooLarge, {}, {}};
        bytes.append(buffer, n);
    }
    return {Outcome::Read, bytes, {}};
}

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

OrvoError replaceWhole(const QByteArray &native, const QString &path, QByteArrayView bytes,
                       const struct stat *existing, const QString &action, const WriteOptions &options)
{
    // Hidden beside the file it will replace, under a name no other writer uses.
    const qsizetype slash = native.lastIndexOf('/');
    // (The name is cut short so that it stays a valid name for any target.)
    QByteArray pattern = native.left(slash + 1) + '.' + native.mid(slash + 1).left(200) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return systemError(errno, action, path);
    Descriptor out(fd);
    TemporaryName temporary(pattern);

    // The new file takes the old one's owner where the system lets it, then
    // its permissions (after the owner: a change of owner clears the set-ID
    // bits); a new file gets what creating it would have given.
    mode_t mode = existing ? (existing->st_mode & 07777) : creationMode();
    if (existing) {
        const std::variant<Ownership, int> kept = keepOwner(out.get(), *existing);
        if (const int *err = std::get_if<int>(&kept))
            return systemError(*err, action, path);
        // What the old file gave its owner and its group does not pass to the
        // writer and the writer's group when the new file is theirs.
        const Ownership ownership = std::get<Ownership>(kept);
        if (!ownership.owner)
            mode &= ~mode_t(S_ISUID);
        if (!ownership.group)
            mode &= ~mode_t(S_IRWXG | S_ISGID);
    }
    if (::fchmod(out.get(), mode) != 0)
        return systemError(errno, action, path);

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

    // The rename itself reaches the disk with the folder. Some file systems
    // cannot sync a folder and say so; the file is in place all the same.
    const int folder = openRetrying(folderOf(native), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        Descriptor dir(folder);
        if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
            return systemError(errno, u"write"_s, path);
    }
    return {};
}

NewFile::~NewFile()
{
    discard();
}

OrvoError NewFile::create(const QString &path, const QString &what)
{
    discard();
    m_path = path;
    m_what = what;
    m_temporary = QFile::encodeName(path) + ".XXXXXX";
    m_fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
    if (m_fd < 0) {
        const int err = errno;
        m_temporary.clear();
        return systemError(err, QStringLiteral("create ") + what, path);
    }
    // mkostemp makes the file private; the new file is for whoever may read
    // any new file of this user's.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(m_fd, 0666 & ~mask) != 0) {
        const OrvoError error = systemError(errno, QStringLiteral("set the permissions of ") + what, path);
        discard();
        return error;
    }
    return {};
}

OrvoError NewFile::commit()
{
    OrvoError error;
    if (::close(std::exchange(m_fd, -1)) != 0)
        error = systemError(errno, QStringLiteral("close ") + m_what, m_path);
    else if (::rename(m_temporary.constData(), QFile::encodeName(m_path).constData()) != 0)
        error = systemError(errno, QStringLiteral("give ") + m_what + QStringLiteral(" its name"), m_path);
    else
        m_temporary.clear();
    if (error)
        discard();
    return error;
}

void NewFile::discard()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

} // namespace PosixFile
