// The faulty printers that qvprinter plays on purpose (--fault): each does
// what it says to a real sender over loopback TCP or a real pty, its report
// tells how many bytes it read, whether they are the bytes sent, and how the
// job ended, and faults that do not fit are refused.
#include "printerprocess.h"
#include "qvprintertestsupport.h"

#include "testsupport.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

class Faults : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QStringList withState(QStringList arguments) const
    {
        return arguments << QStringLiteral("--state") << dir.filePath(QStringLiteral("switches"));
    }

    QTemporaryDir dir;
};

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QStringList faultArguments(const QStringList &faults)
{
    QStringList arguments;
    for (const QString &fault : faults)
        arguments << QStringLiteral("--fault") << fault;
    return arguments;
}

// What a sender sees of the printer's end of the connection.
enum class Seen { OrderlyEnd, Reset, Nothing };

const char *seenName(Seen seen)
{
    switch (seen) {
    case Seen::OrderlyEnd:
        return "orderly end";
    case Seen::Reset:
        return "reset";
    case Seen::Nothing:
        return "nothing";
    }
    return "?";
}

// A non-blocking loopback sender that tells what it saw, every wait with a
// deadline.
class Sender
{
public:
    explicit Sender(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot connect to port " << port << ": " << std::strerror(errno);
            return;
        }
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~Sender()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Sends all of `bytes` while the printer takes them; 0, or the errno
    // that stopped it (ETIMEDOUT when no room came before the deadline).
    int send(const QByteArray &bytes, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (errno != EAGAIN && errno != EINTR)
                return noteError(errno);
            pollfd room{m_fd, POLLOUT, 0};
            if (deadline.hasExpired())
                return ETIMEDOUT;
            ::poll(&room, 1, int(qMin<qint64>(deadline.remainingTime(), 50)));
        }
        return 0;
    }

    void endSending() { ::shutdown(m_fd, SHUT_WR); }

    // Waits for the printer's end: its orderly end, or a reset. A printer
    // that ended its sending side early can reset after that: with
    // `pastOrderlyEnd` an orderly end is not the last word until the deadline.
    Seen waitForEnd(bool pastOrderlyEnd, int ms = 10000)
    {
        if (m_error)
            return isReset(m_error) ? Seen::Reset : Seen::Nothing;
        QDeadlineTimer deadline(ms);
        bool orderly = false;
        for (;;) {
            char byte;
            const ssize_t n = ::recv(m_fd, &byte, 1, MSG_DONTWAIT);
            if (n < 0 && isReset(errno))
                return Seen::Reset;
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (isReset(error))
                return Seen::Reset;
            if (n == 0) {
                orderly = true;
                if (!pastOrderlyEnd)
                    return Seen::OrderlyEnd;
            }
            if (deadline.hasExpired())
                return orderly ? Seen::OrderlyEnd : Seen::Nothing;
            // Once both ways have ended the socket stays "hung up" for
            // poll: look again in small steps then.
            pollfd look{m_fd, POLLIN, 0};
            ::poll(&look, 1, orderly ? 5 : int(qMin<qint64>(deadline.remainingTime(), 50)));
        }
    }

private:
    static bool isReset(int error) { return error == ECONNRESET || error == EPIPE; }
    int noteError(int error)
    {
        m_error = error;
        return error;
    }

    int m_fd = -1;
    int m_error = 0;
};

// --- TCP ---------------------------------------------------------------------------

