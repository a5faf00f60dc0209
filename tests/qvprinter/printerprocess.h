#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// The qvprinter program running as a process, its reports read line by line
// and its messages searched, every wait with a deadline.
class PrinterProcess
{
public:
    // The reports go to `reportFile` when one is named, and are not read then.
    explicit PrinterProcess(const QStringList &arguments,
                            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                            const QString &reportFile = {});
    // Kills the program if it still runs.
    ~PrinterProcess();

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Waits for a message line that contains `text`; the line, or empty.
    QString waitForMessage(const QString &text, int ms = 10000);
    // The same, but without failing: nothing when the program ended, or the
    // deadline passed, before such a line came.
    std::optional<QString> lookForMessage(const QString &text, int ms = 10000);
    // The TCP port from "listening on tcp HOST:PORT"; 0 if it never came.
    quint16 waitForTcpPort(int ms = 10000);
    // The next report line of standard output (JSON mode), parsed.
    std::optional<QJsonObject> nextJsonReport(int ms = 10000);
    // Standard output until the program ends.
    QByteArray remainingOutput(int ms = 10000);
    // SIGTERM, as a user's interrupt.
    void terminate();
    // The exit code, or -1 when it did not end normally within the deadline.
    int waitForExit(int ms = 10000);
    // Everything written to standard error so far.
    QString messages();

private:
    void collect(int ms);

    QProcess m_process;
    QByteArray m_out;
    QString m_err;
};

// A blocking TCP client on loopback with send and receive deadlines.
class TcpClient
{
public:
    explicit TcpClient(quint16 port);
    ~TcpClient();
    bool isConnected() const { return m_fd >= 0; }
    bool send(const QByteArray &bytes);
    void close();
    // Ends the connection with a reset instead of an orderly close.
    void reset();
    // The port the connection comes from, as the printer sees it.
    quint16 localPort() const;

private:
    int m_fd = -1;
};

// A program run to its end: its exit code (-1 when it did not end normally
// within the deadline), its standard output and its messages.
struct Finished {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Runs `program` with `input` on its standard input, to its end.
Finished runToEnd(const QString &program, const QStringList &arguments, const QByteArray &input = {});
// The same for qvprinter.
Finished qvprinter(const QStringList &arguments, const QByteArray &input = {});
