/*
 * Runs a CUPS scheduler in a temporary folder and points libcups and child programs at it through
 * CUPS_SERVER. start() makes the folders, writes the configuration, sets the variable, launches
 * cupsd and polls until it answers; the administration programs then find it through the same
 * variable. Steps that can fail return a text saying what went wrong, empty on success. Two
 * smaller classes redirect the variable for a while, or hold a socket that takes connections and
 * never replies.
 */
#include "privatescheduler.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cups/cups.h>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kStartDeadlineMs = 15000;
constexpr int kStopDeadlineMs = 15000;
constexpr int kToolDeadlineMs = 30000;

// Tries PATH first, then the system folders that an ordinary PATH may leave out. The result is
// empty when neither has the program.
QString findProgram(const QString &name)
{
    const QStringList sbin = {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")};
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStandardPaths::findExecutable(name, sbin) : found;
}

bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    // QFile buffers writes, so without the flush a write that fails late would go unreported.
    return file.write(bytes) == bytes.size() && file.flush();
}

// Changes the environment for the whole process, but libcups tracks its server per thread, so the
// reset reaches only the calling thread.
void setServer(const QByteArray &server)
{
    qputenv("CUPS_SERVER", server);
    // libcups keeps the server it read; make it read the variable again.
    cupsSetServer(nullptr);
}

} // namespace

// Whether the variable was set is kept apart from its value, since qgetenv gives an empty array
// both for an unset and for an empty variable.
PrivateScheduler::PrivateScheduler()
    : m_previousServer(qgetenv("CUPS_SERVER")), m_hadPreviousServer(qEnvironmentVariableIsSet("CUPS_SERVER"))
{
}

PrivateScheduler::~PrivateScheduler()
{
    // The scheduler has to end before the temporary folder, a member of this object, is removed
    // under it.
    stop();
    if (m_hadPreviousServer)
        setServer(m_previousServer);
    else {
        qunsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }
}

QString PrivateScheduler::unavailableReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("a private print scheduler needs the root user");
    for (const char *program : {"cupsd", "lpadmin", "cupsreject", "cupsdisable"}) {
        if (findProgram(QLatin1String(program)).isEmpty())
            return QStringLiteral("%1 is not installed (tools/setup.sh installs it)").arg(QLatin1String(program));
    }
    return {};
}

QString PrivateScheduler::socketPath() const
{
    return m_dir.filePath(QStringLiteral("run/cups.sock"));
}

// CUPS_SERVER changes only after the configuration is written, so an earlier failure leaves it as
// it was. After a later failure it stays changed until the destructor restores it.
QString PrivateScheduler::start()
{
    if (!m_dir.isValid())
        return QStringLiteral("cannot make a temporary folder");
    // The scheduler's programs run as user lp and read the spool through
    // this folder.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                            | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QDir d(m_dir.path());
    // mkpath makes parents too, so "spool/tmp" also gives the spool folder that RequestRoot names.
    for (const char *sub : {"etc", "spool/tmp", "cache", "run", "log"}) {
        if (!d.mkpath(QLatin1String(sub)))
            return QStringLiteral("cannot make %1").arg(d.filePath(QLatin1String(sub)));
    }
    const QString root = m_dir.path();
    // The only Listen line names a socket path, so no TCP port is taken and a scheduler of the
    // machine's own is not disturbed. With abort-job a job that fails ends at once instead of
    // being retried or stopping its queue. %2 becomes 4194304, which is 4 MiB.
    const QString conf = QStringLiteral(
        "LogLevel warn\n"
        "Listen %1\n"
        "Browsing No\n"
        "WebInterface No\n"
        "DefaultAuthType None\n"
        "ErrorPolicy abort-job\n"
        // Larger documents are refused, so that a job refused half-way can be tried.
        "MaxRequestSize %2\n"
        "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
        "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n").arg(socketPath()).arg(kMaxRequestBytes);
    // A single arg() fills every %1, so all of these paths lie under the same root.
    const QString files = QStringLiteral(
        "ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/spool/tmp\nCacheDir %1/cache\n"
        "StateDir %1/run\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
        "PageLog %1/log/page_log\nPrintcap %1/run/printcap\nUser lp\nGroup lp\nSystemGroup root\n").arg(root);
    if (!writeText(d.filePath(QStringLiteral("cupsd.conf")), conf)
        || !writeText(d.filePath(QStringLiteral("cups-files.conf")), files))
        return QStringLiteral("cannot write the scheduler's configuration in %1").arg(root);

    setServer(QFile::encodeName(socketPath()));
    m_process.setProgram(findProgram(QStringLiteral("cupsd")));
    // -f keeps cupsd in the foreground. Otherwise it would detach, and m_process would hold the
    // pid of a parent that has already ended, leaving stop() nothing to signal.
    m_process.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), d.filePath(QStringLiteral("cupsd.conf")),
                            QStringLiteral("-s"), d.filePath(QStringLiteral("cups-files.conf"))});
    // The scheduler's output goes straight to the test's own, so no pipe has to be drained.
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    // A test program that crashes or is killed takes its scheduler with it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start();
    if (!m_process.waitForStarted(kStartDeadlineMs))
        return QStringLiteral("cannot start cupsd: %1").arg(m_process.errorString());
    return waitUntilAnswering();
}

