/*
 * Sends one job at a time over a TcpConnection, moving m_stage from Connecting through Sending to
 * Closing as the client's signals arrive. Each signal handler checks the stage first, so a signal
 * that comes late or out of turn changes nothing. A delivery finishes in end(), which returns the
 * stage to Idle and reports the result; the destructor alone goes to Idle without reporting.
 */
#include "tcpchannel.h"

#include "tcpclient.h"
#include "variantconvert.h"

#include <algorithm>

namespace {

// The close wait looks at the clock at least this often, so it follows the
// clock it was given rather than the timer's idea of a second.
constexpr qint64 kCloseWaitCheckMs = 50;

const QString kErrorMessage = QStringLiteral("TCP/IP Error!");

} // namespace

TcpChannel::TcpChannel(std::shared_ptr<ElapsedClock> clock, std::unique_ptr<TcpConnection> connection,
                       QObject *parent)
    : OutputChannel(parent), m_clock(std::move(clock)),
      m_client(connection ? std::move(connection) : std::make_unique<TcpClient>())
{
    // Single shot, because checkCloseWait() arms it again for each further look.
    m_closeWait.setSingleShot(true);
    m_closeWait.setTimerType(Qt::PreciseTimer);
    connect(&m_closeWait, &QTimer::timeout, this, &TcpChannel::checkCloseWait);
    connect(m_client.get(), &TcpConnection::Connected, this, &TcpChannel::onConnected);
    connect(m_client.get(), &TcpConnection::SendProgress, this, &TcpChannel::onSendProgress);
    connect(m_client.get(), &TcpConnection::SendComplete, this, &TcpChannel::onSendComplete);
    connect(m_client.get(), &TcpConnection::PeerEnded, this, &TcpChannel::onPeerEnded);
    connect(m_client.get(), &TcpConnection::Error, this, &TcpChannel::onError);
}

TcpChannel::~TcpChannel()
{
    // Cut off first, so that nothing the client emits while it is torn down reaches a channel
    // being destroyed.
    m_client->disconnect(this);
    m_closeWait.stop();
    m_stage = Stage::Idle;
}

void TcpChannel::start(const DeliveryOrder &order)
{
    if (isDelivering()) {
        // Emitted directly, not through end(), which would set the running job's stage to Idle and
        // stop its close wait.
        emit ended({OrvoError::DeviceUnavailable, QStringLiteral("Device unavailable: a TCP/IP job is still being sent")},
                   {});
        return;
    }
    m_job = order.job;
    beginFigures(m_job.take().size());
    m_stage = Stage::Connecting;
    // A connection that an earlier failure left behind goes first.
    m_client->Close();
    m_client->setConnectTimeout(m_connectTimeoutMs);
    m_client->setStallTimeout(m_stallTimeoutMs);

    // TcpClient takes a new host or port only while it is closed, which the Close() above ensures.
    if (const OrvoError error = m_client->setRemoteHost(order.printerIp))
        return end(error);
    const QString &portText = order.tcpPortText;
    const Result<qint32> port = VariantConvert::toLong(QVariant(portText));
    if (!port.ok()) {
        return end({port.error().number(),
                    QStringLiteral("%1: the TCP port '%2' is not a port number").arg(port.error().description(), portText)});
    }
    // A number that converts but lies outside 1 to 65535, such as 70000, is refused here by
    // TcpClient.
    if (const OrvoError error = m_client->setRemotePort(port.value()))
        return end(error);
    if (const OrvoError error = m_client->Connect())
        return end(error);
}

void TcpChannel::cancel()
{
    if (!isDelivering())
        return;
    // Read before Close(), which sets the client's counts back to zero.
    noteClientFigures();
    m_client->Close();
    end(OrvoError::cancelled());
}

void TcpChannel::setConnectTimeout(int ms)
{
    m_connectTimeoutMs = ms;
    m_client->setConnectTimeout(ms);
}

void TcpChannel::setStallTimeout(int ms)
{
    m_stallTimeoutMs = ms;
    m_client->setStallTimeout(ms);
}

bool TcpChannel::keepDeadline(int stallMs)
{
    // Only the client gets this value: the members keep theirs, and start() hands them over again.
    // TcpClient restarts a deadline that is already running, so the time counts anew from this
    // call.
    m_client->setConnectTimeout(stallMs);
    m_client->setStallTimeout(stallMs);
    return true;
}

void TcpChannel::onConnected()
{
    if (m_stage != Stage::Connecting)
        return;
    m_stage = Stage::Sending;
    // The job as it stands now, not as it was at OrvoComm_Print.
    const QByteArray job = m_job.take();
    // Counted again, since the job's size may have changed since start().
    beginFigures(job.size());
    noteAcknowledged(0, true);
    if (const OrvoError error = m_client->SendData(job)) {
        m_client->Close();
        onError(error.number(), error.description());
    }
}

void TcpChannel::onSendProgress(qint64 bytesAcknowledged)
{
    Q_UNUSED(bytesAcknowledged);
    if (m_stage == Stage::Sending)
        noteClientFigures();
}

void TcpChannel::noteClientFigures()
{
    if (m_stage != Stage::Sending && m_stage != Stage::Closing)
        return;
    noteSent(m_client->bytesSent());
    if (m_client->anyTransmitted())
        noteTransmitted();
    noteAcknowledged(m_client->bytesAcknowledged());
}

void TcpChannel::onSendComplete()
{
    if (m_stage != Stage::Sending)
        return;
    noteClientFigures();
    // Set before EndSending(), since onPeerEnded() ignores an answer in any other stage.
    m_stage = Stage::Closing;
    m_sendCompletedAt = m_clock->elapsedMs();
    // The printer reads the end of the job now; whether it answers, the
    // client tells. The second below is for a printer that does not.
    (void)m_client->EndSending();
    checkCloseWait();
}

void TcpChannel::onPeerEnded()
{
    if (m_stage != Stage::Closing)
        return;
    m_client->Close();
    end({});
}

void TcpChannel::checkCloseWait()
{
    if (m_stage != Stage::Closing)
        return;
    // With 0 ms waited the timer is set to 50 ms; with 980 ms waited, to the remaining 20 ms; from
    // 1000 ms on the connection is closed.
    const qint64 waited = m_clock->elapsedMs() - m_sendCompletedAt;
    if (waited < kCloseAfterMs) {
        // Events run meanwhile: the thread is not held.
        m_closeWait.start(int(std::min(kCloseAfterMs - waited, kCloseWaitCheckMs)));
        return;
    }
    m_client->Close();
    end({});
}

void TcpChannel::onError(int number, const QString &description)
{
    if (!isDelivering())
        return;
    // TcpClient keeps a failed job's counts until Close(), so they can still be read. This must
    // precede end(), because noteClientFigures() does nothing once the stage is Idle.
    noteClientFigures();
    end({number, description}, kErrorMessage);
}

void TcpChannel::end(const OrvoError &error, const QString &message)
{
    m_closeWait.stop();
    // Idle before the signal, so that a handler of ended() may call start() at once without being
    // told that a job is still being sent.
    m_stage = Stage::Idle;
    emit ended(error, message);
}

#include "moc_tcpchannel.cpp"
