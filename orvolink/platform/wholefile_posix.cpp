/*
 * Reads and replaces whole settings files with plain POSIX calls, and creates chains of folders. A
 * replacement keeps a fixed order: resolve the target, create a temporary file beside it, set its
 * mode, write, fsync, close, rename, then sync the folder. Up to the rename each step runs only if
 * the ones before it succeeded, and a failure removes the temporary file. systemError is given
 * errno straight after the failed call, before another call can change it.
 */
#include "wholefile.h"
#include "systemerror.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WholeFile {
namespace {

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
    // Closes early so that the caller sees the result, which the destructor could not report. The
    // descriptor becomes -1 whatever the result, so that the destructor does not close the same
    // number again after it may have been reused.
    int close()
    {
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

// Repeats an open that a signal interrupted; another failure returns a negative value with errno
// left for the caller. The mode matters only together with O_CREAT.
int openRetrying(const QByteArray &native, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(native.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

OrvoError notRegular(const QString &action, const QString &path)
{
    return {OrvoError::PathFileAccessError,
            QStringLiteral("Path/File access error: cannot %1 '%2': not a regular file")
                .arg(action, path)};
}

OrvoError tooLarge(const QString &path)
{
    return {OrvoError::InvalidFileFormat,
            QStringLiteral("Invalid file format: '%1' is larger than %2 bytes, too large for a "
                           "settings file")
                .arg(path, QString::number(maxSize))};
}

// One write may take fewer bytes than asked, so the loop moves on by what was accepted: if 4 of 10
// bytes go out, the next call offers the other 6. Empty content skips the loop and succeeds.
OrvoError writeAll(int fd, const QByteArray &bytes, const QString &path)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemError(errno, QStringLiteral("write"), path);
        }
        data += n;
        left -= n;
    }
    return {};
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can be opened as a
// folder in all three cases.
QByteArray folderOf(const QByteArray &native)
{
    const qsizetype slash = native.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return native.left(slash);
}

// A name no other writer uses, hidden next to the file it will replace.
QByteArray temporaryNameFor(const QByteArray &target)
{
    // Staying in the target's folder keeps the rename within one file system, which rename
    // requires. For "/d/a.ini" and a tag of 255 the name is "/d/.a.ini.ff.tmp"; without a slash
    // the folder part is empty.
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash + 1);
    const QByteArray base = target.mid(slash + 1);
    const quint64 tag = QRandomGenerator::global()->generate64();
    return folder + '.' + base + '.' + QByteArray::number(tag, 16) + ".tmp";
}

} // namespace

Result<std::optional<QByteArray>> readIfPresent(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that a FIFO without a writer cannot hold the open.
    const int fd = openRetrying(native, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::optional<QByteArray>();
        return systemError(errno, QStringLiteral("open"), path);
    }
    Descriptor in(fd);

    // Type and size are taken from the open descriptor, not from the path, so they belong to the
    // very file that is read even if the name changes hands meanwhile.
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        return systemError(errno, QStringLiteral("read"), path);
    if (!S_ISREG(st.st_mode))
        return notRegular(QStringLiteral("read"), path);
    if (st.st_size > maxSize)
        return tooLarge(path);

    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemError(errno, QStringLiteral("read"), path);
        }
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (bytes.size() + n > maxSize)
            return tooLarge(path);
        bytes.append(buffer, n);
    }
    return std::optional<QByteArray>(bytes);
}

// Creates each prefix of the path in turn: "/a/b" tries "/a", then "/a/b". A trailing slash merely
// repeats the last folder, which then exists already. An empty path does nothing and succeeds.
OrvoError makeFolders(const QString &folder)
{
    const QByteArray native = QFile::encodeName(folder);
    for (qsizetype end = 1; end <= native.size(); ++end) {
        if (end < native.size() && native.at(end) != '/')
            continue;
        const QByteArray step = native.left(end);
        if (::mkdir(step.constData(), 0777) == 0)
            continue;
        if (errno != EEXIST)
            return systemError(errno, QStringLiteral("create the folder"), folder);
        // EEXIST is also reported for a plain file of that name, so the type is checked. stat
        // follows links, so a link to a folder will do.
        struct stat st;
        if (::stat(step.constData(), &st) != 0)
            return systemError(errno, QStringLiteral("create the folder"), folder);
        if (!S_ISDIR(st.st_mode)) {
            return {OrvoError::PathNotFound,
                    QStringLiteral("Path not found: cannot create the folder '%1': '%2' is not a "
                                   "folder")
                        .arg(folder, QFile::decodeName(step))};
        }
    }
    return {};
}

OrvoError replace(const QString &path, const QByteArray &bytes)
{
    QByteArray target = QFile::encodeName(path);
    struct stat st;
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (!exists && errno != ENOENT)
        return systemError(errno, QStringLiteral("open"), path);
    if (exists) {
        if (!S_ISREG(st.st_mode))
            return notRegular(QStringLiteral("replace"), path);
        // Through a symbolic link to the file itself, so the link stays.
        char resolved[PATH_MAX];
        if (!::realpath(target.constData(), resolved))
            return systemError(errno, QStringLiteral("open"), path);
        target = resolved;
    }

    QByteArray temporary;
    int fd = -1;
    // O_EXCL refuses a name that is taken, the one failure that another random name can cure;
    // anything else ends the loop at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryNameFor(target);
        fd = openRetrying(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return systemError(errno, QStringLiteral("write"), path);
    Descriptor out(fd);

    OrvoError error;
    // The mode given to open is cut down by the umask, so an existing file's permission bits are
    // set explicitly. A new file keeps 0666 less the umask.
    if (exists && ::fchmod(out.get(), st.st_mode & 07777) != 0)
        error = systemError(errno, QStringLiteral("write"), path);
    if (!error)
        error = writeAll(out.get(), bytes, path);
    // On the disk before it takes the old file's place.
    if (!error && ::fsync(out.get()) != 0)
        error = systemError(errno, QStringLiteral("write"), path);
    // A delayed write error may surface only at close, so the file is closed before the rename.
    if (!error && out.close() != 0)
        error = systemError(errno, QStringLiteral("close"), path);
    if (!error && ::rename(temporary.constData(), target.constData()) != 0)
        error = systemError(errno, QStringLiteral("replace"), path);
    if (error) {
        ::unlink(temporary.constData());
        return error;
    }

    // The rename itself reaches the disk with the folder. Some file systems
    // cannot sync a folder and say so; the file is in place all the same.
    const int folder = openRetrying(folderOf(target), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        Descriptor dir(folder);
        if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
            return systemError(errno, QStringLiteral("write"), path);
    }
    return {};
}

} // namespace WholeFile
