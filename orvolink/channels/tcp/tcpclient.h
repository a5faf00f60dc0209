#pragma once

#include "orvoerror.h"
#include "sockethandle.h"
#include "tcpconnection.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QSocketNotifier;
class QTcpSocket;

// The TCP client the TCP/IP output relies on. Set RemoteHost and
// RemotePort, call Connect, call SendData once connected, then Close.
// Connect and SendData return at once (with an error for a request refused
// there and then); the rest comes as signals on the owning thread, always
// from its event loop, never from inside a call of the caller's:
//   Connected      the connection is up (the Connect event)
//   SendProgress   the system has taken more of the bytes
//   SendComplete   every byte given to SendData has been handed to the system
//                  and acknowledged by the peer: the printer has them
//   Error          the connection failed, with a socket error number and
//                  the system's description; nothing more comes until the
//                  next Connect
// A peer that ends its sending side has done nothing wrong: it may still
// read, and the job goes on to it. A reset, or a peer gone before it
// acknowledged every byte, is error 10054.
// Once the connection is up the client sends from the job's own bytes on a
// handle of its own, as the system takes them: nothing is copied.
// A connection that does not come up within connectTimeout, and a peer that
// takes or acknowledges no bytes for stallTimeout while some are waiting,
// fail through Error like any other socket failure. Bytes the peer sends are read and dropped:
// the traffic is one-way, and unread bytes would turn the close into a reset.
class TcpClient : public TcpConnection
{
    Q_OBJECT

public:
    enum class State { Closed, Connecting, Connected, Error };

    static constexpr int kDefaultConnectTimeoutMs = 10000;
    static constexpr int kDefaultStallTimeoutMs = 10000;

    explicit TcpClient(QObject *parent = nullptr);
    // Closes as Close() does; emits nothing.
    ~TcpClient() override;

    // An address or a name. Only while closed.
    QString RemoteHost() const { return m_host; }
    [[nodiscard]] OrvoError setRemoteHost(const QString &host) override;
    // 1 to 65535. Only while closed.
    qint32 RemotePort() const { return m_port; }
    [[nodiscard]] OrvoError setRemotePort(qint32 port) override;

    // Starts connecting. Refuses at once: a connection that is not closed,
    // no host, and the unspecified address (0.0.0.0, ::), which names no
    // printer.
    [[nodiscard]] OrvoError Connect() override;
    // Queues the bytes unchanged; SendComplete follows once all are handed
    // over, for an empty text too. Only while connected.
    [[nodiscard]] OrvoError SendData(const QByteArray &data) override;
    // Closes now. When every byte was handed over the peer sees an orderly
    // end after the last of them; otherwise the connection is reset and
    // bytes still queued are dropped.
    // Always leaves the client closed, whatever state it was in.
    void Close() override;

    State state() const { return m_state; }
    qint64 bytesSent() const { return m_sent; }
    qint64 bytesRemaining() const { return m_queued - m_sent; }

    // A deadline that changes while it runs starts again with its new length.
    int connectTimeout() const { return m_connectTimeoutMs; }
    void setConnectTimeout(int ms) override;
    int stallTimeout() const { return m_stallTimeoutMs; }
    void setStallTimeout(int ms) override;

private:
    void onConnected();
    // Hands the system as much of the queued bytes as it takes now.
    void onWritable();
    // Drops what the peer sent; notices its end and failures.
    void onReadable();
    void onSocketError(quint64 connection, int kind, const QString &text);
    void dropNotifiers();
    void scheduleReport();
    void report(quint64 connection);
    // Once every byte is handed over: SendComplete when the peer has
    // acknowledged all of them, else another look soon.
    void checkAcknowledged();
    void fail(const OrvoError &error);
    // "127.0.0.1 port 9100"
    QString peerName() const;
    QString progressText() const;

    // Brings the connection up; the handle takes it over from there.
    QTcpSocket *m_socket;
    SocketHandle m_handle;
    std::unique_ptr<QSocketNotifier> m_writable;
    std::unique_ptr<QSocketNotifier> m_readable;
    // The bytes still to hand over, shared with the caller's arrays; the
    // first is handed over up to m_frontOffset.
    QList<QByteArray> m_outgoing;
    qint64 m_frontOffset = 0;
    QTimer m_connectTimer;
    QTimer m_stallTimer;
    QTimer m_ackPoll;
    bool m_ackWaiting = false;
    int m_lastUnacknowledged = -1;
    QString m_host;
    qint32 m_port = 0;
    State m_state = State::Closed;
    // Counts connections, so that an event queued for an earlier one is
    // recognised and dropped.
    quint64 m_connection = 0;
    qint64 m_queued = 0;
    qint64 m_sent = 0;
    qint64 m_reportedSent = 0;
    bool m_reportPending = false;
    bool m_sendCompleted = false;
    int m_connectTimeoutMs = kDefaultConnectTimeoutMs;
    int m_stallTimeoutMs = kDefaultStallTimeoutMs;
};
