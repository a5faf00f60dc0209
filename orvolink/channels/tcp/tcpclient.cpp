#include "tcpclient.h"

#include "socketerror.h"

#include <algorithm>
#include <cerrno>

#include <QHostAddress>
#include <QNetworkProxy>
#include <QSocketNotifier>
#include <QTcpSocket>

namespace {

// How often a connection that is up is looked at: how much the peer has
// acknowledged, and whether it was reset. Once every byte is handed over
// the first looks come sooner, so that a job the peer acknowledges at once
// ends at once.
constexpr int kPollMs = 20;
constexpr int kFirstAcknowledgeLookMs = 1;

} // namespace

TcpClient::TcpClient(QObject *parent)
    : TcpConnection(parent), m_acks(m_handle)
{
    // Deadlines that a message names never end early.
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setTimerType(Qt::PreciseTimer);
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setTimerType(Qt::PreciseTimer);
    m_poll.setSingleShot(true);
    connect(&m_poll, &QTimer::timeout, this, &TcpClient::poll);

    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        fail(SocketError::make(SocketError::TimedOut,
                               QStringLiteral("no connection to %1 within %2 ms").arg(peerName(), QString::number(m_connectTimeoutMs))));
    });
    connect(&m_stallTimer, &QTimer::timeout, this, [this] {
        noteAcknowledged();
        fail(SocketError::make(SocketError::TimedOut, QStringLiteral("%1 took no bytes for %2 ms")
                                                          .arg(peerName(), QString::number(m_stallTimeoutMs))));
    });
}

TcpClient::~TcpClient()
{
    if (m_socket)
        QObject::disconnect(m_socket, nullptr, this, nullptr);
    // Bytes already handed over still reach the printer.
    Close();
}

QTcpSocket *TcpClient::socketLayer()
{
    if (m_socket)
        return m_socket;
    // Made for the first printer named by a name: one named by its address
    // never needs it.
    m_socket = new QTcpSocket(this);
    // A raw printer connection goes straight to the printer, never through
    // a proxy that the environment might name.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QTcpSocket::connected, this, &TcpClient::onConnected);
    // A printer's name is looked up first: its socket comes after this
    // report, from the same turn of the event loop.
    connect(m_socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::ConnectingState)
            QMetaObject::invokeMethod(this, &TcpClient::watchOpening, Qt::QueuedConnection);
    });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_socket->readAll(); });
    // Handled from the event loop, not inside the socket's own emission: a
    // handler may close this connection and open the next one, which the
    // socket does not allow while it is still reporting.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError kind) {
        QMetaObject::invokeMethod(
            this, [this, connection = m_connection, kind, text = m_socket->errorString()] {
                onSocketError(connection, int(kind), text);
            },
            Qt::QueuedConnection);
    });
    return m_socket;
}

void TcpClient::abortSocketLayer()
{
    if (m_socket && (m_socket->state() != QAbstractSocket::UnconnectedState || m_socket->isOpen()))
        m_socket->abort();
}

OrvoError TcpClient::setRemoteHost(const QString &host)
{
    if (m_phase != Phase::Closed)
        return SocketError::make(SocketError::WrongState, QStringLiteral("the host cannot change while a connection is open"));
    m_host = host;
    return {};
}

OrvoError TcpClient::setRemotePort(qint32 port)
{
    if (m_phase != Phase::Closed)
        return SocketError::make(SocketError::WrongState, QStringLiteral("the port cannot change while a connection is open"));
    if (port < 1 || port > 65535) {
        return {OrvoError::InvalidPropertyValue,
                QStringLiteral("Invalid property value: the TCP port must be 1 to 65535, not %1").arg(port)};
    }
    m_port = port;
    return {};
}

void TcpClient::setConnectTimeout(int ms)
{
    m_connectTimeoutMs = ms;
    if (m_connectTimer.isActive())
        m_connectTimer.start(ms);
}

void TcpClient::setStallTimeout(int ms)
{
    m_stallTimeoutMs = ms;
    if (m_stallTimer.isActive())
        m_stallTimer.start(ms);
}