// Each fault on one job from a sender that sends it all, ends its side and
// waits for the printer's end, as a careful sender does.
TEST_F(Faults, EachTcpFaultReadsWhatItSaysEndsTheJobAsItSaysAndTheSenderSeesIt)
{
    const qint64 some = -1;  // unread bytes that depend on how far the sender got
    const struct {
        QStringList faults;
        qsizetype jobBytes;
        qint64 read;  // bytes the printer reads of the job
        qint64 unread;  // bytes the system took and the printer never read
        const char *ending;
        Seen sees;
        bool senderStays = false;  // keeps its side open until the printer's end
    } rows[] = {
        {{}, 100000, 100000, 0, "sender-closed", Seen::OrderlyEnd},
        {{"half-close"}, 100000, 100000, 0, "sender-closed", Seen::OrderlyEnd},
        {{"reset-after=50000"}, 100000, 50000, some, "printer-reset", Seen::Reset},
        // Ended its sending side, read half, reset: the sender still holds
        // its own side, or nothing is left to reset.
        {{"half-close", "reset-after=50000"}, 100000, 50000, some, "printer-reset", Seen::Reset, true},
        {{"reset-after=0"}, 100000, 0, some, "printer-reset", Seen::Reset},
        {{"reset-after=all"}, 100000, 100000, 0, "printer-reset", Seen::Reset},
        // Closing with bytes unread is a reset; with none it is in order.
        {{"close-after=50000"}, 100000, 50000, some, "printer-closed", Seen::Reset},
        {{"close-after=100000"}, 100000, 100000, 0, "printer-closed", Seen::OrderlyEnd},
        // Nothing more is read, so closing after the sender has gone resets.
        {{"stop-reading-after=5000"}, 20000, 5000, 15000, "sender-closed", Seen::Reset},
        {{"never-read"}, 20000, 0, 20000, "sender-closed", Seen::Reset},
        {{"never-read"}, 20000, 0, 20000, "idle-timeout", Seen::Reset, true},
        {{"stop-reading-after=5000"}, 20000, 5000, 15000, "idle-timeout", Seen::Reset, true},
        // A printer that ended its sending side and stopped reading: once
        // the sender ends its own, the connection is closed both ways, the
        // unread bytes are lost and the sender cannot know.
        {{"half-close", "stop-reading-after=5000"}, 20000, 5000, 15000, "closed-both-ways", Seen::OrderlyEnd},
        {{"read-rate=4000000"}, 100000, 100000, 0, "sender-closed", Seen::OrderlyEnd},
        {{"read-rate=4000000", "reset-after=50000"}, 100000, 50000, some, "printer-reset", Seen::Reset},
        {{"accept-delay=50", "half-close", "close-after=70000"}, 100000, 70000, some, "printer-closed", Seen::Reset,
         true},
    };
    for (const auto &row : rows) {
        const QString name = row.faults.isEmpty() ? QStringLiteral("no fault") : row.faults.join(QLatin1Char(' '));
        SCOPED_TRACE(name.toStdString() + (row.senderStays ? ", the sender stays" : ""));
        const QByteArray job = randomBytes(row.jobBytes, quint32(row.jobBytes + row.read));
        // A sender that stays waits for the printer's fault or the idle deadline.
        const QString idle = row.senderStays && QLatin1String(row.ending) == QLatin1String("idle-timeout")
                                 ? QStringLiteral("0.3")
                                 : QStringLiteral("30");
        PrinterProcess printer(withState(QStringList{"--tcp", "127.0.0.1:0", "--json", "--once", "--idle-timeout", idle}
                                         + faultArguments(row.faults)));
        const quint16 port = printer.waitForTcpPort();
        ASSERT_NE(port, 0);

        Sender sender(port);
        const int sendError = sender.send(job);
        if (row.sees == Seen::OrderlyEnd) {
            EXPECT_EQ(sendError, 0) << std::strerror(sendError);
        }
        if (!row.senderStays)
            sender.endSending();
        const auto report = printer.nextJsonReport(30000);
        ASSERT_TRUE(report);
        EXPECT_EQ(sender.waitForEnd(row.sees == Seen::Reset), row.sees) << seenName(row.sees);

        EXPECT_EQ(report->value(QLatin1String("job")).toInt(), 1);
        EXPECT_EQ(report->value(QLatin1String("bytes")).toInteger(), row.read);
        EXPECT_EQ(report->value(QLatin1String("sha256")).toString().toLatin1(), sha256(job.left(row.read)));
        EXPECT_EQ(report->value(QLatin1String("ending")).toString(), QLatin1String(row.ending));
        const qint64 unread = report->value(QLatin1String("unread")).toInteger(-1);
        if (row.unread == some) {
            EXPECT_GE(unread, 0);
            EXPECT_LE(row.read + unread, row.jobBytes);
        } else {
            EXPECT_EQ(unread, row.unread);
        }
        QJsonArray faults;
        for (const QString &fault : row.faults)
            faults << fault;
        EXPECT_EQ(report->value(QLatin1String("faults")).toArray(), faults);
        EXPECT_EQ(printer.waitForExit(), 0) << printer.messages().toStdString();
    }
}

