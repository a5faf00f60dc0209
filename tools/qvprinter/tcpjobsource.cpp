#include "tcpjobsource.h"

#include "readbuffer.h"
#include "socketnumbers.h"
#include "systemerror.h"
#include "virtualprinter.h"

#include <QRandomGenerator>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

// Connections taken from the system and waiting their turn; the rest wait
// in the system's listen queue.
constexpr size_t kMaxWaiting = 30;
// A queue of 50 makes a fast client's connections in a row wait out SYN
// retries of a second each.
constexpr int kListenBacklog = SOMAXCONN;
// After the system could not hand over a connection (no descriptors left).
constexpr int kAcceptRetryMs = 200;
// Stopping reports what has arrived, up to this much.
constexpr int kChunksReadWhenStopping = 16;
// Picking an automatic port: tries before giving up.
constexpr int kAutomaticPortTries = 100;
// A paced read takes a slice this often; the slices add up to the rate.
constexpr int kPaceMs = 10;
// A connection that is not read is looked at this often for its end.
constexpr int kHoldWatchMs = 20;

// Socket failures carry the numbers that socket components report for them.
OrvoError listenError(int error, const QString &address)
{
    return {SocketError::listenNumber(error), QStringLiteral("cannot listen on %1: %2").arg(address, systemReason(error))};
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

// How long the connection has brought no byte, from the system's record of
// the last one (the connection's start before any); -1 if it cannot tell.
qint64 quietMs(int fd)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return -1;
    return info.tcpi_last_data_recv;
}

} // namespace

TcpJobSource::TcpJobSource(VirtualPrinter &printer, const Settings &settings, QObject *parent)
    : QObject(parent),
      m_printer(printer),
      m_settings(settings),
      m_faults(m_settings.faults)
{
    m_idle.setSingleShot(true);
    // The deadline a report names is never early.
    m_idle.setTimerType(Qt::PreciseTimer);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        endJob({JobEnding::IdleTimeout, JobEnding::duration(m_settings.idleMs)});
    });
    m_acceptRetry.setSingleShot(true);
    m_acceptRetry.setInterval(kAcceptRetryMs);
    connect(&m_acceptRetry, &QTimer::timeout, this, &TcpJobSource::acceptWaiting);
    m_acceptDelay.setSingleShot(true);
    m_acceptDelay.setTimerType(Qt::PreciseTimer);
    connect(&m_acceptDelay, &QTimer::timeout, this, [this] {
        m_acceptDue = true;
        acceptWaiting();
    });
    m_pace.setTimerType(Qt::PreciseTimer);
    m_pace.setInterval(kPaceMs);
    connect(&m_pace, &QTimer::timeout, this, &TcpJobSource::readPaced);
    m_holdWatch.setInterval(kHoldWatchMs);
    connect(&m_holdWatch, &QTimer::timeout, this, &TcpJobSource::watchHeld);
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
    if (m_settings.port != 0)
        return listenOn(m_settings.port);
    // The kernel's own automatic ports (32768 and up) are out of reach of a
    // control whose port setting is a signed 16-bit number: pick one below.
    for (int attempt = 0; attempt < kAutomaticPortTries; ++attempt) {
        const auto port = quint16(QRandomGenerator::global()->bounded(int(automaticPortFirst), int(automaticPortLast) + 1));
        const OrvoError error = listenOn(port);
        if (!error || error.number() != SocketError::AddressInUse)
            return error;
    }
    return {SocketError::AddressInUse, QStringLiteral("cannot listen on %1: no free port from %2 to %3 in %4 tries")
                       .arg(hostPort(m_settings.address, 0))
                       .arg(automaticPortFirst)
                       .arg(automaticPortLast)
                       .arg(kAutomaticPortTries)};
}

