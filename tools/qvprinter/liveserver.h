#pragma once

#include "faultplan.h"
#include "jobhistory.h"
#include "orvoerror.h"
#include "pagejob.h"
#include "storedsettings.h"
#include "switchbank.h"

#include <QAbstractHttpServer>
#include <QHttpServerResponse>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <optional>

class QHttpServerRequest;
class QTcpServer;
class QTcpSocket;
class QWebSocket;

// The live page's server (qvprinter --http): the page itself, its script
// and style, each job's paper and bytes, the controls' requests and a
// WebSocket that tells every open page of each job as it ends. It lives on a
// thread of its own; the printers' threads hand it their jobs and never wait
// for it, and a browser that reads slowly or not at all is cut off instead
// of holding messages without end.
class LiveServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    // One printer's section of the page, keyed by its stable name.
    struct Printer {
        QString name;  // "tcp 127.0.0.1:9100"
        // The faults its source can serve; none for a file.
        std::optional<FaultPlan::Line> line;
        // Where a new plan goes, on the printer's thread; the object is the
        // context of the call, so a source that is gone gets none.
        QPointer<QObject> source;
        FaultControl *control = nullptr;
        SwitchBank::Words stored{};
        SwitchBank::Words working{};
        QStringList faultsInForce;
        // The plan asked for from the page that is not in force yet.
        std::optional<QStringList> faultsNext;
    };
    struct Settings {
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 port = 0;
        int history = JobHistory::defaultPerPrinter;
        qint64 historyBudget = JobHistory::defaultBudget;
        QByteArray token;
    };

    // Bytes a page's WebSocket may have waiting to go out; past them the
    // page is cut off (it reconnects and starts from the history).
    static constexpr qint64 clientQueueBytes = 16LL * 1024 * 1024;

    LiveServer(const Settings &settings, QList<Printer> printers, QObject *parent = nullptr);
    ~LiveServer() override;

    [[nodiscard]] OrvoError listen();
    // "http://127.0.0.1:8080/"
    QString url() const;

    // From the printers' threads, queued.
    void jobEnded(int printer, const FinishedJob &job);
    void faultsInForce(int printer, const QStringList &faults);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void answer(const QHttpServerRequest &request, QTcpSocket *socket, QHttpServerResponse &&response,
                const QByteArray &host);
    // Why the page's WebSocket may not be opened; nothing when it may.
    std::optional<QHttpServerResponse> webSocketRefusal(const QHttpServerRequest &request,
                                                        const QByteArray &host) const;
    QHttpServerResponse route(const QHttpServerRequest &request, const QByteArray &host);
    QHttpServerResponse jobFile(int printer, int job, const QString &file);
    QHttpServerResponse setFaults(int printer, const QByteArray &body);
    QHttpServerResponse clearHistory(int printer);

    void takeWebSockets();
    QByteArray hello() const;
    QByteArray printerObject(int printer) const;
    QByteArray faultsMessage(int printer) const;
    void broadcast(const QByteArray &message);

    Settings m_settings;
    QList<Printer> m_printers;
    JobHistory m_history;
    QTcpServer *m_listener = nullptr;
    QString m_url;
    // Each open page, with the size of the history it was sent first.
    QHash<QWebSocket *, qint64> m_clients;
    QTcpSocket *m_refusedUpgrade = nullptr;
};
