#include "tcpjobsource.h"

#include "virtualprinter.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qsizetype kChunk = 256 * 1024;
// Connections taken from the system and waiting their turn; the rest wait
// in the system's listen queue.
constexpr size_t kMaxWaiting = 30;
constexpr int kListenBacklog = 50;
// After the system could not hand over a connection (no descriptors left).
constexpr int kAcceptRetryMs = 200;
// Stopping reports what has arrived, up to this much.
constexpr int kChunksReadWhenStopping = 16;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Socket failures carry the numbers that socket components report for them.
OrvoError listenError(int error, const QString &address)
{
    int number;
    switch (error) {
    case EADDRINUSE:
        number = 10048;
        break;
    case EADDRNOTAVAIL:
        number = 10049;
        break;
    case EACCES:
    case EPERM:
        number = 10013;
        break;
    default:
        number = 10022;
        break;
    }
    return {number, QStringLiteral("cannot listen on %1: %2").arg(address, systemReason(error))};
}

QString hostPort(const QHostAddress &address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

quint16 portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
}

// The socket address of `address` and `port`; its length, 0 for an address
// that is neither IPv4 nor IPv6.
socklen_t socketAddress(const QHostAddress &address, quint16 port, sockaddr_storage &out)
{
    out = {};
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto &v6 = reinterpret_cast<sockaddr_in6 &>(out);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6.sin6_addr, &bytes, sizeof v6.sin6_addr);
        if (!address.scopeId().isEmpty()) {
            bool numeric = false;
            const uint index = address.scopeId().toUInt(&numeric);
            v6.sin6_scope_id = numeric ? index : ::if_nametoindex(address.scopeId().toLocal8Bit().constData());
        }
        return sizeof(sockaddr_in6);
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto &v4 = reinterpret_cast<sockaddr_in &>(out);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        v4.sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof(sockaddr_in);
    }
    return 0;
}

QString seconds(int ms)
{
    return QString::number(double(ms) / 1000.0) + QStringLiteral(" s");
}

} // namespace

TcpJobSource::TcpJobSource(VirtualPrinter &printer, const Settings &settings, QObject *parent)
    : QObject(parent), m_printer(printer), m_settings(settings), m_buffer(kChunk, Qt::Uninitialized)
{
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        endJob({JobEnding::IdleTimeout, seconds(m_settings.idleMs)});
    });
    m_acceptRetry.setSingleShot(true);
    m_acceptRetry.setInterval(kAcceptRetryMs);
    connect(&m_acceptRetry, &QTimer::timeout, this, &TcpJobSource::acceptWaiting);
}

TcpJobSource::~TcpJobSource()
{
    closeCurrent();
    for (const Connection &waiting : m_waiting)
        ::close(waiting.fd);
    m_acceptable.reset();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

OrvoError TcpJobSource::listen()
{
    const QString wanted = hostPort(m_settings.address, m_settings.port);
    sockaddr_storage address;
    socklen_t length = socketAddress(m_settings.address, m_settings.port, address);
    if (length == 0)
        return listenError(EAFNOSUPPORT, wanted);
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return listenError(errno, wanted);
    // A restart takes the port at once, while the last run's connections
    // still linger.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0 || ::listen(fd, kListenBacklog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        const int error = errno;
        ::close(fd);
        return listenError(error, wanted);
    }
    m_listenFd = fd;
    m_listening = hostPort(m_settings.address, portOf(address));
    m_acceptable = std::make_unique<QSocketNotifier>(m_listenFd, QSocketNotifier::Read);
    connect(m_acceptable.get(), &QSocketNotifier::activated, this, &TcpJobSource::acceptWaiting);
    return {};
}