QString PrivateScheduler::waitUntilAnswering()
{
    const QByteArray path = QFile::encodeName(socketPath());
    const QDeadlineTimer deadline(kStartDeadlineMs);
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running)
            return QStringLiteral("cupsd ended at start (exit %1); see %2/log/error_log").arg(m_process.exitCode()).arg(m_dir.path());
        // A host that starts with a slash is taken as a socket path, and the port is then unused.
        // An attempt waits at most 1000 ms to connect, and the timeout below bounds the wait for
        // the reply, so one stuck attempt cannot hold the loop for good.
        if (http_t *http = httpConnect2(path.constData(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 1000, nullptr)) {
            httpSetTimeout(http, 2.0, nullptr, nullptr);
            ipp_t *response = cupsDoRequest(http, ippNewRequest(IPP_OP_CUPS_GET_PRINTERS), "/");
            ippDelete(response);
            // Read before httpClose, so that the status is still that of the request. The response
            // itself is not needed, only whether one came.
            const ipp_status_t status = cupsLastError();
            httpClose(http);
            // CUPS answers "not found" when it has no printers, which is the case for a scheduler
            // just started, so that counts as an answer too.
            if (status == IPP_STATUS_OK || status == IPP_STATUS_ERROR_NOT_FOUND)
                return {};
        }
        // Polling with a deadline: the scheduler has no readiness signal.
        QThread::msleep(20);
    }
    return QStringLiteral("cupsd did not answer within %1 ms").arg(kStartDeadlineMs);
}

// Asks with SIGTERM first, so that cupsd can shut down in order, and kills it only after the
// deadline. Does nothing when no process is running, so the destructor may call it after an
// explicit stop().
void PrivateScheduler::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kStopDeadlineMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopDeadlineMs);
    }
}

QString PrivateScheduler::addRawQueue(const QString &name, quint16 port)
{
    // The place of -E matters: after -p it enables the queue and lets it accept jobs, while before
    // -p lpadmin reads it as a request for encryption.
    return runTool(QStringLiteral("lpadmin"),
                   {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                    QStringLiteral("socket://127.0.0.1:%1").arg(port)});
}

QString PrivateScheduler::runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    // Merged, so that the failure text below also carries what the tool wrote to standard error.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(findProgram(program), arguments);
    const QString line = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    if (!tool.waitForStarted(kToolDeadlineMs))
        return QStringLiteral("cannot run %1: %2").arg(line, tool.errorString());
    if (!tool.waitForFinished(kToolDeadlineMs)) {
        tool.kill();
        // Waits for the killed tool to be gone before its QProcess is destroyed.
        tool.waitForFinished();
        return QStringLiteral("%1 did not end within %2 ms").arg(line).arg(kToolDeadlineMs);
    }
    // The exit code means something only after a normal exit, so both are checked.
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QStringLiteral("%1 failed (exit %2): %3").arg(line).arg(tool.exitCode()).arg(QString::fromLocal8Bit(tool.readAll()));
    return {};
}

// The initializers save the old state before the body replaces it. Nested objects must go away in
// reverse order for the first value to come back.
ScopedSpoolerServer::ScopedSpoolerServer(const QString &server)
    : m_previous(qgetenv("CUPS_SERVER")), m_hadPrevious(qEnvironmentVariableIsSet("CUPS_SERVER"))
{
    setServer(QFile::encodeName(server));
}

ScopedSpoolerServer::~ScopedSpoolerServer()
{
    if (m_hadPrevious)
        setServer(m_previous);
    else {
        qunsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }
}

SilentScheduler::SilentScheduler()
{
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address{};
    // The >= keeps a byte for the terminating zero, which the zeroed address supplies: where
    // sun_path has 108 bytes, 107 is the longest path. When this returns early m_fd stays -1 and
    // isListening() is false.
    if (!m_dir.isValid() || size_t(path.size()) >= sizeof address.sun_path)
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Connections wait in the backlog: connect() succeeds, nothing answers.
    if (m_fd >= 0 && (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_fd, 64) != 0)) {
        ::close(m_fd);
        // Marks the object as not listening and keeps the destructor from closing the descriptor
        // again.
        m_fd = -1;
    }
}

SilentScheduler::~SilentScheduler()
{
    for (const int fd : m_taken)
        ::close(fd);
    if (m_fd >= 0)
        ::close(m_fd);
}

// Polls with no wait, so accept4 is called only when a connection is pending and the call returns
// promptly. The count is cumulative: with 3 taken earlier and 2 waiting it returns 5, and 5 again
// if no more come.
int SilentScheduler::connectionsSoFar()
{
    // A connection stays in the backlog after its program has gone.
    pollfd waiting{m_fd, POLLIN, 0};
    while (m_fd >= 0 && ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN)) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            break;
        m_taken.push_back(fd);
    }
    return int(m_taken.size());
}
