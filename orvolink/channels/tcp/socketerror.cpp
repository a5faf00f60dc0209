#include "socketerror.h"

#include "systemerror.h"

#include <cerrno>

namespace SocketError {
namespace {

// The system's own description of the condition behind each number.
QString systemText(Number number)
{
    int err = 0;
    switch (number) {
    case AccessDenied: err = EACCES; break;
    case AddressFamilyNotSupported: err = EAFNOSUPPORT; break;
    case AddressInUse: err = EADDRINUSE; break;
    case AddressNotAvailable: err = EADDRNOTAVAIL; break;
    case NetworkDown: err = ENETDOWN; break;
    case NetworkUnreachable: err = ENETUNREACH; break;
    case ConnectionReset: err = ECONNRESET; break;
    case NoBufferSpace: err = ENOBUFS; break;
    case TimedOut: err = ETIMEDOUT; break;
    case ConnectionRefused: err = ECONNREFUSED; break;
    case HostUnreachable: err = EHOSTUNREACH; break;
    case HostNotFound:
        return QStringLiteral("Host not found");
    case WrongState:
        return QStringLiteral("Wrong protocol or connection state for the requested transaction or request");
    }
    return systemReason(err);
}

OrvoError described(int number, const QString &reason, const QString &context)
{
    return {number, context.isEmpty() ? reason : reason + QStringLiteral(": ") + context};
}

// The socket layer folds several system errors into NetworkError and tells
// them apart only by its text.
Number networkErrorNumber(const QString &socketText)
{
    if (socketText == QLatin1String("Network unreachable"))
        return NetworkUnreachable;
    if (socketText == QLatin1String("Host unreachable"))
        return HostUnreachable;
    if (socketText == QLatin1String("Connection timed out"))
        return TimedOut;
    return NetworkDown;
}

} // namespace

OrvoError make(Number number, const QString &context)
{
    return described(number, systemText(number), context);
}

OrvoError fromSocket(QAbstractSocket::SocketError kind, const QString &socketText, const QString &context)
{
    switch (kind) {
    case QAbstractSocket::ConnectionRefusedError:
        return make(ConnectionRefused, context);
    case QAbstractSocket::RemoteHostClosedError:
        // A reset and an orderly close look the same to the socket layer;
        // either way the printer stopped taking the job.
        return make(ConnectionReset, context);
    case QAbstractSocket::HostNotFoundError:
        return make(HostNotFound, context);
    case QAbstractSocket::SocketAccessError:
        return make(AccessDenied, context);
    case QAbstractSocket::SocketResourceError:
        return make(NoBufferSpace, context);
    case QAbstractSocket::SocketTimeoutError:
        return make(TimedOut, context);
    case QAbstractSocket::AddressInUseError:
        return make(AddressInUse, context);
    case QAbstractSocket::SocketAddressNotAvailableError:
        return make(AddressNotAvailable, context);
    case QAbstractSocket::UnsupportedSocketOperationError:
        return described(AddressFamilyNotSupported, socketText, context);
    case QAbstractSocket::OperationError:
        return described(WrongState, socketText, context);
    case QAbstractSocket::NetworkError: {
        const Number number = networkErrorNumber(socketText);
        return number == NetworkDown ? described(number, socketText, context) : make(number, context);
    }
    default:
        // Proxy, TLS and unknown failures do not arise on a direct raw
        // connection; should one come, its own text tells what happened.
        return described(NetworkDown, socketText, context);
    }
}

OrvoError fromErrno(int err, const QString &context)
{
    switch (err) {
    case ECONNRESET:
    case EPIPE:
        // Either way the peer stopped taking the job.
        return make(ConnectionReset, context);
    case ETIMEDOUT:
        return make(TimedOut, context);
    case ECONNREFUSED:
        return make(ConnectionRefused, context);
    case ENETUNREACH:
        return make(NetworkUnreachable, context);
    case EHOSTUNREACH:
        return make(HostUnreachable, context);
    case ENOBUFS:
    case ENOMEM:
        return make(NoBufferSpace, context);
    case EACCES:
    case EPERM:
        return make(AccessDenied, context);
    // Connecting: refusals the socket layer names the same way.
    case EMFILE:
    case ENFILE:
        return make(NoBufferSpace, context);
    case EADDRINUSE:
        return make(AddressInUse, context);
    case EADDRNOTAVAIL:
        return make(AddressNotAvailable, context);
    case EAFNOSUPPORT:
        return make(AddressFamilyNotSupported, context);
    default:
        return described(NetworkDown, systemReason(err), context);
    }
}

} // namespace SocketError
