#include "tcpjobsource.h"

#include "virtualprinter.h"

#include <QTcpSocket>

namespace {

constexpr qint64 kChunk = 256 * 1024;

// Socket failures carry the numbers that socket components report for them.
OrvoError listenError(QAbstractSocket::SocketError error, const QString &address, const QString &reason)
{
    int number;
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        number = 10048;
        break;
    case QAbstractSocket::SocketAddressNotAvailableError:
        number = 10049;
        break;
    case QAbstractSocket::SocketAccessError:
        number = 10013;
        break;
    default:
        number = 10022;
        break;
    }
    return {number, QStringLiteral("cannot listen on %1: %2").arg(address, reason)};
}

QString hostPort(const QHostAddress &address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

QString seconds(int ms)
{
    return QString::number(double(ms) / 1000.0) + QStringLiteral(" s");
}

} // namespace

TcpJobSource::TcpJobSource(VirtualPrinter &printer, const Settings &settings, QObject *parent)
    : QObject(parent), m_printer(printer), m_settings(settings)
{
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        endJob({JobEnding::IdleTimeout, seconds(m_settings.idleMs)});
    });
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        if (!m_current)
            takeNextConnection();
    });
}

TcpJobSource::~TcpJobSource() = default;

OrvoError TcpJobSource::listen()
{
    if (!m_server.listen(m_settings.address, m_settings.port)) {
        return listenError(m_server.serverError(), hostPort(m_settings.address, m_settings.port),
                           m_server.errorString());
    }
    return {};
}

QString TcpJobSource::listeningAddress() const
{
    return hostPort(m_server.serverAddress(), m_server.serverPort());
}

void TcpJobSource::takeNextConnection()
{
    if (m_done || m_current || !m_server.hasPendingConnections())
        return;
    QTcpSocket *socket = m_server.nextPendingConnection();
    if (!socket)
        return;
    m_current = socket;
    socket->setReadBufferSize(kChunk);
    const QString source = QStringLiteral("tcp ") + hostPort(socket->peerAddress(), socket->peerPort());
    m_printer.beginJob(source);
    m_printer.note(QStringLiteral("job %1 from %2: receiving").arg(m_printer.jobCount() + 1).arg(source));
    connect(socket, &QTcpSocket::readyRead, this, &TcpJobSource::readAvailable);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (readAvailable())
            endJob({JobEnding::PeerClosed, {}});
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The sender's close comes as an error too; disconnected() ends that job.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        if (readAvailable())
            endJob({JobEnding::ReadFailed, m_current->errorString()});
    });
    m_idle.start(m_settings.idleMs);
    // Bytes, or even the close, may have come before the connection's turn.
    if (readAvailable() && m_current->state() == QAbstractSocket::UnconnectedState)
        endJob({JobEnding::PeerClosed, {}});
}

bool TcpJobSource::readAvailable()
{
    if (!m_current)
        return false;
    QByteArray chunk;
    bool any = false;
    while (m_current->bytesAvailable() > 0) {
        chunk = m_current->read(kChunk);
        if (chunk.isEmpty())
            break;
        any = true;
        if (!m_printer.receive(chunk)) {
            endJob(m_printer.tooLarge());
            return false;
        }
    }
    if (any)
        m_idle.start(m_settings.idleMs);
    return true;
}

void TcpJobSource::endJob(const JobEnding &ending)
{
    if (!m_current)
        return;
    m_idle.stop();
    QTcpSocket *socket = m_current;
    m_current = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();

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
    if (m_current && readAvailable() && m_current) {
        QTcpSocket *socket = m_current;
        m_current = nullptr;
        m_idle.stop();
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        (void)m_printer.endJob({JobEnding::Interrupted, {}});
    }
    // Ending a job that reached the size limit with `once` stops already.
    if (m_done)
        return;
    m_done = true;
    m_server.close();
    emit finished();
}