OrvoError TcpClient::Connect()
{
    if (m_phase != Phase::Closed)
        return SocketError::make(SocketError::WrongState, QStringLiteral("a connection to %1 is still open").arg(peerName()));
    if (m_host.isEmpty())
        return SocketError::make(SocketError::HostNotFound, QStringLiteral("no printer address is set"));
    // Connecting to "any address" reaches this machine itself on some
    // systems: a job for an unset printer address must not go there.
    const QHostAddress address(m_host);
    if (address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6)) {
        return SocketError::make(SocketError::AddressNotAvailable,
                                 QStringLiteral("%1 is no printer's address; set the printer's address").arg(m_host));
    }
    if (m_port < 1)
        return SocketError::make(SocketError::AddressNotAvailable, QStringLiteral("no TCP port is set"));

    // Closed holds nothing of an earlier connection: reset() left it so.
    ++m_connection;
    m_phase = Phase::Connecting;
    m_connectTimer.start(m_connectTimeoutMs);
    // An address needs no lookup: the connection is the handle's own from
    // the start. A name, or an address with a scope, goes through the
    // socket layer, which looks it up.
    if (!address.isNull() && address.scopeId().isEmpty())
        openDirectly(address);
    else
    {
        socketLayer()->connectToHost(m_host, quint16(m_port));
        watchOpening();
    }
    return {};
}

void TcpClient::openDirectly(const QHostAddress &address)
{
    int err = 0;
    switch (m_handle.open(address, quint16(m_port), err)) {
    case SocketHandle::Opening::Up:
        onUp();
        return;
    case SocketHandle::Opening::Pending:
        // Writable once it is up or has failed; which, onWritable asks.
        m_writable = std::make_unique<QSocketNotifier>(qintptr(m_handle.descriptor()), QSocketNotifier::Write, this);
        connect(m_writable.get(), &QSocketNotifier::activated, this, &TcpClient::onWritable);
        return;
    case SocketHandle::Opening::Failed:
        // Told from the event loop, as the socket layer tells its failures.
        QMetaObject::invokeMethod(
            this, [this, connection = m_connection, err] { failOpening(connection, err); }, Qt::QueuedConnection);
        return;
    }
}

void TcpClient::failOpening(quint64 connection, int err)
{
    if (connection != m_connection || m_phase != Phase::Connecting)
        return;
    // A refusal answers the opening itself; a reset comes only after the
    // printer accepted.
    if (err == ECONNRESET)
        return fail(SocketError::make(
            SocketError::ConnectionReset,
            QStringLiteral("%1 ended the connection as soon as it was accepted").arg(peerName())));
    fail(SocketError::fromErrno(err, QStringLiteral("cannot connect to %1").arg(peerName())));
}

OrvoError TcpClient::SendData(const QByteArray &data)
{
    if (!isUp())
        return SocketError::make(SocketError::WrongState, QStringLiteral("not connected to %1").arg(peerName()));
    if (m_phase == Phase::Ending || m_phase == Phase::Ended)
        return SocketError::make(SocketError::WrongState, QStringLiteral("the job to %1 has already ended").arg(peerName()));
    m_queued += data.size();
    // More bytes to hand over: a job that was all acknowledged is not any more.
    if (m_phase == Phase::Sent)
        m_phase = Phase::Sending;
    if (data.isEmpty()) {
        // Nothing for the system to take: say so from the event loop, as
        // for any other job.
        scheduleReport();
        return {};
    }
    // A reference to the caller's bytes: a buffer that changes afterwards
    // gets its own copy and changes nothing that is sent.
    m_outgoing.append(data);
    // The system takes a small job at once: the notifier waits only for
    // what it could not take yet. A failure is told from the event loop.
    int err = 0;
    if (!handOver(err)) {
        failEndedLater(err);
        return {};
    }
    m_stallTimer.start(m_stallTimeoutMs);
    m_pollMs = kPollMs;
    schedulePoll();
    return {};
}

bool TcpClient::EndSending()
{
    if (m_phase != Phase::Sent)
        return false;
    // A peer whose end came before it read the job tells nothing by it: the
    // connection stays open, watched for a reset, until it is closed. Its
    // end may have arrived without a word from the notifier yet: look now,
    // since once both sides have ended, a reset for bytes it never read
    // can no longer reach us.
    int err = 0;
    if (!m_peerDone) {
        switch (m_handle.drain(err)) {
        case SocketHandle::Incoming::Nothing:
            break;
        case SocketHandle::Incoming::PeerDone:
            m_peerDone = true;
            if (m_readable)
                m_readable->setEnabled(false);
            break;
        case SocketHandle::Incoming::Failed:
            failEndedLater(err);
            return true;
        }
    }
    if (m_peerDone)
        return false;
    if (!m_handle.endSending()) {
        failEndedLater(errno);
        return true;
    }
    m_phase = Phase::Ending;
    // Its answer may be waiting already.
    if (m_readable)
        m_readable->setEnabled(true);
    QMetaObject::invokeMethod(
        this, [this, connection = m_connection] {
            if (connection == m_connection)
                onReadable();
        },
        Qt::QueuedConnection);
    return true;
}

