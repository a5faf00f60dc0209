#pragma once

#include "faultplan.h"
#include "liveserver.h"
#include "livethread.h"
#include "orvoerror.h"
#include "virtualprinter.h"

#include <QHostAddress>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// The live page of qvprinter --http: a section for each printer, served
// from a thread of its own. The printers' side of it is an observer per
// printer that keeps a job's first bytes and hands each finished job over;
// nothing it does waits for the page or for a browser.
class LivePage
{
public:
    struct Settings {
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 port = 8080;  // 0: any free port
        int history = JobHistory::defaultPerPrinter;
        qint64 historyBudget = JobHistory::defaultBudget;
    };
    // Bytes of finished jobs on their way to the page: when the page falls
    // this far behind, jobs reach it without their bytes (their summary
    // still comes), so a sender faster than the page cannot fill memory.
    static constexpr qint64 maxBytesInFlight = 64LL * 1024 * 1024;

    explicit LivePage(const Settings &settings);
    ~LivePage();
    LivePage(const LivePage &) = delete;
    LivePage &operator=(const LivePage &) = delete;

    // Before start(): a section for `printer`, named `name` ("tcp
    // 127.0.0.1:9100"). Faults of `line` can be set from the page through
    // `control`, whose object `source` lives on the printer's thread; a
    // source without faults (a file) gives neither. The printer is
    // observed from now on.
    void addPrinter(VirtualPrinter &printer, const QString &name, std::optional<FaultPlan::Line> line,
                    QObject *source, FaultControl *control);
    // Starts the page's thread and listens.
    [[nodiscard]] OrvoError start();
    // "http://127.0.0.1:8080/"
    QString url() const { return m_url; }

private:
    class Feed;

    Settings m_settings;
    QList<LiveServer::Printer> m_sections;
    std::vector<std::unique_ptr<Feed>> m_feeds;
    std::vector<VirtualPrinter *> m_printers;
    LiveThread m_thread{QByteArrayLiteral("qvprinter page")};
    LiveServer *m_server = nullptr;
    QString m_url;
    std::atomic<qint64> m_inFlight{0};
    std::atomic<bool> m_closing{false};
};
