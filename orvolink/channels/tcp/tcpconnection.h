#pragma once

#include "orvoerror.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The TCP client the TCP/IP channel talks to, by the members hosts know: set
// RemoteHost and RemotePort, Connect, SendData once connected, Close. The
// real one is TcpClient; a test can put a scripted one in its place to show
// what no real peer shows on demand. Calls return at once; the rest comes as
// signals from the event loop, never from inside a caller's call:
//   Connected      the connection is up
//   SendProgress   the peer has acknowledged more of the bytes
//   SendComplete   every byte given to SendData was acknowledged by the peer
//   PeerEnded      after EndSending, the peer answered the end of our
//                  sending with its own: it read to the end and closed
//   Error          the connection failed, with a socket error number and a
//                  description; nothing more comes until the next Connect
class TcpConnection : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // An address or a name. Only while closed.
    [[nodiscard]] virtual OrvoError setRemoteHost(const QString &host) = 0;
    // 1 to 65535. Only while closed.
    [[nodiscard]] virtual OrvoError setRemotePort(qint32 port) = 0;
    [[nodiscard]] virtual OrvoError Connect() = 0;
    // Queues the bytes unchanged; SendComplete follows once all are handed
    // over and acknowledged, for an empty text too. Only while connected.
    [[nodiscard]] virtual OrvoError SendData(const QByteArray &data) = 0;
    // Once SendComplete came: ends our sending side in order, so that the
    // peer reads the end of the job, and watches for its answer (PeerEnded)
    // or a reset (Error). False when no answer can be told, because the
    // peer had ended its own sending side before it read the job: the
    // connection stays as it is then, still watched for a reset.
    [[nodiscard]] virtual bool EndSending() = 0;
    // Always leaves the connection closed, whatever state it was in.
    virtual void Close() = 0;
    // Of the bytes given to SendData since Connect: how many were handed to
    // the system, and how many of those the peer acknowledged. Both still
    // tell how far a job got when Error reports its failure.
    virtual qint64 bytesSent() const = 0;
    virtual qint64 bytesAcknowledged() const = 0;
    // Whether any of those bytes went out to the peer, acknowledged or not.
    virtual bool anyTransmitted() const = 0;
    // How long a connection may take to come up, and a peer may take no bytes.
    virtual void setConnectTimeout(int ms) = 0;
    virtual void setStallTimeout(int ms) = 0;

signals:
    void Connected();
    void SendProgress(qint64 bytesAcknowledged, qint64 bytesUnacknowledged);
    void SendComplete();
    void PeerEnded();
    void Error(int number, const QString &description);
};
