/*
 * Ties one printer to the one job source its plan asks for, and turns what the printer tells its
 * observer into signals. The constructor fills exactly one of the three source pointers, and
 * open(), stop() and source() go by which one is set, with the file as the remaining case. While a
 * job runs, the source feeds the printer and the printer calls the watch, which keeps its tallies
 * in the shop printer's own fields.
 */
#include "shopprinter.h"

#include "filejobsource.h"
#include "ptyjobsource.h"
#include "tcpjobsource.h"

#include <utility>

QString ShopPrinter::nameFor(Kind kind, quint16 port)
{
    switch (kind) {
    case Kind::Tcp:
        return QStringLiteral("tcp-%1").arg(port);
    case Kind::Pty:
        return QStringLiteral("pty");
    case Kind::File:
        return QStringLiteral("file");
    }
    Q_UNREACHABLE();
}

ShopPrinter::ShopPrinter(const Plan &plan, const SwitchBank::Words &stored, const Serving &serving,
                         QIODevice &reports, QTextStream &messages, QObject *parent)
    : QObject(parent),
      m_plan(plan),
      m_printer(stored, plan.statePath, serving.format, reports, messages),
      m_storedAtStart(stored)
{
    m_printer.setMaxJobBytes(serving.maxJobBytes);
    if (serving.named)
        m_printer.setName(m_plan.name, m_plan.kind == Kind::Tcp ? m_plan.port : quint16(0));
    if (!m_plan.paperFolder.isEmpty())
        m_printer.setPaperFolder(m_plan.paperFolder);
    switch (m_plan.kind) {
    case Kind::Tcp: {
        m_printer.setFaults(serving.tcpFaults.names);
        TcpJobSource::Settings settings;
        settings.address = m_plan.host;
        settings.port = m_plan.port;
        settings.idleMs = serving.idleMs;
        settings.once = serving.once;
        settings.faults = serving.tcpFaults;
        m_tcp = std::make_unique<TcpJobSource>(m_printer, settings);
        connect(m_tcp.get(), &TcpJobSource::finished, this, &ShopPrinter::sourceFinished);
        break;
    }
    case Kind::Pty:
        m_printer.setFaults(serving.ptyFaults.names);
        // The braces fill linkPath, quietMs, once and faults by position, so they must follow the
        // field order of Settings.
        m_pty = std::make_unique<PtyJobSource>(
            m_printer, PtyJobSource::Settings{m_plan.path, serving.quietMs, serving.once, serving.ptyFaults});
        connect(m_pty.get(), &PtyJobSource::finished, this, &ShopPrinter::sourceFinished);
        break;
    case Kind::File:
        // A file's source gets no gap, fault plan or once from `serving`.
        m_file = std::make_unique<FileJobSource>(m_printer, m_plan.path);
        connect(m_file.get(), &FileJobSource::finished, this, &ShopPrinter::sourceFinished);
        break;
    }
    // Watched from here on: the faults above are the printer's from the start.
    m_printer.addObserver(&m_watch);
}

ShopPrinter::~ShopPrinter()
{
    // The sources go first: a job they end on the way out still reaches
    // the printer, and the watch that signals it.
    m_tcp.reset();
    m_pty.reset();
    m_file.reset();
    m_printer.removeObserver(&m_watch);
}

OrvoError ShopPrinter::open()
{
    if (m_tcp) {
        const OrvoError error = m_tcp->listen();
        // Only a successful listen() settles the port. If the system gives 40123, the name becomes
        // "tcp-40123", so name and port read before open() can be out of date.
        if (!error && m_plan.port == 0) {
            // Any free port: the lone printer is named by the one it got.
            m_plan.port = m_tcp->port();
            m_plan.name = nameFor(Kind::Tcp, m_plan.port);
        }
        return error;
    }
    if (m_pty)
        return m_pty->open();
    return m_file->open();
}

void ShopPrinter::stop()
{
    if (m_tcp)
        m_tcp->stop();
    else if (m_pty)
        m_pty->stop();
    else
        m_file->stop();
}

quint16 ShopPrinter::port() const
{
    return m_plan.kind == Kind::Tcp ? m_plan.port : quint16(0);
}

QString ShopPrinter::address() const
{
    switch (m_plan.kind) {
    case Kind::Tcp:
        return QStringLiteral("tcp ") + m_tcp->listeningAddress();
    case Kind::Pty:
        return QStringLiteral("pty %1 (%2)").arg(m_plan.path, m_pty->deviceName());
    case Kind::File:
        return m_plan.path == QLatin1String("-") ? QStringLiteral("standard input")
                                                 : QStringLiteral("file ") + m_plan.path;
    }
    Q_UNREACHABLE();
}

std::optional<FaultPlan::Line> ShopPrinter::faultLine() const
{
    switch (m_plan.kind) {
    case Kind::Tcp:
        return FaultPlan::Line::Tcp;
    case Kind::Pty:
        return FaultPlan::Line::Pty;
    case Kind::File:
        break;
    }
    // A file has no line to put faults on.
    return std::nullopt;
}

QObject *ShopPrinter::source() const
{
    if (m_tcp)
        return m_tcp.get();
    if (m_pty)
        return m_pty.get();
    return m_file.get();
}

void ShopPrinter::sourceFinished()
{
    // Set before the signal, so a slot that asks already finds the printer finished.
    m_finished = true;
    emit finished();
}

void ShopPrinter::Watch::jobBegan(const SwitchBank &switches)
{
    m_shop.m_kept.clear();
    m_shop.m_jobBytes = 0;
    m_shop.m_storedAtStart = switches.stored();
    // jobCount() does not yet include the job now starting, hence the 1.
    emit m_shop.jobBegan(m_shop.m_printer.jobCount() + 1);
}

void ShopPrinter::Watch::jobBytes(QByteArrayView bytes)
{
    // Counts every byte, while the copy below stops at the cap. With a cap of 100 and 90 kept, a
    // chunk of 30 adds 10 to the copy and 30 to the count.
    m_shop.m_jobBytes += bytes.size();
    const qint64 room = m_shop.m_keptJobBytes - m_shop.m_kept.size();
    if (room > 0)
        m_shop.m_kept.append(bytes.first(qMin<qint64>(room, bytes.size())));
}

void ShopPrinter::Watch::jobEnded(const JobSummary &summary)
{
    EndedJob ended;
    ended.summary = summary;
    // Moves the copy out and leaves an empty buffer behind.
    ended.bytes = std::exchange(m_shop.m_kept, {});
    // The sizes differ once the cap has cut anything off: 100 kept of 120 counted is not whole. An
    // empty job is whole.
    ended.whole = ended.bytes.size() == m_shop.m_jobBytes;
    emit m_shop.jobEnded(ended);
    // What the report shows as stored is what the state file holds: a
    // write that could not be saved changed nothing.
    if (summary.stored != m_shop.m_storedAtStart) {
        // Updated before the signal, and jobEnded has gone out by then, so listeners hear of the
        // job first and of its new switches second.
        m_shop.m_storedAtStart = summary.stored;
        emit m_shop.switchesChanged(summary.stored);
    }
}

void ShopPrinter::Watch::faultsInForce(const QStringList &faults)
{
    emit m_shop.faultsChanged(faults);
}
