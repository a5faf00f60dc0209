#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A CUPS scheduler of the test run's own: its configuration, spool and
// state in a temporary folder, reached through a local socket that
// CUPS_SERVER names for this process and every program it starts. It runs
// as long as this object (and dies with the process that started it), and
// is stopped by its pid, waiting until it has gone.
class PrivateScheduler
{
public:
    PrivateScheduler();
    ~PrivateScheduler();

    // The largest request the scheduler takes; a job above it is refused
    // while its data is being sent.
    static constexpr int kMaxRequestBytes = 4 * 1024 * 1024;

    // Why no private scheduler can run on this machine (not root, no
    // scheduler installed), or empty text when one can.
    static QString unavailableReason();

    // Starts the scheduler and waits until it answers. Returns what went
    // wrong, or empty text.
    QString start();
    void stop();

    QString socketPath() const;
    qint64 pid() const { return m_process.processId(); }

    // A raw queue whose printer is the TCP listener at 127.0.0.1:`port`,
    // enabled and accepting jobs.
    QString addRawQueue(const QString &name, quint16 port);
    // Runs one of the scheduler's administration programs (lpadmin,
    // cupsreject, cupsdisable, lp) with a deadline; returns what went wrong.
    static QString runTool(const QString &program, const QStringList &arguments);

private:
    QString waitUntilAnswering();

    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_previousServer;
    bool m_hadPreviousServer = false;
};

// Points this process's spooler requests, and those of the programs it
// starts, at another place (a socket path) until the object goes away.
class ScopedSpoolerServer
{
public:
    explicit ScopedSpoolerServer(const QString &server);
    ~ScopedSpoolerServer();

private:
    QByteArray m_previous;
    bool m_hadPrevious;
};

// A scheduler that accepts connections and never answers: a local socket
// that listens and is never read.
class SilentScheduler
{
public:
    SilentScheduler();
    ~SilentScheduler();
    bool isListening() const { return m_fd >= 0; }
    QString socketPath() const { return m_dir.filePath(QStringLiteral("silent.sock")); }
    // How many connections have reached it so far, those whose programs
    // have ended included. Each is taken from the backlog and kept open,
    // still unanswered.
    int connectionsSoFar();

private:
    QTemporaryDir m_dir;
    int m_fd = -1;
    std::vector<int> m_taken;
};
