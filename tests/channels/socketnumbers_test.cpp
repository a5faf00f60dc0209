// The one table of socket numbers: what errno a connection's or a
// listener's failure gives which number, and the system's words with it.
#include "socketnumbers.h"
#include "systemerror.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(SocketNumbers, AFailedConnectionTakesTheNumberOfItsErrno)
{
    // Several errnos share one number, as ECONNRESET and EPIPE both give 10054, so a number cannot
    // be turned back into its errno. The numbers are written out, so a changed value fails here.
    const struct {
        int err;
        int number;
    } cases[] = {
        {ECONNRESET, 10054}, {EPIPE, 10054},        {ETIMEDOUT, 10060}, {ECONNREFUSED, 10061},
        {ENETUNREACH, 10051}, {EHOSTUNREACH, 10065}, {ENOBUFS, 10055},  {ENOMEM, 10055},
        {EACCES, 10013},     {EPERM, 10013},        {EIO, 10050},
    };
    for (const auto &c : cases) {
        const OrvoError error = SocketError::fromErrno(c.err, QStringLiteral("printer 127.0.0.1:9100"));
        EXPECT_EQ(error.number(), c.number) << c.err;
        // Only the tail is compared, because the words before the detail are the system's and can
        // differ between machines.
        EXPECT_TRUE(error.description().endsWith(QStringLiteral(": printer 127.0.0.1:9100")))
            << error.description().toStdString();
    }
    // An errno the table does not know keeps the system's own words.
    EXPECT_EQ(SocketError::fromErrno(EIO, QString()).description(), systemReason(EIO));
}

TEST(SocketNumbers, AFailedListenTakesTheNumberOfItsErrno)
{
    // EINVAL and EMFILE must both come out as InvalidArgument, so that number alone does not tell
    // which of them happened.
    const struct {
        int err;
        SocketError::Number number;
    } cases[] = {
        {EADDRINUSE, SocketError::AddressInUse},   {EADDRNOTAVAIL, SocketError::AddressNotAvailable},
        {EACCES, SocketError::AccessDenied},       {EPERM, SocketError::AccessDenied},
        {EINVAL, SocketError::InvalidArgument},    {EMFILE, SocketError::InvalidArgument},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SocketError::listenNumber(c.err), c.number) << c.err;
    // The rows above compare enumerators with each other and would still pass if this one's value
    // changed; this pins the value itself.
    EXPECT_EQ(int(SocketError::InvalidArgument), 10022);
}

TEST(SocketNumbers, EachNumberIsDescribedWithTheSystemsWords)
{
    // An empty detail adds nothing, not even the colon that joins "here" below.
    EXPECT_EQ(SocketError::make(SocketError::ConnectionRefused, QString()).description(), systemReason(ECONNREFUSED));
    EXPECT_EQ(SocketError::make(SocketError::InvalidArgument, QStringLiteral("here")).description(),
              systemReason(EINVAL) + QStringLiteral(": here"));
    // This text is fixed, not taken from systemReason() like the two above.
    EXPECT_EQ(SocketError::make(SocketError::HostNotFound, QString()).description(), QStringLiteral("Host not found"));
}

} // namespace