void TcpClient::Close()
{
    reset(Phase::Closed);
}

void TcpClient::reset(Phase next)
{
    // An event queued for the connection that ends here is dropped.
    ++m_connection;
    m_connectTimer.stop();
    m_stallTimer.stop();
    m_poll.stop();
    m_peerDone = false;
    dropNotifiers();
    // A close after every byte was handed over ends the job in order; a
    // failed job sends nothing more.
    if (next == Phase::Closed && isUp() && bytesRemaining() == 0)
        m_handle.release(SocketHandle::Release::Orderly);
    // Anything left (bytes not handed over, a connection still coming up,
    // what an error left behind) is dropped at once.
    abortSocketLayer();
    m_handle.release(SocketHandle::Release::Reset);
    m_outgoing.clear();
    m_frontOffset = 0;
    m_phase = next;
    // The figures of a failed job still tell the caller how far it got.
    if (next != Phase::Closed)
        return;
    m_queued = 0;
    m_acks.forget();
    m_reportPending = false;
}

void TcpClient::onConnected()
{
    if (m_phase != Phase::Connecting)
        return;
    m_connectTimer.stop();
    stopWatchingOpening();
    // The handle takes the connection over: the socket layer would close
    // it at the peer's first end, and copy every job into a buffer of its
    // own.
    if (!m_handle.hold(m_socket->socketDescriptor())) {
        const int err = errno;
        QMetaObject::invokeMethod(
            this, [this, connection = m_connection, err] {
                if (connection == m_connection && m_phase == Phase::Connecting)
                    fail(SocketError::fromErrno(err, QStringLiteral("cannot take the connection to %1").arg(peerName())));
            },
            Qt::QueuedConnection);
        return;
    }
    // The socket layer lets go of its own handle from the event loop, not
    // inside its own report of the connection.
    QMetaObject::invokeMethod(
        this, [this, connection = m_connection] {
            if (connection == m_connection)
                abortSocketLayer();
        },
        Qt::QueuedConnection);
    onUp();
}

void TcpClient::onUp()
{
    m_connectTimer.stop();
    m_phase = Phase::Sending;
    // It watches only while the system has not taken every byte given to
    // SendData. One that watched the connection come up goes on as that.
    if (!m_writable) {
        m_writable = std::make_unique<QSocketNotifier>(QSocketNotifier::Write, this);
        m_writable->setSocket(qintptr(m_handle.descriptor()));
        connect(m_writable.get(), &QSocketNotifier::activated, this, &TcpClient::onWritable);
    }
    m_writable->setEnabled(false);
    m_readable = std::make_unique<QSocketNotifier>(qintptr(m_handle.descriptor()), QSocketNotifier::Read, this);
    connect(m_readable.get(), &QSocketNotifier::activated, this, &TcpClient::onReadable);
    QMetaObject::invokeMethod(
        this, [this, connection = m_connection] {
            if (connection == m_connection && isUp())
                emit Connected();
        },
        Qt::QueuedConnection);
}

void TcpClient::onWritable()
{
    if (m_phase == Phase::Connecting) {
        // A connection of the handle's own has come up, or failed.
        if (const int err = m_handle.openingError())
            return failOpening(m_connection, err);
        return onUp();
    }
    if (!isUp())
        return;
    int err = 0;
    if (!handOver(err))
        failEnded(err);
}

bool TcpClient::handOver(int &err)
{
    qint64 taken = 0;
    while (!m_outgoing.isEmpty()) {
        const QByteArray &front = m_outgoing.constFirst();
        const qint64 sent = m_handle.send(front.constData() + m_frontOffset, front.size() - m_frontOffset);
        if (sent < 0) {
            m_acks.handedOver(taken);
            m_writable->setEnabled(false);
            err = int(-sent);
            return false;
        }
        if (sent == 0)
            break;
        taken += sent;
        m_frontOffset += sent;
        if (m_frontOffset == front.size()) {
            m_outgoing.removeFirst();
            m_frontOffset = 0;
        }
    }
    m_writable->setEnabled(!m_outgoing.isEmpty());
    if (taken == 0)
        return true;
    m_acks.handedOver(taken);
    // Taken by our own system is not progress: the stall deadline runs on
    // until the peer acknowledges.
    if (bytesRemaining() == 0)
        scheduleReport();
    return true;
}

