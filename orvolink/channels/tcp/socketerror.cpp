#include "socketerror.h"

namespace SocketError {
namespace {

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

} // namespace SocketError
