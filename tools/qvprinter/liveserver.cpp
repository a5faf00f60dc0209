/*
 * Serves the live page over HTTP and keeps open copies of it current over WebSockets.
 * handleRequest checks the Host header and vets an upgrade, route picks a page file, a job's file
 * or a control, and answer adds the common headers and writes the response. jobEnded and
 * faultsInForce, queued here from the printers' threads, update a printer's section, for a job
 * also the history, and broadcast the change as JSON. A new WebSocket first gets hello, the whole
 * state, and after that just the changes. Sections, history and client list are used without a
 * lock, so this code has to run on the server's own thread; new faults travel back to a printer
 * through its source object's thread.
 */
#include "liveserver.h"

#include "pageguard.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

using StatusCode = QHttpServerResponse::StatusCode;

// The page's own files, compiled in: the only files a request can reach,
// named by this table and never by the request.
struct PageFile {
    // Compared whole with the request's encoded path, so "/page.js/" or "/page.js2" does not
    // match.
    const char *path;
    const char *resource;
    const char *type;
};
constexpr PageFile kPageFiles[] = {
    {"/", ":/qvprinter/page/index.html", "text/html; charset=utf-8"},
    {"/page.js", ":/qvprinter/page/page.js", "text/javascript; charset=utf-8"},
    {"/page.css", ":/qvprinter/page/page.css", "text/css; charset=utf-8"},
};

// Requests to the controls are small; anything larger is no request of the page's.
constexpr qsizetype kMaxControlBody = 4096;
// Entries in one request's "faults" array; exactly 16 still pass, 17 are refused before any of
// them is parsed.
constexpr int kMaxFaultsAsked = 16;
// What a page's WebSocket may send: nothing is read from it.
constexpr qint64 kMaxIncoming = 1024;

QHttpServerResponse textAnswer(const QString &text, StatusCode status)
{
    return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"),
                               QByteArray("qvprinter: " + text.toUtf8() + '\n'), status);
}

QHttpServerResponse jsonAnswer(const QJsonObject &object, StatusCode status = StatusCode::Ok)
{
    return QHttpServerResponse(QByteArrayLiteral("application/json"),
                               QJsonDocument(object).toJson(QJsonDocument::Compact), status);
}

QString hostPort(const QHostAddress &address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

// Socket failures carry the numbers socket components report for them.
int listenErrorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049;
    case QAbstractSocket::SocketAccessError:
        return 10013;
    // Causes without a number of their own share this one; the text that listen() adds from
    // errorString() still tells them apart.
    default:
        return 10022;
    }
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A number in a path: digits only, as the page writes them.
std::optional<int> pathNumber(const QString &text)
{
    // At most nine digits, so toInt() cannot overflow: 999999999 is below 2147483647. A sign, a
    // space or an empty part gives nullopt, which keeps negative indexes out; "007" is read as 7.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    return text.toInt();
}

} // namespace

// m_history takes its size from m_printers because `printers` has been moved from by then. Members
// are initialised in the order of their declaration, so m_printers must stay declared ahead of
// m_history.
LiveServer::LiveServer(const Settings &settings, QList<Printer> printers, QObject *parent)
    : QAbstractHttpServer(parent),
      m_settings(settings),
      m_printers(std::move(printers)),
      m_history(int(m_printers.size()), settings.history, settings.historyBudget)
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &LiveServer::takeWebSockets);
}

LiveServer::~LiveServer()
{
    // keys() is a copy: abort() can emit disconnected, whose handler removes the client from
    // m_clients while this loop runs.
    for (QWebSocket *client : m_clients.keys())
        client->abort();
}

// On failure nothing is kept: the listener is deleted, m_listener and m_url stay as they were, and
// the caller gets the error. On success url() is valid from here on.
OrvoError LiveServer::listen()
{
    auto *listener = new QTcpServer(this);
    // Has to come before listen(), which is where Qt hands the backlog to the system.
    listener->setListenBacklogSize(SOMAXCONN);
    const QString wanted = hostPort(m_settings.address, m_settings.port);
    if (!listener->listen(m_settings.address, m_settings.port)) {
        // Built before the delete below, since the number and the text are both read from the
        // listener.
        const OrvoError error{listenErrorNumber(listener->serverError()),
                              QStringLiteral("cannot listen on %1 for the page: %2").arg(wanted, listener->errorString())};
        delete listener;
        return error;
    }
    m_listener = listener;
    bind(listener);
    // The port is asked of the listener, not taken from the settings: with port 0 the system picks
    // a free one, and the URL must name that one.
    m_url = QStringLiteral("http://%1/").arg(hostPort(m_settings.address, listener->serverPort()));
    return {};
}

