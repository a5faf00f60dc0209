#include "sockethandle.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

bool SocketHandle::hold(qintptr descriptor)
{
    release(Release::Orderly);
    if (descriptor < 0)
        return false;
    m_fd = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
    return m_fd >= 0;
}

bool SocketHandle::peerEndedInOrder() const
{
    if (m_fd < 0)
        return false;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    // The peer's end arrived and nothing of ours is still unacknowledged;
    // a reset would have left the connection closed instead.
    int unacknowledged = 0;
    if (::ioctl(m_fd, SIOCOUTQ, &unacknowledged) != 0)
        return false;
    return info.tcpi_state == TCP_CLOSE_WAIT && unacknowledged == 0;
}

int SocketHandle::unacknowledged() const
{
    int count = 0;
    if (m_fd < 0 || ::ioctl(m_fd, SIOCOUTQ, &count) != 0)
        return -1;
    return count;
}

void SocketHandle::release(Release how)
{
    if (m_fd < 0)
        return;
    if (how == Release::Reset) {
        const linger resetOnClose{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose);
    }
    // The connection is gone either way; a failing close has nothing left
    // to tell (no data rides on it after the reset or the orderly end).
    ::close(m_fd);
    m_fd = -1;
}
