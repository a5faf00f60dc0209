#pragma once

#include "elapsedclock.h"
#include "outputchannel.h"
#include "tcpclient.h"
#include "tcpconnection.h"

#include <QTimer>

#include <memory>

// TCP/IP: start() sets the client's host (the order's PrinterIP text, as it
// is) and port (the port field's text as a 32-bit number), asks for a
// connection and returns. The rest runs in the client's events:
//   Connected     the job is sent as it stands at that moment: the buffer,
//                 or the job's own copy once the host began the next job
//                 (the order's JobBytes)
//   SendComplete  (every byte acknowledged by the printer) our sending side
//                 ends in order, and the connection is closed at the
//                 printer's answer (it read to the end and closed: the job
//                 has arrived) or, from a printer that does not answer or
//                 had ended its own side before it read the job, one second
//                 of elapsed time later, with events running; a reset in
//                 that time fails the job
//   Error         the delivery ends with the socket's error and the message
//                 "TCP/IP Error!"
// An error of the setup (the host, the port, the connect request) ends the
// delivery inside start(), with no message.
// A connection that does not come up, or a printer that stops taking bytes,
// fails within its deadline like any other socket error. A new job first
// drops whatever an earlier failure left behind.
class TcpChannel : public OutputChannel
{
    Q_OBJECT

public:
    // How long the connection stays open once every byte was acknowledged,
    // unless the printer answers the end of the job before.
    static constexpr qint64 kCloseAfterMs = 1000;

    // Over `connection`, or over a TcpClient when none is given.
    explicit TcpChannel(std::shared_ptr<ElapsedClock> clock = steadyClock(),
                        std::unique_ptr<TcpConnection> connection = nullptr, QObject *parent = nullptr);
    // Drops a delivery under way without a word: no ended(), no message.
    ~TcpChannel() override;

    // The deadlines each delivery starts with: how long the connection may
    // take to come up, and the printer may acknowledge no bytes.
    void setConnectTimeout(int ms);
    void setStallTimeout(int ms);

    void start(const DeliveryOrder &order) override;
    void cancel() override;
    bool isDelivering() const override { return m_stage != Stage::Idle; }
    // For the delivery under way only; the next starts with the deadlines above.
    bool keepDeadline(int stallMs) override;

private:
    enum class Stage { Idle, Connecting, Sending, Closing };

    void onConnected();
    void onSendProgress(qint64 bytesAcknowledged);
    // How far the job got, as the client counts it.
    void noteClientFigures();
    void onSendComplete();
    void onPeerEnded();
    void onError(int number, const QString &description);
    // Closes once a second has passed by the clock; else looks again soon.
    void checkCloseWait();
    void end(const OrvoError &error, const QString &message = {});

    std::shared_ptr<ElapsedClock> m_clock;
    std::unique_ptr<TcpConnection> m_client;
    QTimer m_closeWait;
    JobBytes m_job;
    Stage m_stage = Stage::Idle;
    qint64 m_sendCompletedAt = 0;
    int m_connectTimeoutMs = TcpClient::kDefaultConnectTimeoutMs;
    int m_stallTimeoutMs = TcpClient::kDefaultStallTimeoutMs;
};