QString LiveServer::url() const
{
    return m_url;
}

// `printer` is the index of the section, in the order the printers were added; it is not checked
// here. Building the page's form of the job happens on this thread, so a slow one delays the page
// and not the printer.
void LiveServer::jobEnded(int printer, const FinishedJob &job)
{
    std::shared_ptr<const PageJob> page = PageJob::build(job, printer);
    Printer &section = m_printers[printer];
    // Kept in the section as well as in the job, so that a page connecting later gets the latest
    // switches from hello().
    section.stored = job.summary.stored;
    section.working = job.summary.working;
    // page->json is JSON text already and is spliced in as it stands. The message must be built
    // before the next line, which moves `page` away and leaves it null.
    const QByteArray message = "{\"type\":\"job\",\"printer\":" + QByteArray::number(printer) + ",\"job\":" + page->json + '}';
    m_history.add(printer, std::move(page));
    broadcast(message);
}

void LiveServer::faultsInForce(int printer, const QStringList &faults)
{
    Printer &section = m_printers[printer];
    section.faultsInForce = faults;
    // What was asked for has now come into force, so nothing is pending any more. The lists are
    // compared in order; a pending request that differs stays pending.
    if (section.faultsNext == faults)
        section.faultsNext.reset();
    broadcast(faultsMessage(printer));
}

// `host` becomes part of a header, so handleRequest passes it just for requests whose Host it has
// accepted; its own refusals pass an empty one.
void LiveServer::answer(const QHttpServerRequest &request, QTcpSocket *socket, QHttpServerResponse &&response,
                        const QByteArray &host)
{
    // Every answer: no script but the page's own file, no inline script or
    // style, nothing framed, nothing fetched from anywhere else.
    response.setHeader(QByteArrayLiteral("Content-Security-Policy"),
                       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self' ws://"
                           + host + "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    response.setHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    response.setHeader(QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer"));
    response.setHeader(QByteArrayLiteral("X-Frame-Options"), QByteArrayLiteral("DENY"));
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    response.write(makeResponder(request, socket));
}

// Returns false just for a refused upgrade. A permitted upgrade returns true with nothing written
// to the socket, because no ordinary response belongs there; the connection turns up later in
// takeWebSockets().
bool LiveServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QByteArray host = request.value(QByteArrayLiteral("host"));
    const bool upgrade = request.value(QByteArrayLiteral("upgrade")).compare("websocket", Qt::CaseInsensitive) == 0;
    std::optional<QHttpServerResponse> refusal;
    if (!PageGuard::hostAllowed(host, socket->localAddress(), socket->localPort())) {
        // A name that a rebinding name server points here, or none at all.
        refusal = textAnswer(QStringLiteral("refused: the Host header must name %1")
                                 .arg(hostPort(socket->localAddress(), socket->localPort())),
                             StatusCode::MisdirectedRequest);
    } else if (upgrade) {
        // The page's WebSocket: answered here before the upgrade, so a
        // refused one gets no handshake at all.
        refusal = webSocketRefusal(request, host);
        if (!refusal)
            return true;
    }
    if (refusal) {
        answer(request, socket, std::move(*refusal), QByteArray());
        // A refused upgrade goes on to missingHandler, which closes it.
        m_refusedUpgrade = upgrade ? socket : nullptr;
        return !upgrade;
    }
    answer(request, socket, route(request, host), host);
    return true;
}

// Returns nullopt when the upgrade may go ahead. The token comes in the query because a browser's
// WebSocket cannot set headers of its own.
std::optional<QHttpServerResponse> LiveServer::webSocketRefusal(const QHttpServerRequest &request,
                                                                const QByteArray &host) const
{
    if (!PageGuard::originAllowed(request.value(QByteArrayLiteral("origin")), host))
        return textAnswer(QStringLiteral("refused: a connection from another site's page"), StatusCode::Forbidden);
    if (request.url().path(QUrl::FullyEncoded) != QLatin1String("/live"))
        return textAnswer(QStringLiteral("no such page"), StatusCode::NotFound);
    if (!PageGuard::tokenMatches(request.query().queryItemValue(QStringLiteral("token")).toLatin1(), m_settings.token))
        return textAnswer(QStringLiteral("refused: the page's token is missing or wrong; reload the page"),
                          StatusCode::Forbidden);
    return std::nullopt;
}

void LiveServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // exchange() clears the mark whether or not it matches, so it serves for one call and cannot
    // silence the answer to a later request on the same socket.
    if (std::exchange(m_refusedUpgrade, nullptr) == socket)
        return;  // answered already
    answer(request, socket, textAnswer(QStringLiteral("no such page"), StatusCode::NotFound), QByteArray());
}

QHttpServerResponse LiveServer::route(const QHttpServerRequest &request, const QByteArray &host)
{
    // The path stays percent-encoded: an encoded slash remains "%2F" and does not split into a
    // further part below.
    const QString path = request.url().path(QUrl::FullyEncoded);
    const bool get = request.method() == QHttpServerRequest::Method::Get;
    // The page's files come ahead of the origin and token checks, since a browser gets the token
    // from "/" in the first place.
    for (const PageFile &file : kPageFiles) {
        if (path != QLatin1String(file.path))
            continue;
        if (!get)
            return textAnswer(QStringLiteral("the page's files are only read"), StatusCode::MethodNotAllowed);
        QFile resource(QLatin1String(file.resource));
        if (!resource.open(QIODevice::ReadOnly))
            return textAnswer(QStringLiteral("the page's file %1 is missing from the program").arg(path),
                              StatusCode::InternalServerError);
        QByteArray content = resource.readAll();
        // Filled in on each request, in the copy just read. LivePage makes a new token at each
        // start, so a page left open from an earlier run holds an old one and has to be reloaded.
        if (path == QLatin1String("/"))
            content.replace("@TOKEN@", m_settings.token);
        return QHttpServerResponse(QByteArray(file.type), content);
    }

    // The rest reads the jobs or changes the printer: the page's own token,
    // from a page of its own origin (or from a program, which sends none).
    if (!PageGuard::originAllowed(request.value(QByteArrayLiteral("origin")), host))
        return textAnswer(QStringLiteral("refused: a request from another site's page"), StatusCode::Forbidden);
    // "/printers/0/jobs/12/raw" gives six parts, with the printer at 2, the job at 4 and the file
    // at 5; "/printers/0/faults" gives four. The leading slash accounts for the empty first part.
    const QStringList parts = path.split(QLatin1Char('/'));
    // "", "printers", P, ...
    const std::optional<int> printer = parts.size() >= 4 && parts[1] == QLatin1String("printers")
                                           ? pathNumber(parts[2])
                                           : std::nullopt;
    // Printers count from 0, so with two of them 0 and 1 pass and 2 is refused. This check is what
    // allows the plain indexing of m_printers in the controls.
    if (!printer || *printer >= m_printers.size())
        return textAnswer(QStringLiteral("no such page"), StatusCode::NotFound);

    const bool jobFileAsked = parts.size() == 6 && parts[3] == QLatin1String("jobs")
                              && (parts[5] == QLatin1String("paper.png") || parts[5] == QLatin1String("raw"));
    const bool controlAsked = parts.size() == 4
                              && (parts[3] == QLatin1String("faults") || parts[3] == QLatin1String("clear"));
    if (!jobFileAsked && !controlAsked)
        return textAnswer(QStringLiteral("no such page"), StatusCode::NotFound);
    // Catches both mismatches at once: a job's file asked with something other than GET (true,
    // false) and a control asked with GET (false, true). `get` then tells which of the two to
    // explain.
    if (jobFileAsked != get) {
        return textAnswer(get ? QStringLiteral("the controls take POST") : QStringLiteral("a job's files are only read"),
                          StatusCode::MethodNotAllowed);
    }
    // An image or a link cannot carry a header of its own, so a job's files take the token from
    // the query; the controls take it from a header.
    const QByteArray token = jobFileAsked ? QUrlQuery(request.url()).queryItemValue(QStringLiteral("token")).toLatin1()
                                          : request.value(QByteArrayLiteral("x-qvprinter-token"));
    if (!PageGuard::tokenMatches(token, m_settings.token))
        return textAnswer(QStringLiteral("refused: the page's token is missing or wrong; reload the page"),
                          StatusCode::Forbidden);
    if (jobFileAsked) {
        const std::optional<int> job = pathNumber(parts[4]);
        if (!job)
            return textAnswer(QStringLiteral("no such page"), StatusCode::NotFound);
        return jobFile(*printer, *job, parts[5]);
    }
    if (parts[3] == QLatin1String("clear"))
        return clearHistory(*printer);
    return setFaults(*printer, request.body());
}

