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
//   SendProgress   the system has taken more of the bytes
//   SendComplete   every byte given to SendData was acknowledged by the peer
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
    // Always leaves the connection closed, whatever state it was in.
    virtual void Close() = 0;
    // How long a connection may take to come up, and a peer may take no bytes.
    virtual void setConnectTimeout(int ms) = 0;
    virtual void setStallTimeout(int ms) = 0;

signals:
    void Connected();
    void SendProgress(qint64 bytesSent, qint64 bytesRemaining);
    void SendComplete();
    void Error(int number, const QString &description);
};
