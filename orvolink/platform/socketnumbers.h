#pragma once

#include "orvoerror.h"

#include <QString>

// Socket failures numbered as hosts of the control know them (10061
// Connection refused, 10060 Connection timed out, 10054 Connection reset by
// peer, 11001 Host not found, ...) and described with the system's reason,
// then `context`: which printer, and how far the job got. The one table of
// errno to socket numbers: the TCP channel (channels/tcp/socketerror.h adds
// the socket layer's error kinds) and qvprinter's listener number their
// failures here.
namespace SocketError {

enum Number : int {
    AccessDenied = 10013,
    InvalidArgument = 10022,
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

// One of the failures a client finds itself: number and the system's
// description of it.
OrvoError make(Number number, const QString &context);

// A failure the system reported for a connection (an errno value:
// ECONNRESET, EPIPE, ETIMEDOUT, ...).
OrvoError fromErrno(int err, const QString &context);

// The number of a failed bind or listen: the address in use or not
// available, access refused, and 10022 for anything else.
Number listenNumber(int err);

// `reason`, then `context` after a colon when there is one.
OrvoError described(int number, const QString &reason, const QString &context);

} // namespace SocketError
