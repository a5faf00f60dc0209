/*
 * Drives the qvprinter program from tests, either as a long-running child whose output is polled
 * or as a single run to its end, and connects to it over loopback TCP. QProcess gets no event loop
 * here, so the child's output and state advance only inside its wait calls. PrinterProcess
 * therefore funnels its polling through collect(), which appends to two buffers: reports are cut
 * from m_out as they are handed out, while m_err only grows. A typical test takes the port from
 * waitForTcpPort(), sends a job through TcpClient, then reads reports or waits for the exit.
 */
#include "printerprocess.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

PrinterProcess::PrinterProcess(const QStringList &arguments, const QProcessEnvironment &environment,
                               const QString &reportFile)
{
    // Must precede start(). The default argument is evaluated at each call, so variables set
    // earlier with qputenv, such as the private XDG folders, reach the program.
    m_process.setProcessEnvironment(environment);
    if (!reportFile.isEmpty()) {
        m_process.setStandardOutputFile(reportFile);
        // The waits watch the messages then.
        m_process.setReadChannel(QProcess::StandardError);
    }
    m_process.start(QStringLiteral(QVPRINTER_BINARY), arguments);
    if (!m_process.waitForStarted(10000))
        ADD_FAILURE() << "cannot start " << QVPRINTER_BINARY;
}

PrinterProcess::~PrinterProcess()
{
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

void PrinterProcess::collect(int ms)
{
    // Wakes early only for the current read channel, so callers poll in short slices to notice
    // output on the other one too.
    if (isRunning())
        m_process.waitForReadyRead(ms);
    m_out += m_process.readAllStandardOutput();
    m_err += QString::fromLocal8Bit(m_process.readAllStandardError());
}

QString PrinterProcess::waitForMessage(const QString &text, int ms)
{
    const std::optional<QString> line = lookForMessage(text, ms);
    if (!line) {
        ADD_FAILURE() << "no message with '" << text.toStdString() << "'; messages:\n" << m_err.toStdString();
        return {};
    }
    return *line;
}

std::optional<QString> PrinterProcess::lookForMessage(const QString &text, int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        // Asked before the last look: what an ended program wrote is all there.
        const bool over = deadline.hasExpired() || !isRunning();
        collect(0);
        // The scan covers all messages since the start, so asking twice for the same text gives
        // the same first line again.
        for (const QString &line : m_err.split(QLatin1Char('\n'))) {
            if (line.contains(text))
                return line;
        }
        if (over)
            return std::nullopt;
        collect(25);
    }
}

quint16 PrinterProcess::waitForTcpPort(int ms)
{
    const QString line = waitForMessage(QStringLiteral("listening on tcp "), ms);
    static const QRegularExpression port(QStringLiteral(":([0-9]+)$"));
    const QRegularExpressionMatch match = port.match(line);
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

std::optional<QJsonObject> PrinterProcess::nextJsonReport(int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        collect(0);
        const qsizetype end = m_out.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = m_out.left(end);
            // Taken out before parsing, so a malformed line fails one call and the next call goes
            // on with the line after it. A line still without its newline stays buffered.
            m_out.remove(0, end + 1);
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            if (error.error != QJsonParseError::NoError || !document.isObject()) {
                ADD_FAILURE() << "not a JSON object: " << error.errorString().toStdString() << "\n"
                              << line.left(300).toStdString();
                return std::nullopt;
            }
            return document.object();
        }
        if (deadline.hasExpired() || (!isRunning() && m_process.bytesAvailable() == 0)) {
            ADD_FAILURE() << "no report line; messages:\n" << m_err.toStdString();
            return std::nullopt;
        }
        collect(25);
    }
}

QByteArray PrinterProcess::remainingOutput(int ms)
{
    if (waitForExit(ms) < 0)
        ADD_FAILURE() << "the program did not end";
    collect(0);
    // Holds only what nextJsonReport() has not taken, and leaves the buffer empty.
    return std::exchange(m_out, {});
}

void PrinterProcess::terminate()
{
    m_process.terminate();
}


int PrinterProcess::waitForExit(int ms)
{
    QDeadlineTimer deadline(ms);
    // Collecting while waiting keeps the pipes drained; a program blocked on a full pipe would
    // never exit.
    while (isRunning() && !deadline.hasExpired())
        collect(25);
    collect(0);
    if (isRunning() || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

QString PrinterProcess::messages()
{
    collect(0);
    return m_err;
}

TcpClient::TcpClient(quint16 port)
{
    // Close-on-exec keeps programs started later from inheriting the socket, which would hold the
    // connection open after close().
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    timeval deadline{10, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &deadline, sizeof deadline);
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to port " << port;
        close();
    }
}

TcpClient::~TcpClient()
{
    close();
}

bool TcpClient::send(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0 && m_fd >= 0) {
        // One call may take only part: of 1000 bytes it may accept 600, and the next round sends
        // the other 400. MSG_NOSIGNAL turns a connection closed by the peer into an error return
        // instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(m_fd, data, size_t(left), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return left == 0;
}

void TcpClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Makes a repeated close, such as the destructor's, do nothing; the old number may by then
    // belong to another descriptor.
    m_fd = -1;
}

void TcpClient::reset()
{
    // Lingering for no time makes the close a reset.
    const linger abortive{1, 0};
    if (m_fd >= 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    close();
}

quint16 TcpClient::localPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

Finished runToEnd(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(program, arguments);
    Finished f;
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "cannot start " << program.toStdString();
        return f;
    }
    process.write(input);
    // Gives the program end-of-file once the input is written; one that reads to the end would
    // otherwise wait until the deadline.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << program.toStdString() << " did not end";
        process.kill();
        process.waitForFinished(10000);
        return f;
    }
    f.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    f.out = process.readAllStandardOutput();
    f.err = QString::fromLocal8Bit(process.readAllStandardError());
    return f;
}

Finished qvprinter(const QStringList &arguments, const QByteArray &input)
{
    return runToEnd(QStringLiteral(QVPRINTER_BINARY), arguments, input);
}
