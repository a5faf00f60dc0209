/*
 * Keeps one HTTP connection to the print spooler and exchanges IPP requests over it. Call open
 * first: while m_http is null, CUPS would send over its own default connection. When send returns
 * null, lastError turns the state that CUPS kept into an OrvoError, so it must be called before
 * another CUPS request overwrites that state.
 */
#include "cupsconnection.h"

#include <cerrno>
#include <cstring>

CupsConnection::CupsConnection(int deadlineMs)
    : m_deadlineMs(deadlineMs), m_server(QString::fromUtf8(cupsServer()))
{
}

CupsConnection::~CupsConnection()
{
    if (m_http)
        httpClose(m_http);
}

OrvoError CupsConnection::open()
{
    if (m_http)
        return {};
    // A socket path ignores the port.
    const QByteArray server = m_server.toUtf8();
    const int port = server.startsWith('/') ? 0 : ippPort();
    m_http = httpConnect2(server.constData(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, m_deadlineMs, nullptr);
    if (!m_http) {
        return {OrvoError::DeviceUnavailable,
                QStringLiteral("Device unavailable: the print spooler is not running (nothing answers at %1)").arg(m_server)};
    }
    // No callback: a wait that passes the deadline fails the request.
    httpSetTimeout(m_http, m_deadlineMs / 1000.0, nullptr, nullptr);
    return {};
}

QByteArray CupsConnection::printerUri(const QString &name) const
{
    char uri[HTTP_MAX_URI];
    // The name is percent-encoded as it is put in: "Front Desk" ends the URI as
    // /printers/Front%20Desk.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", name.toUtf8().constData());
    return QByteArray(uri);
}

ipp_t *CupsConnection::newRequest(ipp_op_t operation) const
{
    ipp_t *request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

ipp_t *CupsConnection::send(ipp_t *request, const char *resource)
{
    // cupsDoRequest frees the request, so the caller must not use it again. A response that is
    // returned belongs to the caller, who frees it with ippDelete.
    ipp_t *response = cupsDoRequest(m_http, request, resource);
    // Statuses up to this one are forms of success. A response above it is dropped, so null is the
    // single sign of failure.
    if (response && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        ippDelete(response);
        return nullptr;
    }
    return response;
}

QString CupsConnection::deadlineText() const
{
    return QStringLiteral("%1 s").arg(m_deadlineMs / 1000.0);
}

OrvoError CupsConnection::lastError(const QString &action) const
{
    const int httpErrno = m_http ? httpError(m_http) : 0;
    // Tested first, since the check for any nonzero httpErrno below would report a timeout as an
    // unavailable device.
    if (httpErrno == ETIMEDOUT) {
        return {OrvoError::DeviceTimeout,
                QStringLiteral("Device timeout: the print spooler at %1 did not answer within %2 (%3)")
                    .arg(m_server, deadlineText(), action)};
    }
    const ipp_status_t status = cupsLastError();
    const QString reason = QString::fromUtf8(cupsLastErrorString());
    // A broken connection or a spooler in trouble counts as unavailable; any other status is a
    // refusal of this request.
    if (httpErrno != 0 || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL) {
        const QString why = httpErrno != 0 ? QString::fromLocal8Bit(std::strerror(httpErrno)) : reason;
        return {OrvoError::DeviceUnavailable,
                QStringLiteral("Device unavailable: the print spooler at %1 stopped answering (%2): %3")
                    .arg(m_server, action, why)};
    }
    return {OrvoError::DeviceIoError,
            QStringLiteral("Device I/O error: the print spooler refused to %1: %2").arg(action, reason)};
}
