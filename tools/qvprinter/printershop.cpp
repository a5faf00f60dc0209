/*
 * Turns the options into one plan for each printer, then builds, opens and stops the printers
 * those plans describe. plan(), serving() and resetStates() work on their arguments alone; build()
 * loads the stored switches and creates the printers, and open() must follow it. All printers
 * write to one shared report device and message stream, so a report that cannot be written stops
 * every one of them. The shop announces its own end when as many printers have finished as it
 * holds.
 */
#include "printershop.h"

#include "posixfile.h"
#include "switchstatefile.h"
#include "systemerror.h"

#include <QFileInfo>

#include <cerrno>
#include <sys/resource.h>

namespace {

// "Too many files", as hosts number it.
constexpr int kTooManyFiles = 67;
// Descriptors the program needs besides the listening sockets: the
// standard ones, the stop signals' pair, the event loop's own, a state
// file being replaced, a temporary file of a large report.
constexpr rlim_t kDescriptorsBesides = 64;

// Every listening socket, and room for the connections that wait their
// turn: the soft limit goes up to the hard one, which must at least hold
// the listening sockets.
OrvoError raiseOpenFileLimit(int printers)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return systemError(errno, QStringLiteral("read the limit of open files of"), QStringLiteral("qvprinter"));
    // For 1000 printers this is 1064. Only the hard limit is held against it, since the soft one
    // can be raised below.
    const rlim_t needed = rlim_t(printers) + kDescriptorsBesides;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) {
        return {kTooManyFiles, QStringLiteral("Too many files: %1 printers need at least %2 open files, and this "
                                              "process may open at most %3 (ulimit -Hn)")
                                   .arg(printers)
                                   .arg(qulonglong(needed))
                                   .arg(qulonglong(limit.rlim_max))};
    }
    // Raised all the way to the hard limit, not just to `needed`, because accepted connections
    // take descriptors as well. A process may do this without special rights.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return systemError(errno, QStringLiteral("raise the limit of open files of"), QStringLiteral("qvprinter"));
    }
    return {};
}

} // namespace

// Lists the TCP ports in the order given, then the pty, then the file. What `statePath` and
// `paperFolder` mean depends on the count: for one printer the options are used as they are, for
// several they name folders in which each printer gets a place of its own.
Result<QList<ShopPrinter::Plan>> PrinterShop::plan(const PrinterOptions &options)
{
    using Kind = ShopPrinter::Kind;
    QList<ShopPrinter::Plan> plans;
    for (const PrinterOptions::TcpPorts &ports : options.tcp) {
        // The counter is an int because a quint16 would wrap from 65535 to 0, and a range that
        // ends at 65535 would never finish.
        for (int port = ports.first; port <= ports.last; ++port) {
            ShopPrinter::Plan plan;
            plan.kind = Kind::Tcp;
            plan.host = ports.host;
            plan.port = quint16(port);
            plan.name = ShopPrinter::nameFor(Kind::Tcp, plan.port);
            plans.append(plan);
        }
    }
    if (!options.ptyPath.isEmpty())
        plans.append({Kind::Pty, ShopPrinter::nameFor(Kind::Pty), {}, 0, options.ptyPath, {}, {}});
    if (!options.filePath.isEmpty())
        plans.append({Kind::File, ShopPrinter::nameFor(Kind::File), {}, 0, options.filePath, {}, {}});

    const bool several = plans.size() > 1;
    QString state = options.statePath;
    if (state.isEmpty())
        state = several ? SwitchStateFile::defaultFolder() : SwitchStateFile::defaultPath();
    // Only a default can be empty here, as an explicit --state must have a value.
    if (state.isEmpty()) {
        return OrvoError(OrvoError::PathNotFound,
                         QStringLiteral("Path not found: no place for the stored switches: neither XDG_STATE_HOME "
                                        "nor HOME is an absolute folder; give --state PATH"));
    }
    if (!several) {
        for (ShopPrinter::Plan &plan : plans) {
            plan.statePath = state;
            plan.paperFolder = options.paperFolder;
        }
        return plans;
    }
    const QFileInfo folder(state);
    // A path that does not exist yet is accepted; only something else in the folder's place, such
    // as the state file of a single printer, is refused.
    if (folder.exists() && !folder.isDir()) {
        return OrvoError(OrvoError::PathFileAccessError,
                         QStringLiteral("Path/File access error: --state %1: %2 printers keep their stored switches "
                                        "in a folder, a file each (%3.state, ...), and this is not a folder")
                             .arg(state)
                             .arg(plans.size())
                             .arg(plans.front().name));
    }
    for (ShopPrinter::Plan &plan : plans) {
        // With --state /s, port 20000 keeps its switches in /s/tcp-20000.state. The files cannot
        // collide, because no port is given twice and there is at most one pty and one file.
        plan.statePath = state + QLatin1Char('/') + plan.name + QStringLiteral(".state");
        if (!options.paperFolder.isEmpty())
            plan.paperFolder = options.paperFolder + QLatin1Char('/') + plan.name;
    }
    return plans;
}