void TcpJobSource::acceptWaiting()
{
    if (m_done || m_listenFd < 0)
        return;
    while (m_waiting.size() < kMaxWaiting) {
        // The address comes with the connection: asked for later, a
        // connection already reset would no longer tell it.
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            const QHostAddress from(reinterpret_cast<const sockaddr *>(&peer));
            m_waiting.push_back({fd, QStringLiteral("tcp ") + hostPort(from, portOf(peer))});
            continue;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED)
            continue;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            // No descriptor or memory to spare: the connection waits in the
            // listen queue, and taking it is tried again shortly.
            m_printer.note(QStringLiteral("cannot take a connection yet: %1").arg(systemReason(error)));
            m_acceptable->setEnabled(false);
            m_acceptRetry.start();
            return;
        }
        break;
    }
    m_acceptable->setEnabled(m_waiting.size() < kMaxWaiting);
    takeNextConnection();
}

void TcpJobSource::takeNextConnection()
{
    if (m_done || m_current.fd >= 0 || m_waiting.empty())
        return;
    m_current = m_waiting.front();
    m_waiting.pop_front();
    if (m_acceptable && !m_acceptRetry.isActive())
        m_acceptable->setEnabled(true);
    m_printer.beginJob(m_current.source);
    m_printer.note(QStringLiteral("job %1 from %2: receiving").arg(m_printer.jobCount() + 1).arg(m_current.source));
    // Bytes, or even the close, may have come before the connection's turn:
    // the notifier tells at once then.
    m_readable = new QSocketNotifier(m_current.fd, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, &TcpJobSource::readSome);
    m_idle.start(m_settings.idleMs);
}

void TcpJobSource::readSome()
{
    if (m_current.fd < 0)
        return;
    ssize_t n;
    do {
        n = ::read(m_current.fd, m_buffer.data(), size_t(m_buffer.size()));
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        m_idle.start(m_settings.idleMs);
        if (!m_printer.receive(QByteArrayView(m_buffer.constData(), n)))
            endJob(m_printer.tooLarge());
        return;
    }
    if (n == 0) {
        endJob({JobEnding::PeerClosed, {}});
        return;
    }
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK)
        return;
    endJob({JobEnding::ReadFailed,
            error == ECONNRESET ? QStringLiteral("the sender reset the connection") : systemReason(error)});
}

void TcpJobSource::closeCurrent()
{
    if (m_readable) {
        // Off before the descriptor closes: the next connection may get its
        // number, and its notifier must be the only one on it.
        m_readable->setEnabled(false);
        m_readable->deleteLater();
        m_readable = nullptr;
    }
    if (m_current.fd >= 0)
        ::close(m_current.fd);
    m_current = {};
}

void TcpJobSource::endJob(const JobEnding &ending)
{
    if (m_current.fd < 0)
        return;
    m_idle.stop();
    closeCurrent();

    const bool reported = m_printer.endJob(ending);
    if (!reported || m_settings.once) {
        stop();
        return;
    }
    // From the event loop, not from inside the handler that ended this job.
    QMetaObject::invokeMethod(this, &TcpJobSource::takeNextConnection, Qt::QueuedConnection);
}

void TcpJobSource::stop()
{
    if (m_done)
        return;
    // What has arrived of the job being read belongs to its report.
    for (int i = 0; i < kChunksReadWhenStopping && m_current.fd >= 0; ++i) {
        const ssize_t n = ::read(m_current.fd, m_buffer.data(), size_t(m_buffer.size()));
        if (n <= 0)
            break;
        if (!m_printer.receive(QByteArrayView(m_buffer.constData(), n))) {
            // Ending a job that reached the size limit with `once` stops already.
            endJob(m_printer.tooLarge());
            if (m_done)
                return;
        }
    }
    if (m_current.fd >= 0) {
        m_idle.stop();
        closeCurrent();
        (void)m_printer.endJob({JobEnding::Interrupted, {}});
    }
    m_done = true;
    m_idle.stop();
    m_acceptRetry.stop();
    m_acceptable.reset();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
    for (const Connection &waiting : m_waiting)
        ::close(waiting.fd);
    m_waiting.clear();
    emit finished();
}
