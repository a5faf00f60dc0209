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

// --- The watch on a connection being opened ------------------------------------

namespace {

// A loopback listener on a port of its own; `listening` false leaves the
// port bound but refusing.
struct Listener {
    Fd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    sockaddr_in address{};

    explicit Listener(bool listening)
    {
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd.fd, reinterpret_cast<sockaddr *>(&address), length) != 0
            || (listening && ::listen(fd.fd, 4) != 0)
            || ::getsockname(fd.fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            ADD_FAILURE() << "cannot make a listener: " << std::strerror(errno);
    }

    // Opens a connection without waiting, as the socket layer does.
    int open() const
    {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 || errno != EINPROGRESS)
            ADD_FAILURE() << "the connection did not wait: " << std::strerror(errno);
        return client;
    }

    // The socket layer's second question after the opening's answer.
    int askAgain(int client) const
    {
        errno = 0;
        ::connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        return errno;
    }

    // Takes the next connection and resets it.
    void acceptAndReset() const
    {
        pollfd waiting{fd.fd, POLLIN, 0};
        ASSERT_EQ(::poll(&waiting, 1, kDeadlineMs), 1);
        Fd printer{::accept4(fd.fd, nullptr, nullptr, SOCK_CLOEXEC)};
        ASSERT_GE(printer.fd, 0) << std::strerror(errno);
        const linger resetOnClose{1, 0};
        ASSERT_EQ(::setsockopt(printer.fd, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose), 0);
    }
};

// Waits until the opening has its answer, whatever it is.
void waitForAnswer(int client)
{
    pollfd answered{client, POLLOUT, 0};
    ASSERT_EQ(::poll(&answered, 1, kDeadlineMs), 1);
}

// Waits until the connection is closed (reset, or refused): poll() tells
// that whatever it is asked.
void waitForClosed(int client)
{
    pollfd closed{client, 0, 0};
    ASSERT_EQ(::poll(&closed, 1, kDeadlineMs), 1);
    ASSERT_TRUE(closed.revents & POLLHUP) << closed.revents;
}

} // namespace

TEST(OpeningWatch, TellsAResetAfterTheAcceptFromARefusalBeforeAndAfterTheSecondQuestion)
{
    enum class Printer { Resets, Refuses, Accepts, QueueFull };
    struct Row {
        const char *what;
        Printer printer;
        bool askAgain; // the socket layer asked again before the look
        int secondAnswer;
        OpeningWatch::Seen seen;
    };
    const Row rows[] = {
        {"accepted and reset", Printer::Resets, false, 0, OpeningWatch::Seen::Reset},
        {"accepted and reset, then asked again", Printer::Resets, true, ECONNRESET, OpeningWatch::Seen::Reset},
        {"refused", Printer::Refuses, false, 0, OpeningWatch::Seen::Refused},
        {"accepted", Printer::Accepts, false, 0, OpeningWatch::Seen::Up},
        {"accepted, then asked again", Printer::Accepts, true, 0, OpeningWatch::Seen::Up},
        {"no answer yet", Printer::QueueFull, false, 0, OpeningWatch::Seen::Opening},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Listener listener(row.printer != Printer::Refuses);
        Fd filler;
        if (row.printer == Printer::QueueFull) {
            // A queue of one, taken: the system drops the next opening.
            ASSERT_EQ(::listen(listener.fd.fd, 0), 0);
            filler.fd = listener.open();
            waitForAnswer(filler.fd);
        }
        Fd client{listener.open()};
        if (row.printer == Printer::Resets) {
            listener.acceptAndReset();
            waitForClosed(client.fd);
        } else if (row.printer == Printer::Refuses) {
            waitForClosed(client.fd);
        } else if (row.printer == Printer::Accepts) {
            waitForAnswer(client.fd);
        }
        if (row.askAgain) {
            EXPECT_EQ(listener.askAgain(client.fd), row.secondAnswer) << std::strerror(errno);
        }

        OpeningWatch watch;
        ASSERT_TRUE(watch.watch(client.fd));
        EXPECT_TRUE(watch.watches(client.fd));
        EXPECT_FALSE(watch.watches(listener.fd.fd));
        EXPECT_EQ(watch.look(), row.seen);
        watch.stop();
        EXPECT_FALSE(watch.isWatching());
        // The socket stays its owner's.
        int type = 0;
        socklen_t length = sizeof type;
        EXPECT_EQ(::getsockopt(client.fd, SOL_SOCKET, SO_TYPE, &type, &length), 0);
    }
}
