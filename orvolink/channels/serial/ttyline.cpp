/*
 * Opens, sets up, feeds and closes one tty descriptor, and turns failed system calls into errors
 * that name the device's path. open() hands the descriptor to a TtyLine at once, so a later step
 * that fails closes it through the destructor. write() returns at once when the line is full,
 * while drain() blocks until the last byte is out. close() is the way out that reports errors, and
 * it leaves the destructor nothing to do.
 */
#include "ttyline.h"

#include "posixfile.h"
#include "systemerror.h"
#include "ttyline_linux.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

OrvoError badSettings(const QString &text, const QString &why)
{
    return {OrvoError::InvalidPropertyValue,
            QStringLiteral("Invalid property value: serial settings '%1': %2").arg(text, why)};
}

OrvoError refusedSettings(const QString &text, const QString &path, int err)
{
    return badSettings(text,
                       QStringLiteral("'%1' refuses them: %2").arg(path, systemReason(err)));
}

TtyLine::TtyLine(int fd, QString path, QueueCall queueCall)
    : m_fd(fd), m_path(std::move(path)), m_queueCall(std::move(queueCall))
{
}

TtyLine::~TtyLine()
{
    if (m_fd < 0)
        return;
    // A line given up after a failure: its settings go back as well as
    // they can; the failure that ended the job is what the caller hears.
    if (m_found)
        (void)TtyTermios::restore(m_fd, *m_found);
    ::close(m_fd);
}

Result<std::unique_ptr<TtyLine>> TtyLine::open(const QString &path, const LineSettings &settings, QueueCall queueCall)
{
    // Non-blocking, so the open does not wait for a carrier and write() gets EAGAIN from a full
    // line; O_NOCTTY keeps the tty from becoming the program's controlling terminal.
    const int fd = PosixFile::openRetrying(QFile::encodeName(path), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return systemError(errno, QStringLiteral("open"), path);
    std::unique_ptr<TtyLine> line(new TtyLine(fd, path, std::move(queueCall)));
    if (!::isatty(fd))
        return systemError(ENOTTY, QStringLiteral("open"), path);
    // The port is ours alone for the job: another program writing into it
    // would mix two jobs on the printer.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK)
            return OrvoError{OrvoError::DeviceUnavailable,
                             QStringLiteral("Device unavailable: '%1' is in use by another program").arg(path)};
        return systemError(err, QStringLiteral("lock"), path);
    }
    // Kept before anything is changed; from here on every way out puts them back.
    line->m_found = TtyTermios::save(fd);
    if (!line->m_found)
        return systemError(errno, QStringLiteral("read the line settings of"), path);
    // A failing apply() may already have changed the line, since its read-back follows the set;
    // m_found is filled by now, so the destructor undoes it.
    if (const int err = line->apply(settings))
        return refusedSettings(settings.text(), path, err);
    return line;
}

int TtyLine::apply(const LineSettings &settings)
{
    return TtyTermios::makeRawWithSettings(m_fd, settings);
}

Result<qsizetype> TtyLine::write(QByteArrayView bytes)
{
    for (;;) {
        const ssize_t n = ::write(m_fd, bytes.data(), size_t(bytes.size()));
        if (n >= 0)
            return qsizetype(n);
        if (errno == EINTR)
            continue;
        // A full driver queue is no failure. A short count above is passed on as it is, so the
        // caller must offer the rest again.
        if (errno == EAGAIN)
            return qsizetype(0);
        return systemError(errno, QStringLiteral("write to"), m_path);
    }
}

int TtyLine::queued() const
{
    if (m_queueCall)
        return m_queueCall(m_fd);
    int held = 0;
    // A driver that cannot answer counts as holding nothing, so a closing caller goes on to
    // drain() instead of waiting for a count.
    if (::ioctl(m_fd, TIOCOUTQ, &held) != 0)
        return 0;
    return held;
}

Result<bool> TtyLine::cts() const
{
    int lines = 0;
    if (::ioctl(m_fd, TIOCMGET, &lines) == 0)
        return (lines & TIOCM_CTS) != 0;
    return systemError(errno, QStringLiteral("read the modem lines of"), m_path);
}

OrvoError TtyLine::drain()
{
    while (::tcdrain(m_fd) != 0) {
        if (errno != EINTR)
            return systemError(errno, QStringLiteral("wait for the last byte to leave"), m_path);
    }
    return {};
}

OrvoError TtyLine::close()
{
    const int fd = m_fd;
    // Cleared first, so the destructor returns early and cannot close a descriptor number that may
    // have been handed out again.
    m_fd = -1;
    OrvoError error;
    if (const int err = m_found ? TtyTermios::restore(fd, *m_found) : 0)
        error = systemError(err, QStringLiteral("restore the line settings of"), m_path);
    // Linux frees the descriptor even on EINTR, so that is no error. A failed restore is reported
    // ahead of a failed close.
    if (::close(fd) != 0 && errno != EINTR && !error)
        error = systemError(errno, QStringLiteral("close"), m_path);
    return error;
}
