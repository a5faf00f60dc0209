#pragma once

#include "orvoerror.h"

#include <QAbstractSocket>
#include <QString>

// Socket failures numbered as hosts of the control know them (10061
// Connection refused, 10060 Connection timed out, 10054 Connection reset by
// peer, 11001 Host not found, ...) and described with the system's reason,
// then `context`: which printer, and how far the job got. The socket
// layer's error kinds are translated here and nowhere else.
namespace SocketError {

enum Number : int {
    AccessDenied = 10013,
    AddressFamilyNotSupported = 10047,
    AddressInUse = 10048,
    AddressNotAvailable = 10049,
    NetworkDown = 10050,
    NetworkUnreachable = 10051,
    ConnectionReset = 10054,
    NoBufferSpace = 10055,
    TimedOut = 10060,
    ConnectionRefused = 10061,
    HostUnreachable = 10065,
    HostNotFound = 11001,
    // A request the connection's state does not allow (sending while not
    // connected, connecting while connected).
    WrongState = 40006,
};

// An error the socket reported, with the text it gave.
OrvoError fromSocket(QAbstractSocket::SocketError kind, const QString &socketText, const QString &context);

// One of the failures the client finds itself: number and the system's
// description of it.
OrvoError make(Number number, const QString &context);

// A failure the system reported for a connection the client drives itself
// (an errno value: ECONNRESET, EPIPE, ETIMEDOUT, ...).
OrvoError fromErrno(int err, const QString &context);

} // namespace SocketError
