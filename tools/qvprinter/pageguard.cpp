/*
 * Decides from a request's Host, Origin and token alone whether it may pass, and makes the token;
 * nothing is remembered between calls. originAllowed compares against the Host it is given, so its
 * answer has weight only once hostAllowed has accepted that Host.
 */
#include "pageguard.h"

#include <QRandomGenerator>

namespace PageGuard {

bool hostAllowed(const QByteArray &host, const QHostAddress &local, quint16 port)
{
    QByteArray name = host;
    QByteArray portText;
    if (name.startsWith('[')) {
        const qsizetype close = name.indexOf(']');
        if (close < 0)
            return false;
        // For "[::1]:8080" this leaves ":8080", and the name becomes "::1"; anything but a colon
        // after the bracket is refused.
        portText = name.mid(close + 1);
        name = name.mid(1, close - 1);
        if (!portText.isEmpty() && !portText.startsWith(':'))
            return false;
        portText = portText.mid(1);
    } else {
        const qsizetype colon = name.lastIndexOf(':');
        if (colon >= 0) {
            portText = name.mid(colon + 1);
            name = name.left(colon);
        }
    }
    // Without a port a browser means 80.
    bool numeric = true;
    const uint named = portText.isEmpty() ? 80 : portText.toUInt(&numeric);
    if (!numeric || named != port || portText.startsWith('+'))
        return false;
    if (name.compare("localhost", Qt::CaseInsensitive) == 0)
        return local.isLoopback();
    if (name.isEmpty() || name.contains('%'))
        return false;
    QHostAddress address;
    if (!address.setAddress(QString::fromLatin1(name)))
        return false;
    // An IPv6 literal only in brackets, as URLs write it.
    if (address.protocol() == QAbstractSocket::IPv6Protocol && !host.startsWith('['))
        return false;
    return address.isEqual(local, QHostAddress::ConvertV4MappedToIPv4);
}

bool originAllowed(const QByteArray &origin, const QByteArray &host)
{
    if (origin.isEmpty())
        return true;
    return origin.compare("http://" + host, Qt::CaseInsensitive) == 0;
}

bool tokenMatches(const QByteArray &given, const QByteArray &token)
{
    if (given.size() != token.size() || token.isEmpty())
        return false;
    // Differences are gathered with OR and no early exit; a return at the first mismatch would
    // reveal its position.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < token.size(); ++i)
        difference |= uchar(given[i] ^ token[i]);
    return difference == 0;
}

QByteArray newToken()
{
    // Filled as eight 32-bit words; the hex text is 64 characters long.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

} // namespace PageGuard