QHttpServerResponse LiveServer::jobFile(int printer, int job, const QString &file)
{
    // The shared pointer holds the job until the answer is made. History is bounded, so a page may
    // well ask for a job it still shows but that has been dropped here.
    const std::shared_ptr<const PageJob> kept = m_history.find(printer, job);
    if (!kept)
        return textAnswer(QStringLiteral("job %1 is not kept any more").arg(job), StatusCode::NotFound);
    // Tested before the picture: a job that printed nothing has no PNG but can still be fetched as
    // bytes.
    if (file == QLatin1String("raw")) {
        QHttpServerResponse response(QByteArrayLiteral("application/octet-stream"), kept->raw);
        // The number is padded to four digits, so job 7 is saved as job-0007.prn; longer numbers
        // are not cut.
        response.setHeader(QByteArrayLiteral("Content-Disposition"),
                           QStringLiteral("attachment; filename=\"job-%1.prn\"").arg(job, 4, 10, QLatin1Char('0')).toLatin1());
        return response;
    }
    if (kept->png.isEmpty())
        return textAnswer(QStringLiteral("job %1 printed nothing").arg(job), StatusCode::NotFound);
    return QHttpServerResponse(QByteArrayLiteral("image/png"), kept->png);
}

// Checks the whole request before changing anything: a single bad entry refuses it, and the
// pending faults stay as they were. Failures are JSON with a "problem" text.
QHttpServerResponse LiveServer::setFaults(int printer, const QByteArray &body)
{
    Printer &section = m_printers[printer];
    if (!section.line || !section.control)
        return jsonAnswer({{u"problem"_s, QStringLiteral("%1 has no faults to set").arg(section.name)}},
                          StatusCode::Conflict);
    if (body.size() > kMaxControlBody)
        return jsonAnswer({{u"problem"_s, QStringLiteral("the request is too large")}}, StatusCode::PayloadTooLarge);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // object() of a document that failed to parse, or that is an array, is empty, so `asked` is
    // then no array and the test below refuses it.
    const QJsonValue asked = document.object().value(QStringLiteral("faults"));
    if (!document.isObject() || !asked.isArray() || asked.toArray().size() > kMaxFaultsAsked)
        return jsonAnswer({{u"problem"_s, QStringLiteral("give {\"faults\": [NAME or NAME=VALUE, ...]}")}},
                          StatusCode::BadRequest);
    QStringList faults;
    for (const QJsonValue &fault : asked.toArray()) {
        if (!fault.isString())
            return jsonAnswer({{u"problem"_s, QStringLiteral("each fault is a text, NAME or NAME=VALUE")}},
                              StatusCode::BadRequest);
        faults << fault.toString();
    }
    // The command line's own rules: the same names, values and contradictions.
    const FaultPlan::Parsed parsed = FaultPlan::parse(faults, *section.line);
    if (!parsed.problem.isEmpty())
        return jsonAnswer({{u"problem"_s, parsed.problem}}, StatusCode::BadRequest);
    // Pending faults are held only while they differ from those in force. With none in force,
    // asking for one makes it pending, and asking for none again resets it, which pages receive as
    // "next": null.
    section.faultsNext = parsed.plan.names;
    if (section.faultsNext == section.faultsInForce)
        section.faultsNext.reset();
    FaultControl *control = section.control;
    // Queued to the thread of `source`, where the control belongs; the plan travels as a copy. It
    // is sent even when faultsNext was just reset, since a plan asked for earlier may not have
    // come into force yet. The answer does not wait for it.
    QMetaObject::invokeMethod(
        section.source, [control, plan = parsed.plan] { control->setNextFaults(plan); }, Qt::QueuedConnection);
    broadcast(faultsMessage(printer));
    return jsonAnswer({{u"next"_s, QJsonArray::fromStringList(parsed.plan.names)}});
}

QHttpServerResponse LiveServer::clearHistory(int printer)
{
    m_history.clear(printer);
    broadcast(compact({{u"type"_s, u"cleared"_s}, {u"printer"_s, printer}}));
    return jsonAnswer({{u"cleared"_s, printer}});
}

