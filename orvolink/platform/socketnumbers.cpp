/*
 * Builds OrvoError values for socket failures by pairing a socket number with a reason text and an
 * optional context. An errno value enters through fromErrno, which picks a number and hands it to
 * make; make looks up the text for that number and described joins the parts. Errno values without
 * a number of their own go straight to described, so their own reason survives. listenNumber
 * stands apart and yields only a number, leaving the text to its caller.
 */
#include "socketnumbers.h"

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
    case InvalidArgument: err = EINVAL; break;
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
    // These two have no errno assigned here, so they return fixed English text instead of going
    // through systemReason.
    case HostNotFound:
        return QStringLiteral("Host not found");
    case WrongState:
        return QStringLiteral("Wrong protocol or connection state for the requested transaction or request");
    }
    return systemReason(err);
}

} // namespace

OrvoError described(int number, const QString &reason, const QString &context)
{
    // Reason "Connection refused" with context "printer 1" gives "Connection refused: printer 1";
    // an empty context adds no colon.
    return {number, context.isEmpty() ? reason : reason + QStringLiteral(": ") + context};
}

OrvoError make(Number number, const QString &context)
{
    return described(number, systemText(number), context);
}

OrvoError fromErrno(int err, const QString &context)
{
    // The text follows the number chosen, not err: EPIPE yields 10054 with the system's words for
    // ECONNRESET, and ENOMEM yields 10055 with those for ENOBUFS.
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
        // EIO, for example, gets number 10050 but keeps the system's text for EIO, so the real
        // cause stays readable.
        return described(NetworkDown, systemReason(err), context);
    }
}

Number listenNumber(int err)
{
    switch (err) {
    case EADDRINUSE:
        return AddressInUse;
    case EADDRNOTAVAIL:
        return AddressNotAvailable;
    case EACCES:
    case EPERM:
        return AccessDenied;
    default:
        return InvalidArgument;
    }
}

} // namespace SocketError