void TcpClient::onReadable()
{
    if (!isUp())
        return;
    int err = 0;
    switch (m_handle.drain(err)) {
    case SocketHandle::Incoming::Nothing:
        return;
    case SocketHandle::Incoming::PeerDone:
        // The end of the stream stays readable: no more looks from here, the
        // poll watches for a reset.
        if (m_readable)
            m_readable->setEnabled(false);
        if (m_phase == Phase::Ended)
            return;
        if (m_phase == Phase::Ending) {
            // The answer to our end: it read to the end of the job.
            m_phase = Phase::Ended;
            m_poll.stop();
            m_stallTimer.stop();
            emit PeerEnded();
            return;
        }
        // The peer sends nothing more; it may still take the job. Whether
        // it does, the acknowledgements tell.
        m_peerDone = true;
        return;
    case SocketHandle::Incoming::Failed:
        failEnded(err);
        return;
    }
}

qintptr TcpClient::openingDescriptor() const
{
    // The socket layer names its socket only once it is connected; its
    // notifier, which waits for the opening's answer, names it before.
    const auto notifiers = m_socket->findChildren<QSocketNotifier *>();
    for (const QSocketNotifier *notifier : notifiers) {
        if (notifier->socket() >= 0)
            return notifier->socket();
    }
    return m_socket->socketDescriptor();
}

void TcpClient::watchOpening()
{
    if (!m_socket)
        return;
    const qintptr descriptor = openingDescriptor();
    if (m_phase != Phase::Connecting || m_socket->state() != QAbstractSocket::ConnectingState || descriptor < 0
        || m_opening.watches(descriptor))
        return;
    stopWatchingOpening();
    // Without a handle of our own the socket layer's report alone tells.
    if (!m_opening.watch(descriptor))
        return;
    // Ready when the socket layer's own is: with its answer to the opening.
    m_openingLook = std::make_unique<QSocketNotifier>(qintptr(m_opening.descriptor()), QSocketNotifier::Write, this);
    connect(m_openingLook.get(), &QSocketNotifier::activated, this, &TcpClient::lookAtOpening);
    lookAtOpening();
}

void TcpClient::lookAtOpening()
{
    if (!m_socket || m_phase != Phase::Connecting || m_socket->state() != QAbstractSocket::ConnectingState)
        return;
    // Another address of the printer's name: its own socket.
    if (!m_opening.watches(openingDescriptor()))
        return watchOpening();
    if (m_opening.look() != OpeningWatch::Seen::Reset)
        return;
    // Now, before the socket layer opens the connection again.
    fail(SocketError::make(SocketError::ConnectionReset,
                           QStringLiteral("%1 ended the connection as soon as it was accepted").arg(peerName())));
}

void TcpClient::stopWatchingOpening()
{
    if (m_openingLook) {
        m_openingLook->setEnabled(false);
        m_openingLook->disconnect(this);
        m_openingLook.release()->deleteLater();
    }
    m_opening.stop();
}

void TcpClient::dropNotifiers()
{
    stopWatchingOpening();
    // A notifier may be the one reporting right now: it goes from the event
    // loop, or with this client.
    for (std::unique_ptr<QSocketNotifier> *notifier : {&m_writable, &m_readable}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->disconnect(this);
            notifier->release()->deleteLater();
        }
    }
}

void TcpClient::scheduleReport()
{
    // Reported from the event loop, one report for all the writes since
    // the last: a handler that runs an event loop of its own (a modal box,
    // another print) would otherwise be inside the socket's own report,
    // and the socket does not report again until that returns.
    if (m_reportPending)
        return;
    m_reportPending = true;
    QMetaObject::invokeMethod(
        this, [this, connection = m_connection] { report(connection); }, Qt::QueuedConnection);
}

