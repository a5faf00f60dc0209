/*
 * Sends raw jobs to a CUPS queue in two steps that must come in this order: open() connects, asks
 * for the printer's state and keeps both in a Connection, and printRaw() judges that kept state
 * before it creates, fills and finishes a job on the same connection. The state is not asked for
 * again, so a printer that stops after open() is noticed only if a job request fails. A job that
 * fails after its creation is cancelled over a second connection.
 */
#include "spoolerprinter.h"

#include "cupsconnection.h"

namespace {

class CupsSpoolerPrinter final : public SpoolerPrinter
{
public:
    OrvoError open(const QString &name) override;
    OrvoError printRaw(const QString &jobName, QByteArrayView bytes) override;

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
    QString m_name;
};

} // namespace

struct CupsSpoolerPrinter::Connection {
    CupsConnection cups;
    QByteArray uri;
    QByteArray name;
    // These two defaults stand when the scheduler's answer lacks the attribute: the printer then
    // counts as running and accepting jobs.
    bool stopped = false;
    bool accepting = true;
    QString stateMessage;
};

std::unique_ptr<SpoolerPrinter> cupsSpoolerPrinter()
{
    return std::make_unique<CupsSpoolerPrinter>();
}

namespace {

QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Frees an IPP message on every path.
struct IppMessage {
    explicit IppMessage(ipp_t *m) : ipp(m) {}
    ~IppMessage() { ippDelete(ipp); }
    IppMessage(const IppMessage &) = delete;
    IppMessage &operator=(const IppMessage &) = delete;
    ipp_t *ipp;
};

} // namespace

// Everything is gathered in a local Connection and moved into the member only at the end, so a
// failed open() leaves whatever was open before as it was.
OrvoError CupsSpoolerPrinter::open(const QString &name)
{
    auto connection = std::make_unique<Connection>();
    if (const OrvoError error = connection->cups.open())
        return error;
    connection->uri = connection->cups.printerUri(name);
    connection->name = name.toUtf8();

    // Asking for the printer's state tells an unknown printer (not found)
    // from a spooler that cannot serve, which a job request would not.
    ipp_t *request = connection->cups.newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, connection->uri.constData());
    static const char *const wanted[] = {"printer-state", "printer-is-accepting-jobs", "printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    const IppMessage response(connection->cups.send(request, "/"));
    if (!response.ipp) {
        // Not found means an unknown printer only when the connection itself had no error;
        // otherwise lastError() sorts the failure into timeout, unavailable or refused.
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND && httpError(connection->cups.http()) == 0) {
            return {OrvoError::DeviceUnavailable,
                    QStringLiteral("Device unavailable: the print spooler has no printer named %1").arg(quoted(name))};
        }
        return connection->cups.lastError(QStringLiteral("open printer %1").arg(quoted(name)));
    }
    if (ipp_attribute_t *a = ippFindAttribute(response.ipp, "printer-state", IPP_TAG_ENUM))
        connection->stopped = ippGetInteger(a, 0) == IPP_PSTATE_STOPPED;
    if (ipp_attribute_t *a = ippFindAttribute(response.ipp, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
        connection->accepting = ippGetBoolean(a, 0);
    if (ipp_attribute_t *a = ippFindAttribute(response.ipp, "printer-state-message", IPP_TAG_TEXT))
        connection->stateMessage = QString::fromUtf8(ippGetString(a, 0, nullptr));

    m_connection = std::move(connection);
    m_name = name;
    return {};
}

OrvoError CupsSpoolerPrinter::printRaw(const QString &jobName, QByteArrayView bytes)
{
    if (!m_connection)
        return {OrvoError::DeviceUnavailable, QStringLiteral("Device unavailable: no spooler printer is open")};
    Connection &c = *m_connection;
    // With the state message "Out of paper", a stopped printer Lab gives: printer "Lab" is
    // stopped: Out of paper. Without a message the text ends after "stopped".
    const QString reason = c.stateMessage.isEmpty() ? QString() : QStringLiteral(": ") + c.stateMessage;
    // A job sent to such a queue would wait there unseen, or be refused.
    if (!c.accepting) {
        return {OrvoError::DeviceUnavailable,
                QStringLiteral("Device unavailable: printer %1 is not accepting jobs%2").arg(quoted(m_name), reason)};
    }
    if (c.stopped) {
        return {OrvoError::DeviceUnavailable,
                QStringLiteral("Device unavailable: printer %1 is stopped%2").arg(quoted(m_name), reason)};
    }
    // Checked after the printer's state, so an empty job for a stopped printer still fails.
    if (bytes.isEmpty())
        return {};

    const QByteArray title = jobName.toUtf8();
    http_t *http = c.cups.http();
    const int job = cupsCreateJob(http, c.name.constData(), title.constData(), 0, nullptr);
    // 0 is no job id but the sign of failure, and there is no job to cancel yet.
    if (job == 0)
        return c.cups.lastError(QStringLiteral("create a job on printer %1").arg(quoted(m_name)));

    OrvoError error;
    // The chain stops at the first step that fails, and its error is read at once, because the
    // next request would overwrite the status lastError() looks at. The 1 marks this as the job's
    // last document.
    if (cupsStartDocument(http, c.name.constData(), job, title.constData(), CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE)
        error = c.cups.lastError(QStringLiteral("start job %1 on printer %2").arg(job).arg(quoted(m_name)));
    else if (cupsWriteRequestData(http, bytes.data(), size_t(bytes.size())) != HTTP_STATUS_CONTINUE)
        error = c.cups.lastError(QStringLiteral("take the %1 bytes of job %2 on printer %3")
                                     .arg(bytes.size()).arg(job).arg(quoted(m_name)));
    else if (cupsFinishDocument(http, c.name.constData()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        error = c.cups.lastError(QStringLiteral("finish job %1 on printer %2").arg(job).arg(quoted(m_name)));
    if (error) {
        // A job left open holds up the queue. The request that failed may
        // have left its connection part way through: the cancel goes over
        // a fresh one, with the same deadline.
        CupsConnection fresh;
        // An error tests true, so !fresh.open() means connected, and without a connection the
        // cancel is not tried. The final 0 cancels the job without purging it.
        const bool cancelled = !fresh.open() && cupsCancelJob2(fresh.http(), c.name.constData(), job, 0) == IPP_STATUS_OK;
        if (!cancelled) {
            error = {error.number(),
                     error.description()
                         + QStringLiteral("; the scheduler did not take the cancel either, so job %1 stays in the "
                                          "queue of printer %2 with what it got until it is cancelled there")
                               .arg(job)
                               .arg(quoted(m_name))};
        }
    }
    return error;
}
