// The socket handle on a real loopback connection, for the moments a
// channel's events cannot place on purpose: a reset that has already
// arrived when we end our sending side.
#include "sockethandle.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kDeadlineMs = 10000;

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

TEST(SocketHandle, EndingOurSideAfterThePeersResetTellsTheReset)
{
    Fd listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    ASSERT_GE(listener.fd, 0) << std::strerror(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(listener.fd, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener.fd, reinterpret_cast<sockaddr *>(&address), &length), 0);

    Fd client{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    ASSERT_EQ(::connect(client.fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << std::strerror(errno);
    Fd printer{::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC)};
    ASSERT_GE(printer.fd, 0) << std::strerror(errno);

    SocketHandle handle;
    ASSERT_TRUE(handle.hold(client.fd));
    // The printer resets the connection; we wait until the reset is here.
    const linger resetOnClose{1, 0};
    ASSERT_EQ(::setsockopt(printer.fd, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose), 0);
    ::close(std::exchange(printer.fd, -1));
    pollfd arrived{handle.descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&arrived, 1, kDeadlineMs), 1);
    ASSERT_TRUE(arrived.revents & (POLLERR | POLLHUP)) << arrived.revents;

    errno = 0;
    EXPECT_FALSE(handle.endSending());
    EXPECT_EQ(errno, ECONNRESET) << std::strerror(errno);
}
