#include "cupsconnection.h"
#include "systemerror.h"

#include <cerrno>

namespace {

// Where the scheduler is, as messages name it: a socket path as it is, a
// host with the port it is reached on ("127.0.0.1:631", "[::1]:631").
QString placeOf(const QString &server)
{
    if (server.startsWith(QLatin1Char('/')))
        return server;
    // An IPv6 address has two colons or more; a name with one stray colon
    // ("host:abc", a port the client did not take) is shown as it is.
    const bool bareIpv6 = server.count(QLatin1Char(':')) >= 2 && !server.startsWith(QLatin1Char('['));
    const QString host = bareIpv6 ? QLatin1Char('[') + server + QLatin1Char(']') : server;
    return host + QLatin1Char(':') + QString::number(ippPort());
}

} // namespace

CupsConnection::CupsConnection(int deadlineMs)
    : m_deadlineMs(deadlineMs), m_server(QString::fromUtf8(cupsServer())), m_place(placeOf(m_server))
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
                QStringLiteral("Device unavailable: the print spooler is not running (nothing answers at %1)").arg(m_place)};
    }
    // No callback: a wait that passes the deadline fails the request.
    httpSetTimeout(m_http, m_deadlineMs / 1000.0, nullptr, nullptr);
    return {};
}

QByteArray CupsConnection::printerUri(const QString &name) const
{
    char uri[HTTP_MAX_URI];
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
    ipp_t *response = cupsDoRequest(m_http, request, resource);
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
    if (httpErrno == ETIMEDOUT) {
        return {OrvoError::DeviceTimeout,
                QStringLiteral("Device timeout: the print spooler at %1 did not answer within %2 (%3)")
                    .arg(m_place, deadlineText(), action)};
    }
    const ipp_status_t status = cupsLastError();
    const QString reason = QString::fromUtf8(cupsLastErrorString());
    if (httpErrno != 0 || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL) {
        const QString why = httpErrno != 0 ? systemReason(httpErrno) : reason;
        return {OrvoError::DeviceUnavailable,
                QStringLiteral("Device unavailable: the print spooler at %1 stopped answering (%2): %3")
                    .arg(m_place, action, why)};
    }
    return {OrvoError::DeviceIoError,
            QStringLiteral("Device I/O error: the print spooler refused to %1: %2").arg(action, reason)};
}
