#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

// Turns the host names of TCP/IP targets into the addresses they stand for,
// so that the command line can tell that two targets are one printer. The
// program asks the system's resolver; tests and fuzz targets ask one that
// knows numeric addresses and `localhost` alone and never leaves the process.
class HostResolver
{
public:
    virtual ~HostResolver() = default;

    // The addresses each of `hosts` stands for, as the system would connect
    // to them: in the resolver's order, without repeats, an IPv4 address in
    // IPv6 form as IPv4 ("::ffff:10.0.0.9" as "10.0.0.9"). A host that does
    // not resolve has an empty list.
    virtual QHash<QString, QStringList> resolve(const QStringList &hosts) const = 0;
};

// The system's resolver (getaddrinfo): a name is looked up wherever the
// system looks names up (the hosts file, DNS). Every name at once, so a slow
// resolver costs its deadline once, not once a printer.
std::shared_ptr<const HostResolver> systemHostResolver();

// Numeric addresses, in each form the system takes ("10.0.0.9", "10.0.9",
// "::ffff:10.0.0.9"), and `localhost` (127.0.0.1 and ::1); any other name
// does not resolve. It reads no file and makes no system call, so nothing it
// is given can reach a network.
std::shared_ptr<const HostResolver> numericHostResolver();