OrvoError TcpJobSource::listenOn(quint16 port)
{
    const QString wanted = hostPort(m_settings.address, port);
    sockaddr_storage address;
    socklen_t length = socketAddress(m_settings.address, port, address);
    if (length == 0)
        return listenError(EAFNOSUPPORT, wanted);
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return listenError(errno, wanted);
    // A restart takes the port at once, while the last run's connections
    // still linger.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Set before listening: each connection takes it over, and the window
    // it offers the sender is sized from it.
    const int buffer = m_faults.receiveBuffer;
    if (buffer > 0 && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) != 0) {
        const int error = errno;
        ::close(fd);
        return listenError(error, wanted);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0 || ::listen(fd, kListenBacklog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        const int error = errno;
        ::close(fd);
        return listenError(error, wanted);
    }
    m_listenFd = fd;
    m_listeningPort = portOf(address);
    m_listening = hostPort(m_settings.address, m_listeningPort);
    if (buffer > 0) {
        // The system doubles what it is asked for, within its own limits.
        int given = 0;
        socklen_t size = sizeof given;
        if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &given, &size) == 0) {
            m_printer.note(QStringLiteral("each connection's receive buffer: %1 bytes (fault receive-buffer=%2)")
                               .arg(given)
                               .arg(buffer));
        }
    }
    m_acceptable = std::make_unique<QSocketNotifier>(m_listenFd, QSocketNotifier::Read);
    connect(m_acceptable.get(), &QSocketNotifier::activated, this, &TcpJobSource::acceptWaiting);
    return {};
}

void TcpJobSource::watchForConnections()
{
    if (m_acceptable) {
        m_acceptable->setEnabled(!m_acceptRetry.isActive() && !m_acceptDelay.isActive() && !m_noAcceptTold
                                 && m_waiting.size() < kMaxWaiting);
    }
}

void TcpJobSource::acceptWaiting()
{
    if (m_done || m_listenFd < 0)
        return;
    if (m_faults.noAccept) {
        // The system completes the handshake and keeps the connection in
        // its listen queue; the sender's bytes wait there, unread.
        if (!m_noAcceptTold)
            m_printer.note(QStringLiteral("a connection is waiting; it is never accepted (fault no-accept)"));
        m_noAcceptTold = true;
        watchForConnections();
        return;
    }
    if (m_faults.acceptDelayMs > 0 && !m_acceptDue) {
        // One connection each delay: each is accepted at least that long
        // after it was seen waiting.
        m_acceptDelay.start(m_faults.acceptDelayMs);
        watchForConnections();
        return;
    }
    m_acceptDue = false;
    while (m_waiting.size() < kMaxWaiting) {
        // The address comes with the connection: asked for later, a
        // connection already reset would no longer tell it.
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            const QHostAddress from(reinterpret_cast<const sockaddr *>(&peer));
            m_waiting.push_back({fd, QStringLiteral("tcp ") + hostPort(from, portOf(peer))});
            if (m_faults.acceptDelayMs > 0)
                break;
            continue;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED)
            continue;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            // No descriptor or memory to spare: the connection waits in the
            // listen queue, and taking it is tried again shortly.
            m_printer.note(QStringLiteral("cannot take a connection yet: %1").arg(systemReason(error)));
            m_acceptRetry.start();
            watchForConnections();
            return;
        }
        break;
    }
    watchForConnections();
    takeNextConnection();
}

void TcpJobSource::takeNextConnection()
{
    if (m_done || m_current.fd >= 0 || m_waiting.empty())
        return;
    m_current = m_waiting.front();
    m_waiting.pop_front();
    watchForConnections();
    m_printer.beginJob(m_current.source);
    m_printer.note(QStringLiteral("job %1 from %2: receiving").arg(m_printer.jobCount() + 1).arg(m_current.source));
    m_read = 0;
    m_idle.start(m_settings.idleMs);
    if (m_faults.halfClose) {
        // The printer's end of the stream goes out now; reading goes on. A
        // connection the sender has already reset fails here, and the read
        // tells why.
        (void)::shutdown(m_current.fd, SHUT_WR);
    }
    if (m_faults.readLimit() == 0) {
        cut();
        return;
    }
    if (m_faults.readRate > 0) {
        m_reading = Reading::Paced;
        m_paceClock.start();
        m_paceLastNs = 0;
        m_paceCredit = 0;
        m_pace.start();
        return;
    }
    m_reading = Reading::AsItComes;
    // Bytes, or even the close, may have come before the connection's turn:
    // the notifier tells at once then.
    m_readable = new QSocketNotifier(m_current.fd, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, [this] { readSome(ReadBuffer::size); });
}

