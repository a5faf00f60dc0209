#include "sockethandle.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

namespace {

// The kernel's own struct (glibc's copy stops short of the byte counts);
// its state numbering has 7 for a closed connection.
constexpr __u8 kStateSynSent = 2;
constexpr __u8 kStateClosed = 7;

// The connection's figures as the kernel keeps them; false when it keeps none.
bool connectionInfo(int fd, tcp_info &info, socklen_t &length)
{
    info = {};
    length = sizeof info;
    return fd >= 0 && ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0;
}

} // namespace

bool SocketHandle::hold(qintptr descriptor)
{
    release(Release::Orderly);
    if (descriptor < 0)
        return false;
    m_fd = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
    return m_fd >= 0;
}

SocketHandle::Opening SocketHandle::open(const QHostAddress &address, quint16 port, int &error)
{
    release(Release::Reset);
    error = 0;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *in;
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol && address.scopeId().isEmpty()) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        length = sizeof *in6;
    } else {
        error = EAFNOSUPPORT;
        return Opening::Failed;
    }
    m_fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        error = errno;
        return Opening::Failed;
    }
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&storage), length) == 0)
        return Opening::Up;
    // Interrupted, a non-blocking connection goes on coming up all the same.
    if (errno == EINPROGRESS || errno == EINTR)
        return Opening::Pending;
    error = errno;
    ::close(m_fd);
    m_fd = -1;
    return Opening::Failed;
}

int SocketHandle::openingError() const
{
    if (m_fd < 0)
        return EBADF;
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0)
        return errno;
    return pending;
}

qint64 SocketHandle::send(const char *data, qint64 size)
{
    if (m_fd < 0)
        return -EBADF;
    for (;;) {
        // No SIGPIPE for a peer that has gone: the error says it.
        const ssize_t sent = ::send(m_fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            return sent;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -errno;
    }
}

SocketHandle::Incoming SocketHandle::drain(int &error)
{
    error = 0;
    if (m_fd < 0) {
        error = EBADF;
        return Incoming::Failed;
    }
    char scratch[16384];
    for (;;) {
        const ssize_t got = ::recv(m_fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got > 0)
            continue;
        if (got == 0) {
            // The end of the stream reads as such even when a reset came
            // after it; the reset leaves its error behind.
            int pending = 0;
            socklen_t length = sizeof pending;
            if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending != 0) {
                error = pending;
                return Incoming::Failed;
            }
            return Incoming::PeerDone;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Incoming::Nothing;
        error = errno;
        return Incoming::Failed;
    }
}

bool SocketHandle::isGone() const
{
    return look().gone;
}

qint64 SocketHandle::acknowledged() const
{
    return look().acknowledged;
}

SocketHandle::Look SocketHandle::look() const
{
    Look look;
    if (m_fd < 0)
        return look;
    tcp_info info;
    socklen_t length = 0;
    if (!connectionInfo(m_fd, info, length)) {
        look.gone = info.tcpi_state == kStateClosed;
        return look;
    }
    look.gone = info.tcpi_state == kStateClosed;
    if (length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return look;
    // The count starts at 1 for our opening (the SYN), and the kernel keeps
    // it after a reset, when the queue it would otherwise be read from is
    // gone. The end of our sending side (the FIN) adds one more, which the
    // caller's own count of bytes sent bounds.
    look.acknowledged = info.tcpi_bytes_acked > 0 ? qint64(info.tcpi_bytes_acked) - 1 : 0;
    if (length >= offsetof(tcp_info, tcpi_data_segs_out) + sizeof info.tcpi_data_segs_out)
        look.transmitted = info.tcpi_data_segs_out > 0;
    return look;
}

int SocketHandle::unacknowledged() const
{
    int count = 0;
    if (m_fd < 0 || ::ioctl(m_fd, SIOCOUTQ, &count) != 0)
        return -1;
    return count;
}

bool SocketHandle::endSending()
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    if (::shutdown(m_fd, SHUT_WR) == 0) {
        m_sendingEnded = true;
        return true;
    }
    // A connection the peer has reset is no longer connected, and says only
    // that; the reset itself waits in the socket's pending error.
    if (errno == ENOTCONN) {
        int pending = 0;
        socklen_t length = sizeof pending;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending != 0)
            errno = pending;
    }
    return false;
}

void SocketHandle::release(Release how)
{
    if (m_fd < 0)
        return;
    if (how == Release::Reset) {
        const linger resetOnClose{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose);
    } else if (!m_sendingEnded) {
        // The peer reads the end of the job, then the end of the stream.
        ::shutdown(m_fd, SHUT_WR);
    }
    // The connection is gone either way; a failing close has nothing left
    // to tell (no data rides on it after the reset or the orderly end).
    ::close(m_fd);
    m_fd = -1;
    m_sendingEnded = false;
}

bool OpeningWatch::watch(qintptr descriptor)
{
    stop();
    if (descriptor < 0)
        return false;
    m_fd = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
    return m_fd >= 0;
}

void OpeningWatch::stop()
{
    // Only our handle goes: the socket stays the socket layer's.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool OpeningWatch::watches(qintptr descriptor) const
{
    struct stat ours{};
    struct stat theirs{};
    return m_fd >= 0 && descriptor >= 0 && ::fstat(m_fd, &ours) == 0 && ::fstat(int(descriptor), &theirs) == 0
           && ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino;
}

OpeningWatch::Seen OpeningWatch::look() const
{
    tcp_info info;
    socklen_t length = 0;
    if (!connectionInfo(m_fd, info, length)
        || length < offsetof(tcp_info, tcpi_segs_out) + sizeof info.tcpi_segs_out
        || length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return Seen::Opening;
    if (info.tcpi_state == kStateSynSent)
        return Seen::Opening;
    if (info.tcpi_state != kStateClosed)
        return Seen::Up;
    // The opening (the SYN) counts one acknowledged: the printer answered
    // it, so the connection came up and was reset. A refusal leaves the
    // opening sent and unacknowledged. Nothing sent at all on a closed
    // socket is the socket layer's second question having cleared it.
    if (info.tcpi_bytes_acked > 0 || info.tcpi_segs_out == 0)
        return Seen::Reset;
    return Seen::Refused;
}
