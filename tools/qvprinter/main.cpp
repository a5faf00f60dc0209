// qvprinter: a virtual QV318 printer for users and tests.
#include "orvolink_c.h"
#include "printeroptions.h"
#include "printershop.h"
#include "switchstatefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where write() is allowed but Qt calls are not; the real work waits for
// the notifier.
void onStopSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    (void)written;
}

// SIGINT and SIGTERM end the job being read (it is reported) and the program.
std::unique_ptr<QSocketNotifier> watchStopSignals(const std::function<void()> &stop)
{
    // The empty result tells main() to give up; no handler has been installed at this point.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return {};
    // Made before the handlers are installed, so the first byte written already has a reader.
    auto notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QSocketNotifier *raw = notifier.get();
    QObject::connect(raw, &QSocketNotifier::activated, raw, [raw, stop] {
        char byte;
        ssize_t n;
        do {
            n = ::read(g_signalPipe[0], &byte, 1);
        } while (n < 0 && errno == EINTR);
        // Only a byte from the handler is a stop request; both ends are
        // ours, so nothing else can come.
        if (n != 1)
            return;
        // One request is enough: bytes from later signals stay unread, and stop() runs only once.
        raw->setEnabled(false);
        stop();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls are resumed, since the stop travels as a byte and not as EINTR. The
    // file source in main() needs the opposite and leaves this flag out.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return notifier;
}

// Help or the version line, when the options ask for one of them.
std::optional<int> answerQuestion(const PrinterOptions &options)
{
    if (options.help) {
        QTextStream(stdout) << PrinterOptions::usage();
        return PrinterOptions::Done;
    }
    if (options.version) {
        // The library's version is the loaded file's.
        std::printf("qvprinter %s (liborvolink %s)\n", QVPRINTER_VERSION, orvo_version());
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? PrinterOptions::Done : PrinterOptions::Failed;
    }
    return std::nullopt;
}

// --reset with no source: the lone printer's stored switches, and nothing more.
int resetAlone(const PrinterOptions &options, QTextStream &err)
{
    const QString statePath = options.statePath.isEmpty() ? SwitchStateFile::defaultPath() : options.statePath;
    if (statePath.isEmpty()) {
        err << "qvprinter: no place for the stored switches: neither XDG_STATE_HOME nor HOME is an "
               "absolute folder; give --state PATH\n";
        return PrinterOptions::Failed;
    }
    if (const OrvoError error = SwitchStateFile::save(statePath, SwitchBank::Words{})) {
        err << "qvprinter: " << error.toString() << '\n';
        return PrinterOptions::Failed;
    }
    err << "qvprinter: stored switches reset to the factory state (all 0000) in " << statePath << Qt::endl;
    return PrinterOptions::Done;
}

// Restores the factory state of every printer's stored switches.
bool resetPrinters(const QList<ShopPrinter::Plan> &plans, QTextStream &err)
{
    if (const OrvoError error = PrinterShop::resetStates(plans)) {
        err << "qvprinter: " << error.toString() << '\n';
        return false;
    }
    if (plans.size() == 1) {
        err << "qvprinter: stored switches reset to the factory state (all 0000) in " << plans.front().statePath
            << Qt::endl;
    } else {
        err << "qvprinter: stored switches of " << plans.size() << " printers reset to the factory state (all 0000) in "
            << QFileInfo(plans.front().statePath).path() << Qt::endl;
    }
    return true;
}

// What the printers listen on, once every one of them does: scripts wait
// for the first of these lines.
void tellListening(const PrinterShop &shop, const PrinterOptions &options, QTextStream &err)
{
    const std::vector<std::unique_ptr<ShopPrinter>> &printers = shop.printers();
    if (printers.size() == 1) {
        const ShopPrinter &printer = *printers.front();
        if (!options.tcpFaults.isEmpty() || !options.ptyFaults.isEmpty()) {
            const FaultPlan &faults = printer.kind() == ShopPrinter::Kind::Pty ? options.ptyFaults : options.tcpFaults;
            err << "qvprinter: faults in force: " << faults.names.join(QStringLiteral(", ")) << Qt::endl;
        }
        if (printer.kind() != ShopPrinter::Kind::File)
            err << "qvprinter: listening on " << printer.address() << Qt::endl;
        return;
    }
    if (!options.tcpFaults.isEmpty())
        err << "qvprinter: faults in force at every TCP port: " << options.tcpFaults.names.join(QStringLiteral(", "))
            << Qt::endl;
    if (!options.ptyFaults.isEmpty())
        err << "qvprinter: faults in force on the pty: " << options.ptyFaults.names.join(QStringLiteral(", "))
            << Qt::endl;
    for (const PrinterOptions::TcpPorts &ports : options.tcp) {
        const ShopPrinter *first = shop.printer(ShopPrinter::nameFor(ShopPrinter::Kind::Tcp, ports.first));
        if (ports.count() == 1) {
            err << "qvprinter: listening on " << first->address() << ", printer " << first->name() << Qt::endl;
        } else {
            err << "qvprinter: listening on " << first->address() << '-' << ports.last << ", " << ports.count()
                << " printers " << first->name() << " to "
                << ShopPrinter::nameFor(ShopPrinter::Kind::Tcp, ports.last) << Qt::endl;
        }
    }
    if (const ShopPrinter *pty = shop.printer(ShopPrinter::nameFor(ShopPrinter::Kind::Pty)))
        err << "qvprinter: listening on " << pty->address() << ", printer " << pty->name() << Qt::endl;
    if (const ShopPrinter *file = shop.printer(ShopPrinter::nameFor(ShopPrinter::Kind::File)))
        err << "qvprinter: reading " << file->address() << ", printer " << file->name() << Qt::endl;
}

// The folder --paper names, when it is one this user can write pictures to.
OrvoError checkPaperFolder(const QString &path)
{
    const QFileInfo folder(path);
    if (folder.isDir() && folder.isWritable())
        return {};
    if (!folder.exists())
        return {OrvoError::PathNotFound, QStringLiteral("Path not found: --paper %1: no such folder").arg(path)};
    return {OrvoError::PathFileAccessError,
            QStringLiteral("Path/File access error: --paper %1: not a folder this user can write to").arg(path)};
}

} // namespace

int main(int argc, char *argv[])
{
    // A reader of the reports that goes away is a write error, not a kill;
    // so is a file-size limit.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed standard input is held by /dev/null before anything opens a
    // descriptor: its number would otherwise go to one of the event loop's
    // own, and '--file -' would wait on that, or read it.
    const bool inputClosed = ::fcntl(STDIN_FILENO, F_GETFD) == -1 && errno == EBADF;
    if (inputClosed && ::open("/dev/null", O_RDONLY) != STDIN_FILENO)
        return PrinterOptions::Failed;

    QCoreApplication app(argc, argv);
    QTextStream err(stderr);

    const PrinterOptions::Parsed parsed = PrinterOptions::parse(app.arguments().mid(1));
    if (!parsed.problem.isEmpty()) {
        err << "qvprinter: " << parsed.problem << "\nTry 'qvprinter --help' for more information.\n";
        return PrinterOptions::UsageError;
    }
    const PrinterOptions &options = parsed.options;
    if (const std::optional<int> answered = answerQuestion(options))
        return *answered;

    // A folder that cannot take the pictures is refused before the state is
    // touched: --reset must not wipe the stored switches of a run that fails.
    if (!options.paperFolder.isEmpty()) {
        if (const OrvoError error = checkPaperFolder(options.paperFolder)) {
            err << "qvprinter: " << error.toString() << '\n';
            return PrinterOptions::Failed;
        }
    }
    if (!options.hasSource())
        return resetAlone(options, err);
    if (inputClosed && options.filePath == QLatin1String("-")) {
        const OrvoError closed(OrvoError::DeviceIoError,
                               QStringLiteral("Device I/O error: cannot read standard input: it is closed"));
        err << "qvprinter: " << closed.toString() << '\n';
        return PrinterOptions::Failed;
    }
    const Result<QList<ShopPrinter::Plan>> plans = PrinterShop::plan(options);
    if (!plans.ok()) {
        err << "qvprinter: " << plans.error().toString() << '\n';
        return PrinterOptions::Failed;
    }
    if (options.reset && !resetPrinters(plans.value(), err))
        return PrinterOptions::Failed;

    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) {
        err << "qvprinter: cannot write to standard output: " << out.errorString() << '\n';
        return PrinterOptions::Failed;
    }
    PrinterShop shop(out, err);
    if (const OrvoError error = shop.build(plans.value(), PrinterShop::serving(options))) {
        err << "qvprinter: " << error.toString() << '\n';
        if (error.number() == OrvoError::InvalidFileFormat)
            err << "qvprinter: 'qvprinter --reset' restores the factory state\n";
        return PrinterOptions::Failed;
    }
    if (const OrvoError error = shop.open()) {
        err << "qvprinter: " << error.toString() << '\n';
        return PrinterOptions::Failed;
    }
    QObject::connect(&shop, &PrinterShop::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // Before the listening lines: a script that reads them and stops the
    // printers at once gets their reports, not a killed program.
    const std::unique_ptr<QSocketNotifier> stopSignals = watchStopSignals([&shop] { shop.stop(); });
    if (!stopSignals) {
        err << "qvprinter: cannot watch for stop signals\n";
        return PrinterOptions::Failed;
    }
    tellListening(shop, options, err);
    app.exec();
    return shop.hadErrors() ? PrinterOptions::Failed : PrinterOptions::Done;
}