ShopPrinter::Serving PrinterShop::serving(const PrinterOptions &options)
{
    ShopPrinter::Serving serving;
    serving.format = options.json ? ReportWriter::Format::Json : ReportWriter::Format::Words;
    serving.idleMs = options.idleMs;
    serving.quietMs = options.quietMs;
    serving.once = options.once;
    serving.maxJobBytes = options.maxJobBytes;
    serving.tcpFaults = options.tcpFaults;
    serving.ptyFaults = options.ptyFaults;
    // The same test as `several` in plan(). build() relies on the two agreeing when it decides
    // whether to make the paper folders.
    serving.named = options.printerCount() > 1;
    return serving;
}

// Stops at the first file that cannot be written; those before it stay reset. It has to run before
// build(), which reads the files and hands their contents to the printers.
OrvoError PrinterShop::resetStates(const QList<ShopPrinter::Plan> &plans)
{
    for (const ShopPrinter::Plan &plan : plans) {
        if (const OrvoError error = SwitchStateFile::save(plan.statePath, SwitchBank::Words{}))
            return error;
    }
    return {};
}

// Keeps references to both streams, so they must outlive the shop.
PrinterShop::PrinterShop(QIODevice &reports, QTextStream &messages, QObject *parent)
    : QObject(parent), m_reports(reports), m_messages(messages)
{
}

PrinterShop::~PrinterShop() = default;

OrvoError PrinterShop::build(const QList<ShopPrinter::Plan> &plans, const ShopPrinter::Serving &serving)
{
    // Every state file is read before any printer serves: one that cannot
    // be read stops the shop before it opens.
    std::vector<SwitchBank::Words> stored;
    stored.reserve(size_t(plans.size()));
    for (const ShopPrinter::Plan &plan : plans) {
        const Result<SwitchBank::Words> loaded = SwitchStateFile::load(plan.statePath);
        if (!loaded.ok())
            return loaded.error();
        stored.push_back(loaded.value());
        // A printer of several draws in a folder of its own, made here.
        if (serving.named && !plan.paperFolder.isEmpty()) {
            if (const OrvoError error = PosixFile::makeFolders(plan.paperFolder))
                return error;
        }
    }
    // `stored` was filled in the order of the plans, so the same index belongs to the same
    // printer.
    for (qsizetype i = 0; i < plans.size(); ++i) {
        auto printer = std::make_unique<ShopPrinter>(plans[i], stored[size_t(i)], serving, m_reports, m_messages);
        // Taken before the move below empties `printer`. The object itself stays where it is, so
        // the pointer captured by the lambda remains valid while the shop holds the printer.
        ShopPrinter *raw = printer.get();
        connect(raw, &ShopPrinter::finished, this, [this, raw] { printerFinished(raw); });
        m_printers.push_back(std::move(printer));
    }
    return {};
}

OrvoError PrinterShop::open()
{
    // A lone printer leaves the process limit as it found it.
    if (m_printers.size() > 1) {
        if (const OrvoError error = raiseOpenFileLimit(int(m_printers.size())))
            return error;
    }
    for (const std::unique_ptr<ShopPrinter> &printer : m_printers) {
        if (const OrvoError error = printer->open()) {
            // One failure ends them all: printers already opened are destroyed too, and the shop
            // is left without any, so build() would have to run again before another open().
            m_printers.clear();
            return error;
        }
    }
    return {};
}

void PrinterShop::stop()
{
    // Set before the loop, so that a printer finishing with a failed report while the others are
    // being stopped does not start a second round from printerFinished().
    m_stopping = true;
    for (const std::unique_ptr<ShopPrinter> &printer : m_printers)
        printer->stop();
}

// Gives nullptr when no printer has that name. The shop keeps ownership, so the pointer must not
// be deleted or used after the shop is gone.
ShopPrinter *PrinterShop::printer(const QString &name) const
{
    for (const std::unique_ptr<ShopPrinter> &printer : m_printers) {
        if (printer->name() == name)
            return printer.get();
    }
    return nullptr;
}

// Asks only the printers the shop still holds; after a failed open() there are none and the answer
// is false.
bool PrinterShop::hadErrors() const
{
    for (const std::unique_ptr<ShopPrinter> &printer : m_printers) {
        if (printer->printer().hadErrors())
            return true;
    }
    return false;
}

void PrinterShop::printerFinished(ShopPrinter *printer)
{
    // The count relies on each printer announcing its end once.
    ++m_finished;
    // The reports are shared: when one cannot be written, none can.
    if (printer->printer().reportFailed() && !m_stopping)
        stop();
    if (m_finished == int(m_printers.size()))
        emit finished();
}