void TcpJobSource::readSome(qint64 most)
{
    if (m_current.fd < 0)
        return;
    const qint64 limit = m_faults.readLimit();
    QByteArray &buffer = ReadBuffer::get();
    most = qMin(most, buffer.size());
    if (limit >= 0)
        most = qMin(most, limit - m_read);
    ssize_t n;
    do {
        n = ::read(m_current.fd, buffer.data(), size_t(most));
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        m_read += n;
        m_idle.start(m_settings.idleMs);
        if (!m_printer.receive(QByteArrayView(buffer.constData(), n)))
            endJob(m_printer.tooLarge());
        else if (limit >= 0 && m_read >= limit)
            cut();
        return;
    }
    if (n == 0) {
        senderEnded();
        return;
    }
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK)
        return;
    if (error == ECONNRESET)
        endJob({JobEnding::PeerReset, {}});
    else
        endJob({JobEnding::ReadFailed, systemReason(error)});
}

void TcpJobSource::readPaced()
{
    if (m_current.fd < 0)
        return;
    // Credit grows with the time passed, up to two slices: a sender that
    // pauses gets no burst after it.
    const qint64 now = m_paceClock.nsecsElapsed();
    const double slice = double(m_faults.readRate) * kPaceMs / 1000.0;
    m_paceCredit = qMin(m_paceCredit + double(m_faults.readRate) * double(now - m_paceLastNs) / 1e9,
                        qMax(1.0, 2 * slice));
    m_paceLastNs = now;
    const auto most = qint64(m_paceCredit);
    if (most < 1)
        return;
    const int fd = m_current.fd;
    const qint64 before = m_read;
    readSome(most);
    if (m_current.fd == fd)
        m_paceCredit -= double(m_read - before);
}

void TcpJobSource::cut()
{
    const QString fault = m_faults.cutName;
    switch (m_faults.cut) {
    case FaultPlan::Cut::StopReading:
        hold();
        return;
    case FaultPlan::Cut::Reset:
        resetCurrent();
        endJob({JobEnding::PrinterReset, fault});
        return;
    case FaultPlan::Cut::Close:
        // A plain close; bytes still unread make the system send a reset.
        endJob({JobEnding::PrinterClosed, fault});
        return;
    case FaultPlan::Cut::None:
    case FaultPlan::Cut::HangUp:
        break;
    }
    Q_UNREACHABLE();
}

void TcpJobSource::hold()
{
    m_reading = Reading::Held;
    m_pace.stop();
    if (m_readable)
        m_readable->setEnabled(false);
    // Nothing read from now on, so the idle deadline ends the connection
    // unless the sender goes first.
    m_holdWatch.start();
}

void TcpJobSource::watchHeld()
{
    if (m_current.fd < 0)
        return;
    // Unread bytes keep the socket readable: ask for the end of the
    // sender's stream (its FIN) and for errors, and read nothing.
    pollfd look{m_current.fd, POLLRDHUP, 0};
    if (::poll(&look, 1, 0) <= 0)
        return;
    if (look.revents & POLLERR) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(m_current.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == ECONNRESET)
            endJob({JobEnding::PeerReset, {}});
        else
            endJob({JobEnding::ReadFailed, systemReason(error ? error : EPIPE)});
        return;
    }
    if (look.revents & (POLLRDHUP | POLLHUP))
        senderEnded();
}

void TcpJobSource::senderEnded()
{
    if (m_faults.resetAtSenderEnd) {
        resetCurrent();
        endJob({JobEnding::PrinterReset, m_faults.cutName});
        return;
    }
    endJob({JobEnding::PeerClosed, {}});
}