void TcpClient::report(quint64 connection)
{
    if (connection != m_connection)
        return;
    m_reportPending = false;
    if (!isUp())
        return;
    if (m_acks.takeNews()) {
        emit SendProgress(m_acks.acknowledged(), m_queued - m_acks.acknowledged());
        if (connection != m_connection || !isUp())
            return;
    }
    if (bytesRemaining() != 0 || m_phase != Phase::Sending)
        return;
    // Handed to the system is not yet delivered: the printer has the bytes
    // once it has acknowledged them. The stall deadline goes on meanwhile.
    m_phase = Phase::Acknowledging;
    m_pollMs = kFirstAcknowledgeLookMs;
    checkAcknowledged();
    if (connection == m_connection && m_phase == Phase::Acknowledging)
        schedulePoll();
}

void TcpClient::schedulePoll()
{
    m_poll.start(m_pollMs);
}

void TcpClient::poll()
{
    if (!isUp())
        return;
    if (m_phase == Phase::Ended || endedHere())
        return;
    const quint64 connection = m_connection;
    if (m_phase == Phase::Acknowledging) {
        checkAcknowledged();
    } else if (noteAcknowledged()) {
        scheduleReport();
    }
    if (connection != m_connection || !isUp())
        return;
    m_pollMs = std::min(kPollMs, m_pollMs * 2);
    schedulePoll();
}

bool TcpClient::endedHere(const SocketHandle::Look &look)
{
    if (!look.gone)
        return false;
    const quint64 connection = m_connection;
    onReadable();
    if (connection != m_connection || !isUp() || m_phase == Phase::Ended)
        return true;
    // Gone with neither an error nor an end to read: nothing more arrives.
    failEnded(ECONNRESET);
    return true;
}

bool TcpClient::noteAcknowledged(const SocketHandle::Look &look)
{
    if (!m_acks.note(look))
        return false;
    m_stallTimer.start(m_stallTimeoutMs);
    return true;
}

void TcpClient::checkAcknowledged()
{
    if (m_phase != Phase::Acknowledging)
        return;
    // One look tells both whether the connection is gone and how much the
    // peer acknowledged.
    const SocketHandle::Look look = m_handle.look();
    // A connection reset has nothing left to acknowledge, and delivered
    // nothing more.
    if (endedHere(look))
        return;
    // Acknowledgements after the last byte was handed over are progress too.
    if (noteAcknowledged(look))
        scheduleReport();
    if (!m_acks.nothingWaiting())
        return;
    // Acknowledged, or a system that cannot tell.
    m_acks.settle();
    m_phase = Phase::Sent;
    m_stallTimer.stop();
    m_pollMs = kPollMs;
    const quint64 connection = m_connection;
    if (m_acks.takeNews()) {
        emit SendProgress(m_acks.acknowledged(), 0);
        if (connection != m_connection || !isUp())
            return;
    }
    emit SendComplete();
}

void TcpClient::onSocketError(quint64 connection, int kind, const QString &text)
{
    // Once connected, the handle watches the connection: what the socket
    // layer says after that is of a handle it is letting go.
    if (connection != m_connection || m_phase != Phase::Connecting)
        return;
    fail(SocketError::fromSocket(QAbstractSocket::SocketError(kind), text,
                                 QStringLiteral("cannot connect to %1").arg(peerName())));
}

void TcpClient::failEndedLater(int err)
{
    QMetaObject::invokeMethod(
        this, [this, connection = m_connection, err] {
            if (connection == m_connection && isUp())
                failEnded(err);
        },
        Qt::QueuedConnection);
}

void TcpClient::failEnded(int err)
{
    // What the peer had acknowledged when it went, not at the last look.
    noteAcknowledged();
    if (m_queued > 0 && m_acks.acknowledged() >= m_queued) {
        // Acknowledged by the peer's system is not read by the printer: a
        // reset drops what it had not read yet.
        return fail(SocketError::fromErrno(
            err, QStringLiteral("%1 ended the connection after acknowledging every byte").arg(peerName())));
    }
    fail(SocketError::fromErrno(err, QStringLiteral("%1 ended the connection").arg(peerName())));
}

void TcpClient::fail(const OrvoError &error)
{
    // Nothing more of a failed job goes out after its failure was reported.
    reset(Phase::Failed);
    emit Error(error.number(), error.description());
}

QString TcpClient::peerName() const
{
    // One arg() for all: an IPv6 scope ("fe80::1%2") stays as it is.
    return QStringLiteral("%1 port %2").arg(m_host, QString::number(m_port));
}


#include "moc_tcpconnection.cpp"
#include "moc_tcpclient.cpp"
