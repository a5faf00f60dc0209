#pragma once

#include "acknowledgementwatch.h"
#include "orvoerror.h"
#include "sockethandle.h"
#include "tcpconnection.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QHostAddress;
class QSocketNotifier;
class QTcpSocket;

// The TCP client the TCP/IP output relies on. Set RemoteHost and
// RemotePort, call Connect, call SendData once connected, EndSending once
// every byte was acknowledged, then Close. Connect and SendData return at
// once (with an error for a request refused there and then); the rest comes
// as signals on the owning thread, always from its event loop, never from
// inside a call of the caller's:
//   Connected      the connection is up (the Connect event)
//   SendProgress   the peer has acknowledged more of the bytes
//   SendComplete   every byte given to SendData has been handed to the system
//                  and acknowledged by the peer's system
//   PeerEnded      after EndSending, the peer ended its side too: it read
//                  the job to its end and closed in order
//   Error          the connection failed, with a socket error number and
//                  the system's description; nothing more comes until the
//                  next Connect
// Acknowledged is not printed: a peer that resets after acknowledging every
// byte may have dropped some of them unread. Such a reset is error 10054
// whose words say that every byte was acknowledged and that the job may
// have printed. A peer that ends its sending side early has done nothing
// wrong: it may still read, and the job goes on to it; the connection is
// watched for a reset until it closes.
// Once the connection is up the client sends from the job's own bytes on a
// handle of its own, as the system takes them: nothing is copied.
// A connection that does not come up within connectTimeout, and a peer that
// acknowledges no bytes for stallTimeout while some are waiting, fail
// through Error like any other socket failure; a peer that keeps
// acknowledging, however slowly, is not stalled. Bytes the peer sends are
// read and dropped: the traffic is one-way, and unread bytes would turn the
// close into a reset.
class TcpClient : public TcpConnection
{
    Q_OBJECT

public:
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
    [[nodiscard]] bool EndSending() override;
    // Closes now. When every byte was handed over the peer sees an orderly
    // end after the last of them; otherwise the connection is reset and
    // bytes still queued are dropped.
    // Always leaves the client closed, whatever state it was in.
    void Close() override;

    qint64 bytesSent() const override { return m_acks.sent(); }
    qint64 bytesAcknowledged() const override { return m_acks.acknowledged(); }
    bool anyTransmitted() const override { return m_acks.anyTransmitted(); }
    qint64 bytesRemaining() const { return m_queued - m_acks.sent(); }

    // A deadline that changes while it runs starts again with its new length.
    int connectTimeout() const { return m_connectTimeoutMs; }
    void setConnectTimeout(int ms) override;
    int stallTimeout() const { return m_stallTimeoutMs; }
    void setStallTimeout(int ms) override;

private:
    // Where the connection is, from Connect to Close. The phases come in
    // this order, but for more bytes queued once all were acknowledged
    // (Sent goes back to Sending) and Failed, which any phase but Closed
    // may reach.
    enum class Phase {
        Closed,        // nothing is held; Connect may start
        Connecting,    // the connection is coming up
        Sending,       // up: bytes given to SendData are being handed over
        Acknowledging, // every byte handed over: waiting for the peer to acknowledge them
        Sent,          // every byte acknowledged (SendComplete came); more may be queued
        Ending,        // our sending side ended: waiting for the peer's answer or a reset
        Ended,         // the peer answered our end (PeerEnded came)
        Failed,        // Error came; the figures stay until Close
    };
    // The connection is up (its phases from Sending to Ended).
    bool isUp() const { return m_phase >= Phase::Sending && m_phase <= Phase::Ended; }

    // Connects on the handle's own socket.
    void openDirectly(const QHostAddress &address);
    // A connection of the handle's own failed to come up (`err` an errno value).
    void failOpening(quint64 connection, int err);
    // The socket layer's connection is up: the handle takes it over.
    void onConnected();
    // Watches the connection the socket layer is opening for a reset that
    // it would tell as a refusal (OpeningWatch); lookAtOpening() fails the
    // connection with the reset when the watch sees one.
    void watchOpening();
    qintptr openingDescriptor() const;
    void lookAtOpening();
    void stopWatchingOpening();
    // The handle holds a connection that is up: it is watched from here on.
    void onUp();
    void onWritable();
    // Hands the system as much of the queued bytes as it takes now, and
    // watches for room while some are left; false (`err` an errno value)
    // when the connection failed.
    bool handOver(int &err);
    // Drops what the peer sent; notices its end and failures.
    void onReadable();
    void onSocketError(quint64 connection, int kind, const QString &text);
    void dropNotifiers();
    void scheduleReport();
    void report(quint64 connection);
    // Once the connection is gone: tells how it ended (the peer's answer to
    // our end, or a reset). True when that ended the job.
    bool endedHere() { return endedHere(m_handle.look()); }
    bool endedHere(const SocketHandle::Look &look);
    // Looks at the connection while it is up: a reset fails the job, and
    // acknowledgements are progress that keeps the stall deadline off.
    void poll();
    // Reads how much the peer has acknowledged; true when that grew, which
    // starts the stall deadline again.
    bool noteAcknowledged() { return noteAcknowledged(m_handle.look()); }
    bool noteAcknowledged(const SocketHandle::Look &look);
    // Once every byte is handed over: SendComplete when the peer has
    // acknowledged all of them.
    void checkAcknowledged();
    void schedulePoll();
    // Lets go of everything the connection holds and moves to `next`:
    // Closed, which also forgets the job's figures, or Failed, which keeps
    // them for the caller to read. The one place a connection ends.
    void reset(Phase next);
    void fail(const OrvoError &error);
    // The peer reset or dropped the connection (`err` an errno value).
    void failEnded(int err);
    // The same from the event loop, for a failure found inside a caller's call.
    void failEndedLater(int err);
    // "127.0.0.1 port 9100"
    QString peerName() const;

    // The socket layer, made when first needed.
    QTcpSocket *socketLayer();
    // Drops what the socket layer holds, if anything.
    void abortSocketLayer();

    // Brings a connection to a printer named by a name up; the handle takes
    // it over from there. Made when first needed.
    QTcpSocket *m_socket = nullptr;
    SocketHandle m_handle;
    OpeningWatch m_opening;
    std::unique_ptr<QSocketNotifier> m_openingLook;
    std::unique_ptr<QSocketNotifier> m_writable;
    std::unique_ptr<QSocketNotifier> m_readable;
    // The bytes still to hand over, shared with the caller's arrays; the
    // first is handed over up to m_frontOffset.
    QList<QByteArray> m_outgoing;
    qint64 m_frontOffset = 0;
    QTimer m_connectTimer;
    QTimer m_stallTimer;
    QTimer m_poll;
    int m_pollMs = 0;
    Phase m_phase = Phase::Closed;
    // The peer ended its sending side before ours ended: it may still read,
    // and an answer to our end can no longer be told.
    bool m_peerDone = false;
    QString m_host;
    qint32 m_port = 0;
    // Counts connections, so that an event queued for an earlier one is
    // recognised and dropped.
    quint64 m_connection = 0;
    // Every byte given to SendData since Connect; the watch counts how many
    // were handed over and acknowledged.
    qint64 m_queued = 0;
    AcknowledgementWatch m_acks;
    bool m_reportPending = false;
    int m_connectTimeoutMs = kDefaultConnectTimeoutMs;
    int m_stallTimeoutMs = kDefaultStallTimeoutMs;
};