// A slow but steady printer: the rate bounds how fast it reads, and the
// idle deadline, counted from the last byte read, never cuts it off.
TEST_F(Faults, ReadRateReadsSteadilyAndIsNeverCutOffAsIdle)
{
    const QByteArray job = randomBytes(20000, 7);
    PrinterProcess printer(withState(
        {"--tcp", "127.0.0.1:0", "--json", "--once", "--idle-timeout", "0.2", "--fault", "read-rate=40000"}));
    const quint16 port = printer.waitForTcpPort();
    ASSERT_NE(port, 0);
    Sender sender(port);
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(sender.send(job), 0);
    sender.endSending();
    const auto report = printer.nextJsonReport(30000);
    ASSERT_TRUE(report);
    // 20000 bytes at 40000 a second, less the two slices it may take at once.
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_EQ(report->value(QLatin1String("ending")).toString(), QLatin1String("sender-closed"));
    EXPECT_EQ(report->value(QLatin1String("bytes")).toInteger(), job.size());
    EXPECT_EQ(report->value(QLatin1String("sha256")).toString().toLatin1(), sha256(job));
    EXPECT_EQ(sender.waitForEnd(false), Seen::OrderlyEnd);
}

TEST_F(Faults, AcceptDelayAcceptsEachConnectionOnlyAfterTheDelay)
{
    PrinterProcess printer(withState({"--tcp", "127.0.0.1:0", "--json", "--fault", "accept-delay=400"}));
    const quint16 port = printer.waitForTcpPort();
    ASSERT_NE(port, 0);
    const QByteArray job = randomBytes(1000, 1);
    for (int job_ = 1; job_ <= 2; ++job_) {
        SCOPED_TRACE(job_);
        QElapsedTimer clock;
        clock.start();
        Sender sender(port);
        ASSERT_EQ(sender.send(job), 0);
        sender.endSending();
        ASSERT_FALSE(printer.waitForMessage(QStringLiteral("job %1 from tcp 127.0.0.1:").arg(job_)).isEmpty());
        EXPECT_GE(clock.elapsed(), 400);
        const auto report = printer.nextJsonReport();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->value(QLatin1String("bytes")).toInteger(), job.size());
        EXPECT_EQ(report->value(QLatin1String("ending")).toString(), QLatin1String("sender-closed"));
        EXPECT_EQ(sender.waitForEnd(false), Seen::OrderlyEnd);
    }
    printer.terminate();
    EXPECT_EQ(printer.waitForExit(), 0);
}

// The connection completes in the system's listen queue, so the sender's
// connect succeeds; the printer never takes it, and when it stops, the
// system resets what waited.
TEST_F(Faults, NoAcceptNeverAcceptsAConnection)
{
    PrinterProcess printer(withState({"--tcp", "127.0.0.1:0", "--json", "--fault", "no-accept"}));
    const quint16 port = printer.waitForTcpPort();
    ASSERT_NE(port, 0);
    Sender sender(port);
    ASSERT_EQ(sender.send(randomBytes(1000, 2)), 0);
    sender.endSending();
    ASSERT_FALSE(printer.waitForMessage(QStringLiteral("never accepted (fault no-accept)")).isEmpty());
    printer.terminate();
    EXPECT_TRUE(printer.remainingOutput().isEmpty());
    EXPECT_EQ(printer.waitForExit(), 0);
    EXPECT_FALSE(printer.messages().contains(QLatin1String("receiving"))) << printer.messages().toStdString();
    EXPECT_EQ(sender.waitForEnd(true), Seen::Reset);
}

