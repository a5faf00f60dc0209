#include "livepage.h"

#include "pageguard.h"

#include <QDateTime>

// A printer's observer: on the printer's thread, in the middle of its work.
class LivePage::Feed : public JobObserver
{
public:
    Feed(LivePage &page, int index)
        : m_page(page),
          m_index(index)
    {
    }

    void jobBegan(const SwitchBank &switches) override
    {
        m_start = switches;
        m_kept.resize(0);
        m_keeping = m_page.m_inFlight.load(std::memory_order_relaxed) < maxBytesInFlight;
    }
    void jobBytes(QByteArrayView bytes) override
    {
        if (!m_keeping || m_kept.size() >= PageJob::keptBytes)
            return;
        m_kept.append(bytes.first(qMin(bytes.size(), PageJob::keptBytes - m_kept.size())));
    }
    void jobEnded(const JobSummary &summary) override
    {
        if (!m_page.m_server)
            return;
        auto job = std::make_shared<FinishedJob>();
        job->summary = summary;
        job->startSwitches = m_start;
        job->kept = std::exchange(m_kept, {});
        job->endedMs = QDateTime::currentMSecsSinceEpoch();
        const qint64 size = job->kept.size();
        m_page.m_inFlight += size;
        LivePage *page = &m_page;
        QMetaObject::invokeMethod(
            m_page.m_server,
            [page, index = m_index, job, size] {
                // A program that is ending does not wait for its page to draw a backlog.
                if (!page->m_closing.load(std::memory_order_relaxed))
                    page->m_server->jobEnded(index, *job);
                page->m_inFlight -= size;
            },
            Qt::QueuedConnection);
    }
    void faultsInForce(const QStringList &faults) override
    {
        LiveServer *server = m_page.m_server;
        if (!server)
            return;  // before the page starts: its section already holds them
        QMetaObject::invokeMethod(
            server, [server, index = m_index, faults] { server->faultsInForce(index, faults); }, Qt::QueuedConnection);
    }

private:
    LivePage &m_page;
    int m_index;
    SwitchBank m_start;
    QByteArray m_kept;
    bool m_keeping = true;
};

LivePage::LivePage(const Settings &settings)
    : m_settings(settings)
{
}

LivePage::~LivePage()
{
    for (size_t i = 0; i < m_printers.size(); ++i)
        m_printers[i]->removeObserver(m_feeds[i].get());
    if (m_thread.isRunning()) {
        m_closing = true;
        // The server and its pages go on their own thread while its loop
        // still runs, then the thread, to its very end: the program may
        // leave main() as soon as this returns.
        QMetaObject::invokeMethod(
            m_thread.context(), [this] { delete std::exchange(m_server, nullptr); }, Qt::BlockingQueuedConnection);
        m_thread.stop();
    }
}

void LivePage::addPrinter(VirtualPrinter &printer, const QString &name, std::optional<FaultPlan::Line> line,
                          QObject *source, FaultControl *control)
{
    LiveServer::Printer section;
    section.name = name;
    section.line = line;
    section.source = source;
    section.control = control;
    section.stored = printer.switches().stored();
    section.working = printer.switches().working();
    section.faultsInForce = printer.faults();
    m_sections.append(section);
    m_feeds.push_back(std::make_unique<Feed>(*this, int(m_sections.size()) - 1));
    m_printers.push_back(&printer);
    printer.addObserver(m_feeds.back().get());
}

OrvoError LivePage::start()
{
    m_thread.start();
    LiveServer::Settings settings;
    settings.address = m_settings.address;
    settings.port = m_settings.port;
    settings.history = m_settings.history;
    settings.historyBudget = m_settings.historyBudget;
    settings.token = PageGuard::newToken();
    OrvoError error;
    // Made on its thread: the server's WebSocket handling lives where the server does.
    QMetaObject::invokeMethod(
        m_thread.context(),
        [&] {
            auto server = std::make_unique<LiveServer>(settings, m_sections);
            error = server->listen();
            if (!error) {
                m_url = server->url();
                m_server = server.release();
            }
        },
        Qt::BlockingQueuedConnection);
    return error;
}
