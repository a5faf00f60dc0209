#include "hostresolver.h"

#include <QHostAddress>

#include <algorithm>
#include <arpa/inet.h>
#include <future>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace {

// How an address is compared: an IPv4 address in IPv6 form as IPv4.
QString addressText(QHostAddress address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        address = QHostAddress(v4);
    return address.toString();
}

class SystemHostResolver : public HostResolver
{
public:
    QHash<QString, QStringList> resolve(const QStringList &hosts) const override
    {
        QStringList distinct = hosts;
        distinct.removeDuplicates();
        QHash<QString, QStringList> addresses;
        constexpr qsizetype kAtOnce = 32;
        for (qsizetype from = 0; from < distinct.size(); from += kAtOnce) {
            const qsizetype to = std::min(from + kAtOnce, distinct.size());
            std::vector<std::future<QStringList>> lookups;
            for (qsizetype i = from; i < to; ++i)
                lookups.push_back(std::async(std::launch::async, lookUp, distinct[i]));
            for (qsizetype i = from; i < to; ++i)
                addresses.insert(distinct[i], lookups[size_t(i - from)].get());
        }
        return addresses;
    }

private:
    // The addresses a connection to `host` would try, in the system's order.
    static QStringList lookUp(const QString &host)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0)
            return {};
        QStringList addresses;
        for (const addrinfo *a = found; a; a = a->ai_next)
            addresses << addressText(QHostAddress(a->ai_addr));
        ::freeaddrinfo(found);
        addresses.removeDuplicates();
        return addresses;
    }
};

class NumericHostResolver : public HostResolver
{
public:
    QHash<QString, QStringList> resolve(const QStringList &hosts) const override
    {
        QHash<QString, QStringList> addresses;
        for (const QString &host : hosts)
            addresses.insert(host, addressesOf(host));
        return addresses;
    }

private:
    static QStringList addressesOf(const QString &host)
    {
        // As the hosts file of every system names it.
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            return {QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
        // inet_aton ends a number at a blank and ignores what follows; the
        // system's look-up takes no blank in a numeric address at all.
        const QByteArray text = host.toUtf8();
        if (text.isEmpty() || std::any_of(text.cbegin(), text.cend(), [](char c) {
                return c == '\0' || c == ' ' || (c >= '\t' && c <= '\r');
            }))
            return {};
        // The IPv4 forms the system takes ("10.0.9", "0x0a.0.0.9"), then IPv6.
        in_addr v4{};
        if (::inet_aton(text.constData(), &v4) == 1)
            return {addressText(QHostAddress(ntohl(v4.s_addr)))};
        in6_addr v6{};
        if (::inet_pton(AF_INET6, text.constData(), &v6) == 1)
            return {addressText(QHostAddress(v6.s6_addr))};
        return {};
    }
};

} // namespace

std::shared_ptr<const HostResolver> systemHostResolver()
{
    return std::make_shared<SystemHostResolver>();
}

std::shared_ptr<const HostResolver> numericHostResolver()
{
    return std::make_shared<NumericHostResolver>();
}
