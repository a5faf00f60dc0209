#pragma once

#include "orvoerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

// The POSIX file code every writer in the project shares: an owned
// descriptor, an open that survives signals, a write that takes all bytes,
// folders made as mkdir -p makes them, a whole file read with a size limit,
// and a file replaced atomically. Errors name the path the caller knows and
// carry the system's reason.
namespace PosixFile {

// Owns a descriptor, so that every early return closes it.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Closes now and reports close(2)'s result; the destructor then does nothing.
    int close();

private:
    int m_fd;
};

// A file written in pieces under a temporary name beside `path`, that
// takes `path`'s name only when committed: a reader sees the old file or the
// whole new one, never a part. A new file gets what any new file of the
// user's gets (0666 less the umask). Discarding it, or dropping it
// uncommitted, removes what it wrote. Errors say what the file is ("the
// picture": "cannot create the picture '...'").
class NewFile
{
public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    // Discards any file under way first.
    [[nodiscard]] OrvoError create(const QString &path, const QString &what);
    // The descriptor to write to; -1 when no file is under way.
    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Closes the file and gives it its name; on failure the target stays as
    // it was and the temporary file is removed.
    [[nodiscard]] OrvoError commit();
    void discard();

private:
    int m_fd = -1;
    QByteArray m_temporary;
    QString m_path;
    QString m_what;
};

// open(2), repeated while a signal interrupts it; -1 with errno on failure.
int openRetrying(const QByteArray &native, int flags, mode_t mode = 0666);

// The system's write(2), or a stand-in with its contract.
using WriteCall = std::function<ssize_t(int fd, const void *data, size_t size)>;

struct WriteOptions {
    // How long a device or FIFO opened without blocking may take no data.
    std::chrono::milliseconds stallTimeout{10000};
    // The call that moves bytes to the descriptor.
    WriteCall writeCall;
};

// All of `bytes` to `fd`, through as many calls as it takes. Partial writes
// continue where they stopped, EINTR repeats the call, EAGAIN waits for the
// descriptor up to the stall timeout (error 24); a call that takes no bytes
// or fails ends it with an error naming `path`.
OrvoError writeAll(int fd, QByteArrayView bytes, const QString &path, const WriteOptions &options = {});

// Creates `folder` and the folders on its way with `mode` (less the umask),
// as mkdir -p does. A step that exists but is not a folder is error 76.
OrvoError makeFolders(const QString &folder, mode_t mode = 0777);

// A regular file read whole, up to a size limit. Only regular files are
// read: a device, FIFO or folder never makes the read endless or blocking.
struct WholeRead {
    enum class Outcome { Read, Missing, NotRegular, TooLarge, Failed };
    Outcome outcome = Outcome::Failed;
    QByteArray bytes;
    // The system's reason, when the outcome is Failed ("cannot open" or
    // "cannot read"), and its errno for a caller that words it itself.
    OrvoError error;
    int systemErrno = 0;
    // The file's type (S_IFDIR, S_IFIFO, ...), when the outcome is NotRegular.
    mode_t type = 0;
};
WholeRead readWhole(const QString &path, qint64 maxSize);

// Follows a symbolic link at the end of `native` to the name it points at,
// link after link, so that a replacement lands where the link leads and the
// link itself stays. A name that is not a link is returned as it is.
Result<QByteArray> followLinks(QByteArray native, const QString &path);

// Puts `bytes` in place of the file at `native` (a name links do not lead
// away from): they go to a temporary file in the same folder, reach the
// disk, and the temporary file is renamed over the target, so a reader sees
// the old file or the new one, never half. The new file takes the old one's
// permissions and, where the system lets it, its owner and group (`existing`,
// or null when there is no file yet: then it gets what creating it gives);
// where it stays the writer's, the set-user-ID bit goes, and where it stays
// in the writer's group, the group's permissions go. On any
// failure the target stays exactly as it was and the temporary file is
// removed. `action` is what errors say the caller was doing ("replace").
OrvoError replaceWhole(const QByteArray &native, const QString &path, QByteArrayView bytes,
                       const struct stat *existing, const QString &action,
                       const WriteOptions &options = {});

} // namespace PosixFile
