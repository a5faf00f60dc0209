#pragma once

#include "orvoerror.h"

#include <QString>

#include <cups/cups.h>

// A connection to the CUPS scheduler that CUPS_SERVER or the client
// configuration names, with a deadline on connecting and on every wait for
// an answer: a scheduler that accepts the connection and never answers
// costs seconds, not the minutes libcups waits on its own. Also the one
// place where the scheduler's failures become error numbers.
class CupsConnection
{
public:
    // How long one wait for the scheduler may take. libcups may wait twice
    // on one request (its first read and its retry), so a request that gets
    // no answer fails after one to two times this.
    static constexpr int kDeadlineMs = 2000;

    explicit CupsConnection(int deadlineMs = kDeadlineMs);
    ~CupsConnection();
    CupsConnection(const CupsConnection &) = delete;
    CupsConnection &operator=(const CupsConnection &) = delete;

    // Connects; fails with 68 Device unavailable when no scheduler listens.
    [[nodiscard]] OrvoError open();
    bool isOpen() const { return m_http != nullptr; }
    http_t *http() const { return m_http; }

    // Where the scheduler is: a socket path or a host name.
    const QString &server() const { return m_server; }

    // "ipp://localhost/printers/NAME", the address of a printer or class.
    QByteArray printerUri(const QString &name) const;

    // A new request of `operation` with the charset, language and user
    // attributes every request carries.
    ipp_t *newRequest(ipp_op_t operation) const;

    // Sends `request` (and frees it) to `resource`; the answer, which the
    // caller frees, or nullptr with the scheduler's status in
    // cupsLastError(). An answer whose status is an error is freed and
    // nullptr returned too.
    ipp_t *send(ipp_t *request, const char *resource);

    // The failure of the last request, for `action` ("list the printers"):
    // 24 Device timeout when the scheduler did not answer in time, 68
    // Device unavailable when it went away or cannot serve, 57 Device I/O
    // error when it refused with a reason.
    OrvoError lastError(const QString &action) const;

private:
    QString deadlineText() const;

    int m_deadlineMs;
    QString m_server;
    // Where it is as messages name it: the socket path, or the host with
    // the port ("127.0.0.1:631").
    QString m_place;
    http_t *m_http = nullptr;
};
