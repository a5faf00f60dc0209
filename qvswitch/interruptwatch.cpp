/*
 * Carries SIGINT from a signal handler into the Qt event loop through a socket pair held in
 * globals, since the handler gets no object pointer. The constructor opens the pair, attaches the
 * notifier and only then installs the handler; the destructor undoes this in reverse.
 */
#include "interruptwatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pair[2] = {-1, -1};
struct sigaction g_previous = {};

void onInterrupt(int)
{
    // The handler can run between a failed call and the check of its errno, so write() must not
    // leave its own value there.
    const int saved = errno;
    const char byte = 1;
    // Non-blocking: a full pair drops the byte; one is enough to be seen.
    const ssize_t written = ::write(g_pair[1], &byte, 1);
    (void)written;
    errno = saved;
}

} // namespace

InterruptWatch::InterruptWatch(QObject *parent) : QObject(parent)
{
    // Another watch holds the pair: this one stays idle, and its destructor then touches nothing.
    if (g_pair[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0) {
        g_pair[0] = g_pair[1] = -1;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_pair[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &InterruptWatch::onReadable);

    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: a write under way is not cut short.
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, &g_previous) != 0) {
        m_notifier.reset();
        ::close(g_pair[0]);
        ::close(g_pair[1]);
        g_pair[0] = g_pair[1] = -1;
        return;
    }
    m_watching = true;
}

InterruptWatch::~InterruptWatch()
{
    if (!m_watching)
        return;
    ::sigaction(SIGINT, &g_previous, nullptr);
    // The notifier goes before its descriptor is closed, as the number may be reused.
    m_notifier.reset();
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
}

void InterruptWatch::onReadable()
{
    char bytes[16];
    ssize_t n;
    qsizetype count = 0;
    // Drains the pair before emitting: 20 waiting bytes arrive as 16, then 4, then EAGAIN ends the
    // loop and 20 signals follow.
    do {
        n = ::read(g_pair[0], bytes, sizeof bytes);
        if (n > 0)
            count += n;
    } while (n > 0 || (n < 0 && errno == EINTR));
    for (qsizetype i = 0; i < count; ++i)
        emit interrupted();
}

#include "moc_interruptwatch.cpp"
