#include "sequentialoutput.h"
#include "systemerror.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace SequentialOutput {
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

} // namespace

OrvoError write(const QString &path, const QByteArray &bytes, Target target)
{
    const QByteArray native = QFile::encodeName(path);
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_TRUNC;
    if (target == Target::File)
        flags |= O_CREAT;

    int fd;
    do {
        fd = ::open(native.constData(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return systemError(errno, QStringLiteral("open"), path);
    Descriptor out(fd);

    // One write of the whole job; the kernel may accept less than all of it
    // (pipes, devices, very large jobs), and then the rest follows.
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(out.get(), data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemError(errno, QStringLiteral("write"), path);
        }
        if (n == 0) {
            return {OrvoError::DeviceIoError,
                    QStringLiteral("Device I/O error: '%1' accepted %2 of %3 bytes")
                        .arg(path)
                        .arg(bytes.size() - left)
                        .arg(bytes.size())};
        }
        data += n;
        left -= n;
    }

    // Some file systems report a failed write only at the close.
    if (out.close() != 0)
        return systemError(errno, QStringLiteral("close"), path);
    return {};
}

} // namespace SequentialOutput