// A printer that stopped reading and holds the connection: however the job
// ends, by the sender's reset or by the printer being stopped, the report
// says so and counts the bytes read and those its system took unread.
TEST_F(Faults, APrinterHoldingTheConnectionReportsWhatItReadAndLeftUnread)
{
    const struct {
        const char *how;
        bool senderResets;  // else the printer is stopped
        const char *ending;
    } rows[] = {
        {"the sender resets", true, "sender-reset"},
        {"the printer is stopped", false, "stopped"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.how);
        PrinterProcess printer(withState({"--tcp", "127.0.0.1:0", "--json", "--once", "--fault", "stop-reading-after=3"}));
        const quint16 port = printer.waitForTcpPort();
        ASSERT_NE(port, 0);
        TcpClient client(port);
        ASSERT_TRUE(client.send("abcdef"));
        ASSERT_FALSE(printer.waitForMessage(QStringLiteral("job 1 from tcp")).isEmpty());
        if (row.senderResets)
            client.reset();
        else
            printer.terminate();
        const auto report = printer.nextJsonReport();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->value(QLatin1String("bytes")).toInteger(), 3);
        EXPECT_EQ(report->value(QLatin1String("sha256")).toString().toLatin1(), sha256("abc"));
        EXPECT_EQ(report->value(QLatin1String("unread")).toInteger(), 3);
        EXPECT_EQ(report->value(QLatin1String("ending")).toString(), QLatin1String(row.ending));
        EXPECT_EQ(printer.waitForExit(), 0);
    }
}

// receive-buffer sizes what the printer's system takes and acknowledges
// before the printer reads: a printer that never reads holds at most that
// much of a large job, where the system's own buffer holds far more.
TEST_F(Faults, ReceiveBufferBoundsWhatThePrintersSystemTakesUnread)
{
    const QByteArray job = randomBytes(1000000, 11);
    const struct {
        QStringList faults;
        bool sized;  // the printer names the buffer it got, and holds no more
    } rows[] = {
        {{"never-read"}, false},
        {{"never-read", "receive-buffer=4096"}, true},
        {{"receive-buffer=4096", "stop-reading-after=100"}, true},
    };
    qint64 defaultUnread = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.faults.join(QLatin1Char(' ')).toStdString());
        // The sender stays, so the idle deadline ends the job: by then the
        // sender's system has long handed over what the window lets through.
        PrinterProcess printer(withState(QStringList{"--tcp", "127.0.0.1:0", "--json", "--once", "--idle-timeout", "0.3"}
                                         + faultArguments(row.faults)));
        const quint16 port = printer.waitForTcpPort();
        ASSERT_NE(port, 0);
        Sender sender(port);
        (void)sender.send(job, 200);
        const auto report = printer.nextJsonReport(30000);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->value(QLatin1String("ending")).toString(), QLatin1String("idle-timeout"));
        const qint64 read = report->value(QLatin1String("bytes")).toInteger(-1);
        const qint64 unread = report->value(QLatin1String("unread")).toInteger(-1);
        EXPECT_EQ(report->value(QLatin1String("sha256")).toString().toLatin1(), sha256(job.left(read)));
        const QString messages = printer.messages();
        static const QRegularExpression named(QStringLiteral("each connection's receive buffer: ([0-9]+) bytes"));
        const QRegularExpressionMatch given = named.match(messages);
        if (!row.sized) {
            EXPECT_FALSE(given.hasMatch()) << messages.toStdString();
            defaultUnread = unread;
            continue;
        }
        ASSERT_TRUE(given.hasMatch()) << messages.toStdString();
        const qint64 size = given.captured(1).toLongLong();
        EXPECT_GE(size, 4096);
        EXPECT_GT(unread, 0);
        EXPECT_LE(unread, size);
        EXPECT_GT(defaultUnread, size);
    }
}

