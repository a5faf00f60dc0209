#pragma once

#include <QByteArray>
#include <QHostAddress>

// The live page's guards on what a browser sends. The page shows bytes that
// anyone on the network may have printed, and its controls change how the
// printer behaves: a web page the developer happens to visit must neither
// read the jobs nor set faults.
namespace PageGuard {

// Whether a Host header names the address a request came in on: that
// address and port as an IP literal ("127.0.0.1:8080", "[::1]:8080"), or
// "localhost" with the port on a loopback address. Any other name, the
// one a rebinding name server gives, is refused.
bool hostAllowed(const QByteArray &host, const QHostAddress &local, quint16 port);

// Whether an Origin header is the page's own: absent (a program, not a
// browser page), or "http://" and the Host the request names.
bool originAllowed(const QByteArray &origin, const QByteArray &host);

// Whether `given` is the page's token, compared in a time that does not
// tell how much of it matched.
bool tokenMatches(const QByteArray &given, const QByteArray &token);

// A new random token: 32 bytes from the system's generator, in hex.
QByteArray newToken();

} // namespace PageGuard
