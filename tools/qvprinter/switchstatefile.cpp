#include "switchstatefile.h"

#include "systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SwitchStateFile {
namespace {

// Larger than any state file this program writes, by far.
constexpr qsizetype kMaxFileSize = 4096;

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
    int close()
    {
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

int openRetrying(const QByteArray &path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

OrvoError badFormat(const QString &path, int line, const QString &problem)
{
    return {OrvoError::InvalidFileFormat,
            QStringLiteral("Invalid file format: '%1' line %2: %3").arg(path, QString::number(line), problem)};
}

OrvoError notRegular(const QString &path)
{
    return {OrvoError::PathFileAccessError,
            QStringLiteral("Path/File access error: the state file '%1' is not a regular file")
                .arg(path)};
}

OrvoError tooLarge(const QString &path)
{
    return {OrvoError::InvalidFileFormat,
            QStringLiteral("Invalid file format: '%1' is larger than %2 bytes, too large for a state file")
                .arg(path)
                .arg(kMaxFileSize)};
}

// mkdir -p, with the system's reason when a level cannot be made.
OrvoError makeFolders(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    QString sofar;
    const QStringList parts = clean.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        sofar += (i == 0 ? QString() : QStringLiteral("/")) + parts[i];
        if (sofar.isEmpty())
            continue;
        if (::mkdir(QFile::encodeName(sofar).constData(), 0700) == 0 || errno == EEXIST) {
            if (!QFileInfo(sofar).isDir())
                return systemError(ENOTDIR, QStringLiteral("create folder"), sofar);
            continue;
        }
        return systemError(errno, QStringLiteral("create folder"), sofar);
    }
    return {};
}

OrvoError writeAll(int fd, const QByteArray &bytes, const QString &path)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return systemError(n < 0 ? errno : EIO, QStringLiteral("write"), path);
        data += n;
        left -= n;
    }
    return {};
}

} // namespace

QString defaultPath()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || !QDir::isAbsolutePath(home))
            return {};
        base = home + QStringLiteral("/.local/state");
    }
    return base + QStringLiteral("/qvprinter/switches");
}

QByteArray format(const SwitchBank::Words &stored)
{
    QByteArray text("# qvprinter: memory switches stored in non-volatile memory\n");
    for (int s = 0; s < SwitchBank::switchCount; ++s)
        text += QByteArray::number(s) + ' ' + SwitchBank::wordText(stored[size_t(s)]).toLatin1() + '\n';
    return text;
}

Result<SwitchBank::Words> load(const QString &path)
{
    // Non-blocking, so that a FIFO without a writer cannot hold the open.
    const int fd = openRetrying(QFile::encodeName(path), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return SwitchBank::Words{};
        return systemError(errno, QStringLiteral("open"), path);
    }
    Descriptor in(fd);
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        return systemError(errno, QStringLiteral("read"), path);
    if (!S_ISREG(st.st_mode))
        return notRegular(path);

    QByteArray text;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return systemError(errno, QStringLiteral("read"), path);
        if (n == 0)
            break;
        text.append(buffer, n);
        if (text.size() > kMaxFileSize)
            return tooLarge(path);
    }

    SwitchBank::Words stored{};
    int next = 0;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const int lineNumber = int(i) + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QByteArray expected = QByteArray::number(next) + ' ';
        bool digitsOk = line.size() == 6 && line.startsWith(expected);
        for (int k = 2; k < 6 && digitsOk; ++k) {
            const char c = line[k];
            digitsOk = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        }
        if (next >= SwitchBank::switchCount) {
            return badFormat(path, lineNumber, QStringLiteral("more than %1 switches").arg(SwitchBank::switchCount));
        }
        if (!digitsOk) {
            return badFormat(path, lineNumber,
                             QStringLiteral("expected switch %1 and four upper-case hexadecimal digits, "
                                            "such as \"%1 0400\"")
                                 .arg(next));
        }
        stored[size_t(next++)] = quint16(line.mid(2).toUShort(nullptr, 16));
    }
    if (next != SwitchBank::switchCount) {
        return badFormat(path, int(lines.size()),
                         QStringLiteral("%1 of %2 switches").arg(next).arg(SwitchBank::switchCount));
    }
    return stored;
}

OrvoError save(const QString &path, const SwitchBank::Words &stored)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (const OrvoError error = makeFolders(folder))
        return error;
    // Renaming over a FIFO or a device would destroy it.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return notRegular(path);

    QByteArray pattern = QFile::encodeName(path) + ".XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return systemError(errno, QStringLiteral("create"), QFile::decodeName(pattern));
    const QString temporary = QFile::decodeName(pattern);
    Descriptor out(fd);
    const auto failed = [&pattern](OrvoError error) {
        ::unlink(pattern.constData());
        return error;
    };

    if (const OrvoError error = writeAll(out.get(), format(stored), temporary))
        return failed(error);
    if (::fsync(out.get()) != 0)
        return failed(systemError(errno, QStringLiteral("sync"), temporary));
    if (out.close() != 0)
        return failed(systemError(errno, QStringLiteral("close"), temporary));
    if (::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0)
        return failed(systemError(errno, QStringLiteral("replace"), path));

    // The rename itself lasts once the folder is synced.
    const int dirFd = openRetrying(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return systemError(errno, QStringLiteral("open folder"), folder);
    Descriptor dir(dirFd);
    if (::fsync(dir.get()) != 0)
        return systemError(errno, QStringLiteral("sync folder"), folder);
    return {};
}

} // namespace SwitchStateFile