void TcpJobSource::resetCurrent()
{
    // Lingering for no time makes the close a reset.
    const linger abortive{1, 0};
    if (m_current.fd >= 0)
        ::setsockopt(m_current.fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

void TcpJobSource::closeCurrent()
{
    m_pace.stop();
    m_holdWatch.stop();
    m_reading = Reading::AsItComes;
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

void TcpJobSource::setNextFaults(const FaultPlan &plan)
{
    if (m_done)
        return;
    if (m_current.fd >= 0) {
        m_nextFaults = plan;
        return;
    }
    applyFaults(plan);
}

void TcpJobSource::applyFaults(const FaultPlan &plan)
{
    m_settings.faults = plan;
    m_printer.setFaults(plan.names);
    m_printer.note(QStringLiteral("faults in force from the next connection on: %1")
                       .arg(plan.isEmpty() ? QStringLiteral("none") : plan.names.join(QStringLiteral(", "))));
    // The accepting rules start afresh: the listening socket is watched
    // again, and connections waiting in the system's queue are taken (or
    // left there) as the new plan says.
    m_noAcceptTold = false;
    m_acceptDelay.stop();
    m_acceptDue = false;
    watchForConnections();
}

void TcpJobSource::endJob(const JobEnding &how)
{
    if (m_current.fd < 0)
        return;
    m_idle.stop();
    JobEnding ending = how;
    // Bytes the system acknowledged to the sender that the printer never
    // read; closing with them sends a reset, unless the connection has
    // already ended both ways.
    int unread = 0;
    if (::ioctl(m_current.fd, FIONREAD, &unread) == 0 && unread > 0) {
        ending.unread = unread;
        // Endings whose close would otherwise tell the sender with a reset.
        const bool closeTells = ending.kind == JobEnding::PeerClosed || ending.kind == JobEnding::IdleTimeout
                                || ending.kind == JobEnding::PrinterReset || ending.kind == JobEnding::PrinterClosed;
        tcp_info info{};
        socklen_t length = sizeof info;
        if (closeTells && ::getsockopt(m_current.fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0
            && info.tcpi_state == TCP_CLOSE)
            ending = {JobEnding::ClosedBothWays, {}, unread};
    }
    ending.quietMs = quietMs(m_current.fd);
    closeCurrent();

    const bool reported = m_printer.endJob(ending);
    if (!reported || m_settings.once) {
        stop();
        return;
    }
    if (m_nextFaults)
        applyFaults(*std::exchange(m_nextFaults, std::nullopt));
    // From the event loop, not from inside the handler that ended this job.
    QMetaObject::invokeMethod(this, &TcpJobSource::takeNextConnection, Qt::QueuedConnection);
}

void TcpJobSource::stop()
{
    if (m_done)
        return;
    // What has arrived of the job being read belongs to its report, up to
    // where the fault plan stops reading.
    const qint64 limit = m_faults.readLimit();
    QByteArray &buffer = ReadBuffer::get();
    for (int i = 0; i < kChunksReadWhenStopping && m_current.fd >= 0 && m_reading != Reading::Held; ++i) {
        const qint64 most = limit < 0 ? buffer.size() : qMin(buffer.size(), limit - m_read);
        if (most <= 0)
            break;
        const ssize_t n = ::read(m_current.fd, buffer.data(), size_t(most));
        if (n <= 0)
            break;
        m_read += n;
        if (!m_printer.receive(QByteArrayView(buffer.constData(), n))) {
            // Ending a job that reached the size limit with `once` stops already.
            endJob(m_printer.tooLarge());
            if (m_done)
                return;
        }
    }
    if (m_current.fd >= 0) {
        m_idle.stop();
        // A printer that stopped reading leaves bytes the system took: the
        // report counts them as for any other ending.
        JobEnding ending{JobEnding::Interrupted, {}};
        int unread = 0;
        if (::ioctl(m_current.fd, FIONREAD, &unread) == 0 && unread > 0)
            ending.unread = unread;
        ending.quietMs = quietMs(m_current.fd);
        closeCurrent();
        (void)m_printer.endJob(ending);
    }
    m_done = true;
    m_idle.stop();
    m_acceptRetry.stop();
    m_acceptDelay.stop();
    m_acceptable.reset();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
    for (const Connection &waiting : m_waiting)
        ::close(waiting.fd);
    m_waiting.clear();
    emit finished();
}