void LiveServer::takeWebSockets()
{
    while (hasPendingWebSocketConnections()) {
        // release() gives up the unique_ptr's ownership and setParent() hands the socket to the
        // server, so it must not be deleted elsewhere except through deleteLater().
        QWebSocket *client = nextPendingWebSocketConnection().release();
        if (!client)
            continue;
        client->setParent(this);
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            m_clients.remove(client);
            client->deleteLater();
        });
        client->setMaxAllowedIncomingFrameSize(kMaxIncoming);
        client->setMaxAllowedIncomingMessageSize(kMaxIncoming);
        // The state is taken, the client listed and the history queued in one turn of the server's
        // thread. No broadcast can fall in between, so the page neither misses a change nor gets
        // one ahead of the history it applies to.
        const QByteArray history = hello();
        // The history may take a while to go out; it is not held against the page.
        m_clients.insert(client, history.size());
        client->sendTextMessage(QString::fromUtf8(history));
    }
}

// Joins two kinds of JSON: the section's own fields, built here, and the jobs' stored text.
// "choices" stays empty for a printer whose faults cannot be set, matching the refusal in
// setFaults().
QByteArray LiveServer::printerObject(int printer) const
{
    const Printer &section = m_printers[printer];
    QJsonArray choices;
    if (section.line && section.control) {
        for (const FaultPlan::Choice &choice : FaultPlan::choices(*section.line))
            choices.append(QJsonObject{{u"name"_s, choice.name}, {u"value"_s, choice.valueForm}, {u"help"_s, choice.help}});
    }
    QJsonObject object{
        {u"index"_s, printer},
        {u"name"_s, section.name},
        {u"line"_s, section.line ? (*section.line == FaultPlan::Line::Tcp ? QStringLiteral("tcp") : QStringLiteral("pty"))
                              : QJsonValue(QJsonValue::Null)},
        {u"choices"_s, choices},
        {u"faults"_s, QJsonArray::fromStringList(section.faultsInForce)},
        {u"next"_s, section.faultsNext ? QJsonValue(QJsonArray::fromStringList(*section.faultsNext))
                                    : QJsonValue(QJsonValue::Null)},
        {u"switches"_s, PageJob::switchesObject(section.stored, section.working)},
    };
    QByteArray text = compact(object);
    // Takes off the closing brace, so {"index":0,...} can go on as {"index":0,...,"jobs":[...]};
    // the return puts the brace back. The comma that follows relies on the object having fields.
    text.chop(1);  // the jobs go in as they are kept, already written
    text += ",\"jobs\":[";
    bool first = true;
    for (const JobHistory::Kept &kept : m_history.jobs(printer)) {
        if (!first)
            text += ',';
        first = false;
        text += kept.job->json;
    }
    return text + "]}";
}

QByteArray LiveServer::hello() const
{
    QByteArray text = "{\"type\":\"hello\",\"history\":" + QByteArray::number(m_history.perPrinter()) + ",\"printers\":[";
    for (int p = 0; p < m_printers.size(); ++p)
        text += (p ? "," : "") + printerObject(p);
    return text + "]}";
}

QByteArray LiveServer::faultsMessage(int printer) const
{
    const Printer &section = m_printers[printer];
    return compact({{u"type"_s, u"faults"_s},
                    {u"printer"_s, printer},
                    {u"faults"_s, QJsonArray::fromStringList(section.faultsInForce)},
                    {u"next"_s, section.faultsNext ? QJsonValue(QJsonArray::fromStringList(*section.faultsNext))
                                                : QJsonValue(QJsonValue::Null)}});
}

// Converts the text once for all the clients. With no page open it does nothing; the state is in
// the sections and the history, and hello() delivers it later.
void LiveServer::broadcast(const QByteArray &message)
{
    const QString text = QString::fromUtf8(message);
    // A copy: cutting a page off takes it out of the list.
    const QList<QWebSocket *> clients = m_clients.keys();
    // The queue is measured before sending, so one large message may take a client past its limit,
    // and it is cut off at the next broadcast if still behind. The allowance for its first history
    // lasts as long as the connection: after a hello of 5000000 bytes, the limit is that much
    // above clientQueueBytes.
    for (QWebSocket *client : clients) {
        // A page that does not read what it is sent holds it here; past the
        // limit it is cut off, and the printer never waits for it.
        if (client->bytesToWrite() > clientQueueBytes + m_clients.value(client)) {
            // abort() may run the disconnected handler, which removes and schedules deletion
            // again; removing an absent key does nothing, and a second deleteLater() still deletes
            // once.
            m_clients.remove(client);
            client->abort();
            client->deleteLater();
            continue;
        }
        client->sendTextMessage(text);
    }
}
