/*
 * Hands each QIODevice write straight to ::write and turns the first failure into an OrvoError,
 * which later writes check before they touch the descriptor.
 */
#include "descriptordevice.h"

#include "systemerror.h"

#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

DescriptorDevice::DescriptorDevice(int fd, QString name)
    : m_fd(fd), m_name(std::move(name))
{
    // Unbuffered, so a write reaches writeData() at once and its return value tells whether the
    // system took the bytes.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 DescriptorDevice::readData(char *, qint64)
{
    return -1;
}

qint64 DescriptorDevice::writeData(const char *data, qint64 size)
{
    if (m_error)
        return -1;
    // The whole piece or a failure: partial writes continue, EINTR repeats.
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 sets no errno, so that case needs its own text.
        m_error = n < 0 ? systemError(errno, u"write"_s, m_name)
                        : OrvoError(OrvoError::DeviceIoError,
                                    u"Device I/O error: %1 took no more bytes"_s.arg(m_name));
        setErrorString(m_error.description());
        return -1;
    }
    return done;
}

#include "moc_descriptordevice.cpp"