TEST_F(Faults, TheWordsReportNamesTheFaultsAndTheBytesRead)
{
    PrinterProcess printer(
        withState({"--tcp", "127.0.0.1:0", "--once", "--fault", "half-close", "--fault", "reset-after=0005"}));
    const quint16 port = printer.waitForTcpPort();
    ASSERT_NE(port, 0);
    EXPECT_FALSE(printer.waitForMessage(QStringLiteral("faults in force: half-close, reset-after=5")).isEmpty());
    Sender sender(port);
    (void)sender.send("0123456789");
    const QString words = QString::fromUtf8(printer.remainingOutput());
    EXPECT_TRUE(words.contains(QStringLiteral("Job 1: 5 bytes from tcp 127.0.0.1:"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QLatin1String(", reset by the printer (fault reset-after=5)\n"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QLatin1String("\n  Faults: half-close, reset-after=5\n"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QLatin1String("\n  SHA-256: ") + QString::fromLatin1(sha256("01234")) + '\n'))
        << words.toStdString();
    EXPECT_TRUE(words.contains(QLatin1String("\n  Quiet: the connection had brought no byte for ")))
        << words.toStdString();
}

// How long a connection had brought no byte when its job ended, from the
// system's record: a sender that is still there when a job ends this soon
// after its last byte could see the end; one that has gone by then cannot.
TEST_F(Faults, TheReportTellsHowLongTheConnectionWasQuietWhenTheJobEnded)
{
    const struct {
        QStringList faults;
        bool senderStays;  // until the idle deadline ends the job
    } rows[] = {
        {{"never-read"}, true},
        {{"stop-reading-after=4"}, true},
        {{}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.faults.join(QLatin1Char(' ')).toStdString());
        PrinterProcess printer(withState(QStringList{"--tcp", "127.0.0.1:0", "--json", "--once", "--idle-timeout", "0.3"}
                                         + faultArguments(row.faults)));
        const quint16 port = printer.waitForTcpPort();
        ASSERT_NE(port, 0);
        QElapsedTimer clock;
        Sender sender(port);
        clock.start();
        ASSERT_EQ(sender.send("0123456789"), 0);
        if (!row.senderStays)
            sender.endSending();
        const auto report = printer.nextJsonReport(30000);
        const qint64 sinceSent = clock.elapsed();
        ASSERT_TRUE(report);
        const qint64 quiet = report->value(QLatin1String("quiet_ms")).toInteger(-1);
        EXPECT_EQ(report->value(QLatin1String("ending")).toString(),
                  row.senderStays ? QLatin1String("idle-timeout") : QLatin1String("sender-closed"));
        // Never more than the time since the bytes went, give or take the
        // system's clock step (up to 10 ms); at least the idle deadline when
        // that ended it.
        EXPECT_GE(quiet, row.senderStays ? 300 : 0);
        EXPECT_LE(quiet, sinceSent + 10);
    }
}

// The control's port setting is a signed 16-bit number: an automatic port
// must be one it can hold.
TEST_F(Faults, TheAutomaticPortIsOneASixteenBitSignedPortHolds)
{
    const char *forms[] = {"0", "127.0.0.1:0", "localhost:0", "[::1]:0"};
    for (const char *form : forms) {
        for (int run = 0; run < 4; ++run) {
            SCOPED_TRACE(std::string(form) + " run " + std::to_string(run));
            PrinterProcess printer(withState({QStringLiteral("--tcp"), QString::fromLatin1(form)}));
            const QString line = printer.waitForMessage(QStringLiteral("listening on tcp "));
            if (QLatin1String(form) == QLatin1String("[::1]:0") && line.isEmpty()
                && printer.messages().contains(QLatin1String("Error 10049")))
                GTEST_SKIP() << "no IPv6 loopback here";
            const int port = line.section(QLatin1Char(':'), -1).toInt();
            EXPECT_GE(port, 1024) << line.toStdString();
            EXPECT_LE(port, 32767) << line.toStdString();
            printer.terminate();
            EXPECT_EQ(printer.waitForExit(), 0);
        }
    }
}

// --- pty ---------------------------------------------------------------------------

TEST_F(Faults, CtsOffTakesNoByteFromTheSender)
{
    const QString link = dir.filePath(QStringLiteral("ttyQV318"));
    PrinterProcess printer(withState({"--pty", link, "--json", "--quiet-gap", "0.1", "--fault", "cts-off"}));
    ASSERT_FALSE(printer.waitForMessage(QStringLiteral("listening on pty ")).isEmpty());
    const int fd = ::open(QFile::encodeName(link).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // A sender sets the line up first, as a serial port does on opening.
    termios line{};
    ASSERT_EQ(::tcgetattr(fd, &line), 0);
    ::cfmakeraw(&line);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &line), 0);
    pollfd room{fd, POLLOUT, 0};
    EXPECT_EQ(::poll(&room, 1, 0), 0) << "the line offers room";
    errno = 0;
    EXPECT_EQ(::write(fd, "x", 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    ::close(fd);
    printer.terminate();
    EXPECT_TRUE(printer.remainingOutput().isEmpty());
    EXPECT_EQ(printer.waitForExit(), 0);
}

TEST_F(Faults, HangUpAfterClosesTheLineSoWritesFailAndComesBackOnANewLine)
{
    const QString link = dir.filePath(QStringLiteral("ttyQV318"));
    PrinterProcess printer(withState({"--pty", link, "--json", "--quiet-gap", "0.2", "--fault", "hang-up-after=50"}));
    ASSERT_FALSE(printer.waitForMessage(QStringLiteral("listening on pty ")).isEmpty());
    const QByteArray job = randomBytes(100, 3);
    const int fd = ::open(QFile::encodeName(link).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, job.constData(), size_t(job.size())), job.size());
    const auto report = printer.nextJsonReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->value(QLatin1String("bytes")).toInteger(), 50);
    EXPECT_EQ(report->value(QLatin1String("sha256")).toString().toLatin1(), sha256(job.left(50)));
    EXPECT_EQ(report->value(QLatin1String("ending")).toString(), QLatin1String("printer-hung-up"));
    EXPECT_EQ(report->value(QLatin1String("faults")).toArray(), QJsonArray{QStringLiteral("hang-up-after=50")});
    errno = 0;
    EXPECT_EQ(::write(fd, "x", 1), -1);
    EXPECT_EQ(errno, EIO);
    ::close(fd);

    // The printer is back on a new line at the same path.
    ASSERT_FALSE(printer.waitForMessage(QStringLiteral("the line is back at ") + link).isEmpty());
    const int again = ::open(QFile::encodeName(link).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(again, 0);
    ASSERT_EQ(::write(again, "short", 5), 5);
    const auto second = printer.nextJsonReport();
    ::close(again);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value(QLatin1String("job")).toInt(), 2);
    EXPECT_EQ(second->value(QLatin1String("bytes")).toInteger(), 5);
    EXPECT_EQ(second->value(QLatin1String("ending")).toString(), QLatin1String("quiet-gap"));
    printer.terminate();
    EXPECT_EQ(printer.waitForExit(), 0);
}

TEST_F(Faults, HangUpAfterZeroHangsUpOnTheFirstByte)
{
    const QString link = dir.filePath(QStringLiteral("ttyQV318"));
    PrinterProcess printer(withState({"--pty", link, "--json", "--once", "--fault", "hang-up-after=0"}));
    ASSERT_FALSE(printer.waitForMessage(QStringLiteral("listening on pty ")).isEmpty());
    const int fd = ::open(QFile::encodeName(link).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    const auto report = printer.nextJsonReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->value(QLatin1String("bytes")).toInteger(), 0);
    EXPECT_EQ(report->value(QLatin1String("ending")).toString(), QLatin1String("printer-hung-up"));
    // A line keeps no record of when its last byte came.
    EXPECT_FALSE(report->contains(QLatin1String("quiet_ms")));
    EXPECT_EQ(printer.waitForExit(), 0);
    EXPECT_EQ(::write(fd, "x", 1), -1);
    ::close(fd);
}

// --- the command line ------------------------------------------------------------

TEST_F(Faults, RefusesFaultsThatDoNotFitNamingTheFaultAndTheValue)
{
    const struct {
        QStringList arguments;
        const char *mention;
    } cases[] = {
        {{"--fault"}, "option --fault needs a value"},
        {{"--fault", "bogus"}, "--fault bogus: no such fault; the faults are accept-delay, "},
        {{"--fault", ""}, "--fault : no such fault"},
        {{"--tcp", "0", "--fault", "cts-off"}, "--fault cts-off: this fault is for --pty only"},
        {{"--pty", "/tmp/x", "--fault", "half-close"}, "--fault half-close: this fault is for --tcp only"},
        {{"--file", "x", "--fault", "half-close"}, "--fault is for --tcp and --pty only"},
        {{"--reset", "--fault", "half-close"}, "--fault needs a source of jobs"},
        {{"--fault", "reset-after"}, "--fault reset-after: give a value, reset-after=BYTES|all"},
        {{"--fault", "reset-after=-1"}, "--fault reset-after=-1: give a number of bytes, 0 or more, or all"},
        {{"--fault", "close-after=all"}, "--fault close-after=all: give a number of bytes, 0 or more"},
        {{"--fault", "stop-reading-after=1k"}, "--fault stop-reading-after=1k: give a number of bytes"},
        {{"--fault", "read-rate=0"}, "--fault read-rate=0: give bytes a second, 1 or more"},
        {{"--fault", "receive-buffer=0"}, "--fault receive-buffer=0: give a number of bytes, 1 to 1073741823"},
        {{"--fault", "receive-buffer=1073741824"}, "give a number of bytes, 1 to 1073741823"},
        {{"--pty", "/tmp/x", "--fault", "receive-buffer=4096"}, "--fault receive-buffer=4096: this fault is for --tcp only"},
        {{"--fault", "accept-delay=86400001"}, "--fault accept-delay=86400001: give milliseconds, 0 to 86400000"},
        {{"--fault", "accept-delay=1.5"}, "--fault accept-delay=1.5: give milliseconds"},
        {{"--fault", "half-close=1"}, "--fault half-close=1: half-close takes no value"},
        {{"--fault", "never-read", "--fault", "never-read"}, "the fault never-read is given more than once"},
        {{"--fault", "reset-after=10", "--fault", "reset-after=all"}, "the fault reset-after is given more than once"},
        {{"--fault", "reset-after=10", "--fault", "close-after=5"}, "--fault close-after=5 contradicts --fault reset-after=10"},
        {{"--fault", "never-read", "--fault", "stop-reading-after=5"}, "contradicts --fault never-read"},
        {{"--fault", "half-close", "--fault", "no-accept"}, "--fault no-accept contradicts --fault half-close"},
        {{"--fault", "no-accept", "--fault", "accept-delay=5"}, "--fault no-accept contradicts --fault accept-delay"},
        {{"--fault", "receive-buffer=4096", "--fault", "no-accept", "--fault", "half-close"},
         "--fault no-accept contradicts --fault half-close"},
        {{"--fault", "never-read", "--fault", "read-rate=10"}, "--fault read-rate contradicts --fault never-read"},
        {{"--fault", "reset-after=all", "--fault", "half-close"}, "--fault reset-after=all contradicts --fault half-close"},
        {{"--pty", "/tmp/x", "--fault", "cts-off", "--fault", "hang-up-after=5"},
         "--fault hang-up-after=5 contradicts --fault cts-off"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        process.start(QStringLiteral(QVPRINTER_BINARY), c.arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_TRUE(err.contains(QLatin1String(c.mention))) << err.toStdString();
    }
}

} // namespace
