// qvprinter: a virtual QV318 printer for users and tests.
#include "filejobsource.h"
#include "livepage.h"
#include "orvolink_c.h"
#include "printeroptions.h"
#include "ptyjobsource.h"
#include "switchstatefile.h"
#include "tcpjobsource.h"
#include "virtualprinter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_fileStop = 0;

void onFileStopSignal(int)
{
    g_fileStop = 1;
}

void onStopSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    (void)written;
}

// SIGINT and SIGTERM end the job being read (it is reported) and the program.
std::unique_ptr<QSocketNotifier> watchStopSignals(const std::function<void()> &stop)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return {};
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
        raw->setEnabled(false);
        stop();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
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

// Where the stored switches live and what they hold, reset first when asked.
struct StoredState {
    QString path;
    SwitchBank::Words words;
};

// The stored switches, or the exit status when there are none to serve with
// (a failure, or a reset that was all the user asked for).
std::variant<StoredState, int> loadState(const PrinterOptions &options, QTextStream &err)
{
    const QString statePath = options.statePath.isEmpty() ? SwitchStateFile::defaultPath() : options.statePath;
    if (statePath.isEmpty()) {
        err << "qvprinter: no place for the stored switches: neither XDG_STATE_HOME nor HOME is an "
               "absolute folder; give --state PATH\n";
        return PrinterOptions::Failed;
    }
    if (options.reset) {
        if (const OrvoError error = SwitchStateFile::save(statePath, SwitchBank::Words{})) {
            err << "qvprinter: " << error.toString() << '\n';
            return PrinterOptions::Failed;
        }
        err << "qvprinter: stored switches reset to the factory state (all 0000) in " << statePath << Qt::endl;
        if (options.source == PrinterOptions::Source::None)
            return PrinterOptions::Done;
    }
    const Result<SwitchBank::Words> stored = SwitchStateFile::load(statePath);
    if (!stored.ok()) {
        err << "qvprinter: " << stored.error().toString() << '\n';
        if (stored.error().number() == OrvoError::InvalidFileFormat)
            err << "qvprinter: 'qvprinter --reset' restores the factory state\n";
        return PrinterOptions::Failed;
    }
    return StoredState{statePath, stored.value()};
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

// The live page (--http) with a section for the printer, started; nullptr
// when it cannot start, which has been told.
std::unique_ptr<LivePage> startPage(VirtualPrinter &printer, const PrinterOptions &options, const QString &name,
                                    std::optional<FaultPlan::Line> line, QObject *source, FaultControl *control,
                                    QTextStream &err)
{
    LivePage::Settings settings;
    settings.address = options.httpHost;
    settings.port = options.httpPort;
    settings.history = options.httpHistory;
    auto page = std::make_unique<LivePage>(settings);
    page->addPrinter(printer, name, line, source, control);
    if (const OrvoError error = page->start()) {
        err << "qvprinter: " << error.toString() << '\n';
        return nullptr;
    }
    // Before the listening line, which scripts wait for.
    err << "qvprinter: page at " << page->url() << Qt::endl;
    return page;
}

// One job from a file or standard input; with --http, the page stays until
// a stop signal.
int serveFile(QCoreApplication &app, VirtualPrinter &printer, const PrinterOptions &options, QTextStream &err)
{
    const QString &path = options.filePath;
    std::unique_ptr<LivePage> page;
    if (options.http) {
        page = startPage(printer, options, QStringLiteral("file ") + path, std::nullopt, nullptr, nullptr, err);
        if (!page)
            return PrinterOptions::Failed;
    }
    // No event loop here: a stop signal cuts the read short and is seen
    // between reads, and the job read so far is reported.
    struct sigaction action = {};
    action.sa_handler = onFileStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    const bool ok = FileJobSource::run(printer, path, [] { return g_fileStop != 0; });
    const int status = ok && !printer.hadErrors() ? PrinterOptions::Done : PrinterOptions::Failed;
    if (page && g_fileStop == 0) {
        const std::unique_ptr<QSocketNotifier> stopSignals = watchStopSignals([&app] { app.quit(); });
        if (!stopSignals) {
            err << "qvprinter: cannot watch for stop signals\n";
            return PrinterOptions::Failed;
        }
        err << "qvprinter: the page stays at " << page->url() << " until interrupted" << Qt::endl;
        app.exec();
    }
    return status;
}

// Jobs from a pty or TCP listener, until the source finishes or a stop signal comes.
int serveListening(QCoreApplication &app, VirtualPrinter &printer, const PrinterOptions &options, QTextStream &err)
{
    std::unique_ptr<PtyJobSource> pty;
    std::unique_ptr<TcpJobSource> tcp;
    std::function<void()> stop;
    QString name;  // the printer's section of the page
    if (options.source == PrinterOptions::Source::Pty) {
        pty = std::make_unique<PtyJobSource>(printer, PtyJobSource::Settings{options.ptyPath, options.quietMs, options.once,
                                                                            options.faults});
        if (const OrvoError error = pty->open()) {
            err << "qvprinter: " << error.toString() << '\n';
            return PrinterOptions::Failed;
        }
        QObject::connect(pty.get(), &PtyJobSource::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        stop = [source = pty.get()] { source->stop(); };
        name = QStringLiteral("pty ") + options.ptyPath;
    } else {
        TcpJobSource::Settings settings;
        settings.address = options.host;
        settings.port = options.port;
        settings.idleMs = options.idleMs;
        settings.once = options.once;
        settings.faults = options.faults;
        tcp = std::make_unique<TcpJobSource>(printer, settings);
        if (const OrvoError error = tcp->listen()) {
            err << "qvprinter: " << error.toString() << '\n';
            return PrinterOptions::Failed;
        }
        QObject::connect(tcp.get(), &TcpJobSource::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        stop = [source = tcp.get()] { source->stop(); };
        name = QStringLiteral("tcp ") + tcp->listeningAddress();
    }
    // Made after the sources, so it goes before them: nothing it asks of
    // them can come once they are gone.
    std::unique_ptr<LivePage> page;
    if (options.http) {
        QObject *source = pty ? static_cast<QObject *>(pty.get()) : tcp.get();
        FaultControl *control = pty ? static_cast<FaultControl *>(pty.get()) : tcp.get();
        page = startPage(printer, options, name, pty ? FaultPlan::Line::Pty : FaultPlan::Line::Tcp, source, control,
                         err);
        if (!page)
            return PrinterOptions::Failed;
    }
    // Before the listening line: a script that reads it and stops the
    // printer at once gets a report, not a killed program.
    const std::unique_ptr<QSocketNotifier> stopSignals = watchStopSignals(stop);
    if (!stopSignals) {
        err << "qvprinter: cannot watch for stop signals\n";
        return PrinterOptions::Failed;
    }
    if (!options.faults.isEmpty())
        err << "qvprinter: faults in force: " << options.faults.names.join(QStringLiteral(", ")) << Qt::endl;
    if (pty)
        err << "qvprinter: listening on pty " << options.ptyPath << " (" << pty->deviceName() << ")" << Qt::endl;
    else
        err << "qvprinter: listening on tcp " << tcp->listeningAddress() << Qt::endl;

    app.exec();
    // The sources go before the printer: a pty link is removed before the program ends.
    return printer.hadErrors() ? PrinterOptions::Failed : PrinterOptions::Done;
}

} // namespace

int main(int argc, char *argv[])
{
    // A reader of the reports that goes away is a write error, not a kill;
    // so is a file-size limit.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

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
    const std::variant<StoredState, int> state = loadState(options, err);
    if (const int *status = std::get_if<int>(&state))
        return *status;
    const StoredState &stored = std::get<StoredState>(state);

    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) {
        err << "qvprinter: cannot write to standard output: " << out.errorString() << '\n';
        return PrinterOptions::Failed;
    }
    VirtualPrinter printer(stored.words, stored.path,
                           options.json ? ReportWriter::Format::Json : ReportWriter::Format::Words, out, err);
    printer.setMaxJobBytes(options.maxJobBytes);
    printer.setFaults(options.faults.names);
    if (!options.paperFolder.isEmpty())
        printer.setPaperFolder(options.paperFolder);

    if (options.source == PrinterOptions::Source::File)
        return serveFile(app, printer, options, err);
    return serveListening(app, printer, options, err);
}
