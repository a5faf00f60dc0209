// OrvoComm_Print over TCP/IP against printers on the loopback interface in
// the test process: listeners that read everything, reset, end early, never
// read, or never accept.
#include "elapsedclock.h"
#include "enumerations.h"
#include "messagesink.h"
#include "orvocomm.h"
#include "printersource.h"
#include "tcpchannel.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int kDeadlineMs = 20000;

// --- Printers on the loopback interface --------------------------------------

// Accepts every connection and, by its behaviour, reads it to its end (and
// closes it then, or never answers the sender's end), resets it or ends it
// in order once `limit` bytes have arrived, or never reads from it at all.
class ListeningPrinter : public QTcpServer
{
public:
    enum class Behaviour { ReadAll, ReadAllNeverAnswer, ResetAfter, EndAfter, NeverRead };

    struct Connection {
        QByteArray bytes;
        bool ended = false;
    };

    explicit ListeningPrinter(Behaviour behaviour = Behaviour::ReadAll, qint64 limit = 0, quint16 port = 0)
        : m_behaviour(behaviour), m_limit(limit)
    {
        if (!listen(QHostAddress::LocalHost, port))
            ADD_FAILURE() << "cannot listen on 127.0.0.1 port " << port << ": " << errorString().toStdString();
        if (behaviour == Behaviour::NeverRead) {
            // A small window, so that the sender's buffers fill soon.
            const int size = 4096;
            ::setsockopt(int(socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
    }

    ~ListeningPrinter() override
    {
        // The notifiers go before their descriptors.
        m_notifiers.clear();
        for (int fd : m_unread)
            ::close(fd);
    }

    QString portText() const { return QString::number(serverPort()); }
    int connectionCount() const { return int(m_connections.size()); }
    const Connection &connection(int i) const { return *m_connections.at(size_t(i)); }

    bool waitForEnd(int i, int deadlineMs = kDeadlineMs) const
    {
        return QTest::qWaitFor([&] { return connectionCount() > i && connection(i).ended; }, deadlineMs);
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto record = std::make_unique<Connection>();
        Connection *c = record.get();
        m_connections.push_back(std::move(record));
        if (m_behaviour == Behaviour::NeverRead) {
            m_unread.push_back(int(descriptor));
            return;
        }
        if (m_behaviour == Behaviour::ReadAllNeverAnswer) {
            // Reads to the end of the stream and keeps its side open.
            const int fd = int(descriptor);
            m_unread.push_back(fd);
            auto *notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read);
            m_notifiers.emplace_back(notifier);
            connect(notifier, &QSocketNotifier::activated, this, [fd, notifier, c] {
                char chunk[65536];
                const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (got > 0) {
                    c->bytes.append(chunk, got);
                    return;
                }
                if (got < 0 && (errno == EAGAIN || errno == EINTR))
                    return;
                c->ended = true;
                notifier->setEnabled(false);
            });
            return;
        }
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, c] {
            c->bytes += socket->readAll();
            if (m_behaviour == Behaviour::ReadAll || c->bytes.size() < m_limit || c->ended)
                return;
            if (m_behaviour == Behaviour::ResetAfter) {
                const linger resetOnClose{1, 0};
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &resetOnClose,
                             sizeof resetOnClose);
            }
            c->ended = true;
            socket->abort();
        });
        connect(socket, &QTcpSocket::disconnected, this, [c] { c->ended = true; });
    }

private:
    Behaviour m_behaviour;
    qint64 m_limit;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<int> m_unread;
    std::vector<std::unique_ptr<QSocketNotifier>> m_notifiers;
};

// A listening socket on a free loopback port, with a queue of `backlog`;
// `address` is where it listens.
int loopbackListener(int backlog, sockaddr_in &address)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(listener, backlog) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        ADD_FAILURE() << "cannot make a listener";
    return listener;
}

// A listener whose queue of connections is full and that never accepts: a
// new connection never comes up.
class FullListener
{
public:
    FullListener()
    {
        sockaddr_in address{};
        m_listener = loopbackListener(0, address);
        m_port = ntohs(address.sin_port);
        // The one connection that fills the queue.
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(m_filler, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ADD_FAILURE() << "cannot fill the listener's queue";
    }
    ~FullListener()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
    QString portText() const { return QString::number(m_port); }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

// A printer that takes a connection only when the test says so, before
// the sender's event loop has turned, and resets it at once.
class ResettingListener
{
public:
    ResettingListener()
    {
        sockaddr_in address{};
        m_listener = loopbackListener(8, address);
        m_port = ntohs(address.sin_port);
    }
    ~ResettingListener() { ::close(m_listener); }
    QString portText() const { return QString::number(m_port); }

    // Takes the next connection, resets it and waits until the reset has
    // reached the sender's socket in this process; false after kDeadlineMs.
    bool acceptAndReset()
    {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, kDeadlineMs) != 1)
            return false;
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const int printer = ::accept4(m_listener, reinterpret_cast<sockaddr *>(&sender), &length, SOCK_CLOEXEC);
        if (printer < 0)
            return false;
        const linger resetOnClose{1, 0};
        ::setsockopt(printer, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose);
        ::close(printer);
        const int senderSocket = socketOnPort(ntohs(sender.sin_port));
        pollfd closed{senderSocket, 0, 0};
        return senderSocket >= 0 && ::poll(&closed, 1, kDeadlineMs) == 1 && (closed.revents & POLLHUP);
    }

    // Connections that came and were not taken.
    bool anyWaiting() const
    {
        pollfd waiting{m_listener, POLLIN, 0};
        return ::poll(&waiting, 1, 0) == 1;
    }

private:
    // A socket of this process bound to loopback port `port`.
    static int socketOnPort(quint16 port)
    {
        const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
        for (const QString &name : fds) {
            const int fd = name.toInt();
            sockaddr_in bound{};
            socklen_t length = sizeof bound;
            if (::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) == 0 && bound.sin_family == AF_INET
                && ntohs(bound.sin_port) == port)
                return fd;
        }
        return -1;
    }

    int m_listener = -1;
    quint16 m_port = 0;
};

// A printer that ends its own sending side as soon as it accepts, then
// reads every byte and tells how the sender ended: in order (the end of
// the stream after the job) or by a reset.
class HalfClosingPrinter : public QTcpServer
{
public:
    enum class End { Open, Orderly, Reset };

    HalfClosingPrinter()
    {
        if (!listen(QHostAddress::LocalHost))
            ADD_FAILURE() << "cannot listen: " << errorString().toStdString();
    }
    ~HalfClosingPrinter() override
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    QString portText() const { return QString::number(serverPort()); }
    const QByteArray &bytes() const { return m_bytes; }
    End end() const { return m_end; }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        m_fd = int(descriptor);
        ::shutdown(m_fd, SHUT_WR);
        m_notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
            char chunk[65536];
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got > 0) {
                m_bytes.append(chunk, got);
                return;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            m_end = got == 0 ? End::Orderly : End::Reset;
            m_notifier->setEnabled(false);
        });
    }

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_bytes;
    End m_end = End::Open;
};

// One connection, read straight from its descriptor, so that the printer's
// end can be shaped as real printers shape it: its own sending side ended
// on accepting (`halfClose`); a reset once `resetAfter` bytes were read
// (`resetDelayMs` later), or once it read the whole job (`resetAtEnd`); a
// steady pace of `slice` bytes every `sliceMs` instead of reading all that
// has come. Otherwise it closes in order at the sender's end.
class ShapedPrinter : public QTcpServer
{
public:
    struct Shape {
        bool halfClose = false;
        qint64 resetAfter = -1;
        int resetDelayMs = 0;
        bool resetAtEnd = false;
        qint64 slice = 0;
        int sliceMs = 0;
    };
    enum class End { Open, Orderly, Reset };

    explicit ShapedPrinter(const Shape &shape) : m_shape(shape)
    {
        if (!listen(QHostAddress::LocalHost))
            ADD_FAILURE() << "cannot listen: " << errorString().toStdString();
        m_pace.setTimerType(Qt::PreciseTimer);
        connect(&m_pace, &QTimer::timeout, this, [this] { readSome(m_shape.slice); });
    }
    ~ShapedPrinter() override
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    QString portText() const { return QString::number(serverPort()); }
    const QByteArray &bytes() const { return m_bytes; }
    End end() const { return m_end; }
    bool waitForEnd() const
    {
        return QTest::qWaitFor([&] { return m_end != End::Open; }, kDeadlineMs);
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (m_fd >= 0) {
            ::close(int(descriptor));
            return;
        }
        m_fd = int(descriptor);
        if (m_shape.halfClose)
            ::shutdown(m_fd, SHUT_WR);
        if (m_shape.slice > 0) {
            m_pace.start(m_shape.sliceMs);
            return;
        }
        m_notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this,
                [this] { readSome(std::numeric_limits<qint64>::max()); });
    }

private:
    void readSome(qint64 most)
    {
        if (m_end != End::Open || m_stopped)
            return;
        while (most > 0) {
            qint64 want = std::min<qint64>(most, 65536);
            if (m_shape.resetAfter >= 0)
                want = std::min(want, m_shape.resetAfter - m_bytes.size());
            if (want <= 0)
                break;
            char chunk[65536];
            const ssize_t got = ::recv(m_fd, chunk, size_t(want), MSG_DONTWAIT);
            if (got > 0) {
                m_bytes.append(chunk, got);
                most -= got;
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            if (got < 0)
                return finish(End::Reset);
            // The sender's end: the whole job is read.
            return m_shape.resetAtEnd ? reset() : finish(End::Orderly);
        }
        if (m_shape.resetAfter >= 0 && m_bytes.size() >= m_shape.resetAfter) {
            m_stopped = true;
            stopReading();
            QTimer::singleShot(m_shape.resetDelayMs, this, [this] { reset(); });
        }
    }
    void stopReading()
    {
        m_pace.stop();
        if (m_notifier)
            m_notifier->setEnabled(false);
    }
    void reset()
    {
        const linger resetOnClose{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose);
        finish(End::Reset);
    }
    void finish(End end)
    {
        stopReading();
        m_notifier.reset();
        ::close(m_fd);
        m_fd = -2;  // one connection only
        m_end = end;
    }

    Shape m_shape;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_pace;
    QByteArray m_bytes;
    bool m_stopped = false;
    End m_end = End::Open;
};

// A clock that never moves: a wait that only time would end never ends.
class StoppedClock : public ElapsedClock
{
public:
    qint64 elapsedMs() const override { return 0; }
};

// A port on which nothing listens.
QString refusingPortText()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        ADD_FAILURE() << "cannot find a free port";
    return QString::number(probe.serverPort());
}

// --- Clocks ---------------------------------------------------------------------

// A clock that reads a given time of day in milliseconds from the moment it
// is set, and runs `rate` times as fast as the real one. It never wraps at
// midnight: it is an elapsed-time clock that happens to start late in a day.
class SetClock : public ElapsedClock
{
public:
    explicit SetClock(int rate) : m_rate(rate) { m_real.start(); }
    void set(qint64 ms)
    {
        m_base = ms;
        m_real.restart();
    }
    qint64 elapsedMs() const override { return m_base + m_real.elapsed() * m_rate; }

private:
    int m_rate;
    qint64 m_base = 0;
    QElapsedTimer m_real;
};

constexpr qint64 msOfDay(int h, int m, int s, int ms)
{
    return ((qint64(h) * 60 + m) * 60 + s) * 1000 + ms;
}

int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

qint64 cpuTimeMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// --- Jobs ------------------------------------------------------------------------

QByteArray everyByte()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    return all;
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / qsizetype(sizeof(quint32)));
    return bytes;
}

// For jobs too large for a hex dump: where they differ.
::testing::AssertionResult sameLargeBytes(const QByteArray &expected, const QByteArray &actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    qsizetype at = 0;
    while (at < expected.size() && at < actual.size() && expected.at(at) == actual.at(at))
        ++at;
    return ::testing::AssertionFailure() << "expected " << expected.size() << " bytes, got " << actual.size()
                                         << "; they differ from offset " << at << ":\n"
                                         << sameBytes(expected.mid(at, 32), actual.mid(at, 32)).message();
}

// --- The control under test ---------------------------------------------------------

class TcpOutput : public ::testing::Test
{
protected:
    void SetUp() override { makeControl(steadyClock()); }

    void makeControl(std::shared_ptr<ElapsedClock> clock)
    {
        control.reset();
        ends.clear();
        progress.clear();
        messages.clear();
        auto factory = [this, clock](qint32 protocol) -> std::unique_ptr<OutputChannel> {
            if (protocol != OC_TCPIP)
                return nullptr;
            auto made = std::make_unique<TcpChannel>(clock);
            made->setConnectTimeout(connectTimeoutMs);
            made->setStallTimeout(stallTimeoutMs);
            return made;
        };
        auto sink = std::make_shared<FunctionMessageSink>([this](const QString &text) { messages << text; });
        control = std::make_unique<OrvoComm>(
            OrvoCommServices{std::make_shared<FixedPrinterSource>(), factory, sink});
        QObject::connect(control.get(), &OrvoComm::deliveryEnded, control.get(),
                         [this](const OrvoError &error) { ends << error; });
        QObject::connect(control.get(), &OrvoComm::deliveryProgress, control.get(),
                         [this](qint64 done, qint64 total) { progress.append({done, total}); });
    }

    // The panel as a user fills it in: the address, and the port as typed.
    void pointAt(const QString &host, const QString &portText)
    {
        control->setProtocol(OC_TCPIP);
        control->setPrinterIP(host);
        control->editPanel([&](PanelState &panel) { panel.tcpPortText = portText; });
    }

    void setJob(const QByteArray &bytes)
    {
        control->OrvoComm_InitialisePrintJob();
        control->OrvoComm_Output(bytes);
    }

    bool waitForEnds(int count, int deadlineMs = kDeadlineMs)
    {
        return QTest::qWaitFor([&] { return ends.size() >= count; }, deadlineMs);
    }

    // The messages shown, one a line, for readable comparisons.
    std::string shown() const { return messages.join(QLatin1Char('\n')).toStdString(); }

    int connectTimeoutMs = 10000;
    int stallTimeoutMs = 10000;
    std::unique_ptr<OrvoComm> control;
    QList<OrvoError> ends;
    QList<std::pair<qint64, qint64>> progress;
    QStringList messages;
};

const std::string kOneMessage = "TCP/IP Error!";

} // namespace

TEST_F(TcpOutput, SendsTheBufferAsItStandsWhenTheConnectionComesUp)
{
    ListeningPrinter printer;
    pointAt(QStringLiteral("127.0.0.1"), printer.portText());
    setJob("the job at the time of the print; ");
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    EXPECT_TRUE(control->isDelivering());
    // The host appends to the buffer before the connection is reported.
    control->OrvoComm_Output(everyByte());

    ASSERT_TRUE(waitForEnds(1));
    EXPECT_FALSE(ends.at(0).isError()) << ends.at(0).toString().toStdString();
    ASSERT_TRUE(printer.waitForEnd(0));
    EXPECT_TRUE(sameBytes("the job at the time of the print; " + everyByte(), printer.connection(0).bytes));
    EXPECT_EQ(printer.connectionCount(), 1);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), std::make_pair(qint64(34 + 256), qint64(34 + 256)));
    EXPECT_EQ(shown(), "");
    EXPECT_FALSE(control->isDelivering());
}

TEST_F(TcpOutput, TheNextJobBegunBeforeTheConnectionIsUpLeavesTheWaitingJobAsItWas)
{
    ListeningPrinter printer;
    pointAt(QStringLiteral("127.0.0.1"), printer.portText());
    setJob("JOB1");
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(control->isDelivering());
    // The next job is built while the first one's connection comes up.
    control->OrvoComm_InitialisePrintJob();
    control->OrvoComm_Output("JOB2");
    EXPECT_TRUE(sameBytes("JOB1", control->jobToDeliver()));
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(2));
    EXPECT_FALSE(ends.at(0).isError()) << ends.at(0).toString().toStdString();
    EXPECT_FALSE(ends.at(1).isError()) << ends.at(1).toString().toStdString();
    ASSERT_TRUE(printer.waitForEnd(1));
    ASSERT_EQ(printer.connectionCount(), 2);
    EXPECT_TRUE(sameBytes("JOB1", printer.connection(0).bytes));
    EXPECT_TRUE(sameBytes("JOB2", printer.connection(1).bytes));
    EXPECT_TRUE(sameBytes("JOB2", control->printJob()));
}

// The printer accepts and resets the connection before the sender has had
// the opening's answer: the socket layer would take that for a refusal and
// open a new connection by itself. It is a reset, and the one connection.
TEST_F(TcpOutput, APrinterThatResetsAsItAcceptsIsToldAsAResetAndAskedOnce)
{
    ResettingListener printer;
    pointAt(QStringLiteral("127.0.0.1"), printer.portText());
    setJob(everyByte());
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(printer.acceptAndReset());
    ASSERT_TRUE(waitForEnds(1));
    const std::string told = ends.at(0).toString().toStdString();
    EXPECT_EQ(ends.at(0).number(), 10054) << told;
    EXPECT_TRUE(ends.at(0).description().contains(QStringLiteral("ended the connection as soon as it was accepted")))
        << told;
    EXPECT_TRUE(ends.at(0).description().contains(QStringLiteral("the printer took none of the job"))) << told;
    EXPECT_FALSE(printer.anyWaiting());
    EXPECT_EQ(shown(), kOneMessage);
}

TEST_F(TcpOutput, RefusedPortShowsTheMessageOnceAndTheNextJobStillGoesOut)
{
    const QString refused = refusingPortText();
    pointAt(QStringLiteral("127.0.0.1"), refused);
    setJob(everyByte());
    // The failure comes later, as an event: the print itself succeeds.
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(ends.at(0).number(), 10061);
    EXPECT_TRUE(ends.at(0).description().startsWith(QStringLiteral("Connection refused")))
        << ends.at(0).description().toStdString();
    EXPECT_TRUE(ends.at(0).description().contains(QStringLiteral("127.0.0.1 port ") + refused))
        << ends.at(0).description().toStdString();
    EXPECT_EQ(shown(), kOneMessage);

    // The failed connection is dropped before the next job connects.
    ListeningPrinter printer;
    pointAt(QStringLiteral("127.0.0.1"), printer.portText());
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(2));
    EXPECT_FALSE(ends.at(1).isError()) << ends.at(1).toString().toStdString();
    ASSERT_TRUE(printer.waitForEnd(0));
    EXPECT_TRUE(sameBytes(everyByte(), printer.connection(0).bytes));
    EXPECT_EQ(shown(), kOneMessage);
    EXPECT_EQ(ends.size(), 2);
}

TEST_F(TcpOutput, APrinterNamedByItsAddressOrByANameGetsTheWholeJob)
{
    // An address is connected on the client's own socket, a name through
    // the socket layer's lookup: the printer sees the same either way.
    for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        SCOPED_TRACE(host.toStdString());
        makeControl(steadyClock());
        ListeningPrinter printer;
        pointAt(host, printer.portText());
        setJob(everyByte());
        ASSERT_FALSE(control->OrvoComm_Print().isError());
        ASSERT_TRUE(waitForEnds(1));
        EXPECT_FALSE(ends.at(0).isError()) << ends.at(0).toString().toStdString();
        ASSERT_TRUE(printer.waitForEnd(0));
        EXPECT_TRUE(sameBytes(everyByte(), printer.connection(0).bytes));
        EXPECT_EQ(printer.connectionCount(), 1);
        EXPECT_EQ(shown(), "");
    }
}

TEST_F(TcpOutput, AnAddressWithAScopeIdIsNamedAsGivenInTheError)
{
    // An IPv6 address names its interface after a "%": the error must show
    // the address as typed, not the port spliced into it.
    const QString refused = refusingPortText();
    pointAt(QStringLiteral("::1%1"), refused);
    setJob(everyByte());
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_TRUE(ends.at(0).isError());
    EXPECT_TRUE(ends.at(0).description().contains(QStringLiteral("::1%1 port ") + refused))
        << ends.at(0).description().toStdString();
}

TEST_F(TcpOutput, APrinterThatEndsTheConnectionFailsTheJobUnlessItTookEveryByte)
{
    using B = ListeningPrinter::Behaviour;
    const QByteArray small = hexBytes("1B 1D 23 2B 32 30 34 30 30 0A 00 1B 1D 23 57 30 30 30 30 30 0A 00");
    // More than the system's buffers on both ends hold.
    const QByteArray large = randomBytes(32 << 20, 7);
    const struct {
        const char *what;
        B behaviour;
        qint64 limit;
        const QByteArray &job;
        int error;
    } cases[] = {
        {"resets mid-send", B::ResetAfter, 64 << 10, large, 10054},
        {"ends in order mid-send", B::EndAfter, 64 << 10, large, 10054},
        {"resets a small job it was handed whole", B::ResetAfter, 1, small, 10054},
        {"ends in order after taking every byte", B::EndAfter, small.size(), small, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        makeControl(steadyClock());
        const int descriptorsBefore = openDescriptorCount();
        auto printer = std::make_unique<ListeningPrinter>(c.behaviour, c.limit);
        pointAt(QStringLiteral("127.0.0.1"), printer->portText());
        setJob(c.job);
        ASSERT_FALSE(control->OrvoComm_Print().isError());
        ASSERT_TRUE(waitForEnds(1));
        EXPECT_EQ(ends.at(0).number(), c.error) << ends.at(0).toString().toStdString();
        EXPECT_EQ(shown(), c.error ? kOneMessage : "");
        ASSERT_TRUE(printer->waitForEnd(0));
        EXPECT_TRUE(sameBytes(c.job.left(printer->connection(0).bytes.size()), printer->connection(0).bytes));
        if (c.error) {
            EXPECT_TRUE(ends.at(0).description().startsWith(QStringLiteral("Connection reset by peer")))
                << ends.at(0).description().toStdString();
        }
        // The control keeps no descriptor of a job that has ended.
        printer.reset();
        EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
    }
}

TEST_F(TcpOutput, APrinterThatEndsOnlyItsSendingSideStillGetsTheWholeJobAndAnOrderlyEnd)
{
    // Larger than the system buffers at once, so that most of it goes out
    // after the printer's end has arrived.
    HalfClosingPrinter printer;
    pointAt(QStringLiteral("127.0.0.1"), printer.portText());
    const QByteArray job = randomBytes(16 << 20, 7);
    setJob(job);
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_FALSE(ends.at(0).isError()) << ends.at(0).toString().toStdString();
    EXPECT_EQ(shown(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.end() != HalfClosingPrinter::End::Open; }, kDeadlineMs));
    EXPECT_EQ(printer.end(), HalfClosingPrinter::End::Orderly);
    EXPECT_TRUE(sameBytes(job, printer.bytes()));
}

TEST_F(TcpOutput, AResetAfterThePrinterAcknowledgedIsAFailureThatSaysWhatIsKnown)
{
    const QByteArray job = randomBytes(100000, 11);
    const struct {
        const char *what;
        ShapedPrinter::Shape shape;
        bool readAll;
    } cases[] = {
        // Its end came first and tells nothing; the reset comes during the
        // wait before the close.
        {"ends its side, reads half and resets", {.halfClose = true, .resetAfter = 50000, .resetDelayMs = 200}, false},
        {"reads every byte and resets", {.resetAtEnd = true}, true},
        // Reset before the client's first look at the acknowledgements.
        {"reads 2000 bytes and resets", {.resetAfter = 2000}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        makeControl(steadyClock());
        ShapedPrinter printer(c.shape);
        pointAt(QStringLiteral("127.0.0.1"), printer.portText());
        setJob(job);
        ASSERT_FALSE(control->OrvoComm_Print().isError());
        ASSERT_TRUE(waitForEnds(1));
        const OrvoError &error = ends.at(0);
        EXPECT_EQ(error.number(), 10054) << error.toString().toStdString();
        EXPECT_EQ(shown(), kOneMessage);
        ASSERT_TRUE(printer.waitForEnd());
        EXPECT_EQ(printer.end(), ShapedPrinter::End::Reset);
        EXPECT_EQ(printer.bytes().size() == job.size(), c.readAll);
        EXPECT_TRUE(sameBytes(job.left(printer.bytes().size()), printer.bytes()));
        // What the printer acknowledged when it reset, not at an earlier
        // look (a reset can leave before the acknowledgement of the last
        // bytes it read, never before that of the first), and that bytes
        // went out: the words say it may have printed.
        ASSERT_TRUE(error.figures().has_value()) << error.toString().toStdString();
        EXPECT_EQ(error.figures()->total, job.size());
        EXPECT_GT(error.figures()->acknowledged, 0) << error.toString().toStdString();
        EXPECT_TRUE(error.figures()->transmitted) << error.toString().toStdString();
        EXPECT_TRUE(error.figures()->mayHavePrinted());
        EXPECT_TRUE(error.description().contains(QStringLiteral("may have printed part or all of the job")))
            << error.description().toStdString();
        if (c.readAll) {
            // The printer acknowledged everything: the words say so, so that
            // nobody sends it twice unseen.
            EXPECT_TRUE(error.description().contains(QStringLiteral("after acknowledging every byte; 100000 of 100000 bytes sent, 100000 acknowledged")))
                << error.description().toStdString();
        }
    }
}

TEST_F(TcpOutput, APrinterThatAnswersTheEndOfTheJobEndsItWithoutWaitingTheSecond)
{
    // A clock that never moves: only the printer's answer can end the job.
    const struct {
        const char *what;
        ListeningPrinter::Behaviour behaviour;
        QByteArray job;
    } cases[] = {
        {"a small job", ListeningPrinter::Behaviour::ReadAll, everyByte()},
        {"an empty job", ListeningPrinter::Behaviour::ReadAll, QByteArray()},
        {"a job larger than the buffers", ListeningPrinter::Behaviour::ReadAll, randomBytes(16 << 20, 12)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        makeControl(std::make_shared<StoppedClock>());
        ListeningPrinter printer(c.behaviour);
        pointAt(QStringLiteral("127.0.0.1"), printer.portText());
        setJob(c.job);
        ASSERT_FALSE(control->OrvoComm_Print().isError());
        ASSERT_TRUE(waitForEnds(1));
        EXPECT_FALSE(ends.at(0).isError()) << ends.at(0).toString().toStdString();
        ASSERT_TRUE(printer.waitForEnd(0));
        EXPECT_TRUE(sameLargeBytes(c.job, printer.connection(0).bytes));
    }
}

TEST_F(TcpOutput, AHostsShortStallDeadlineCountsWhatTheSlowPrinterAcknowledges)
{
    const struct {
        const char *what;
        ShapedPrinter::Shape shape;
        qint64 size;
        int stallMs;
    } rows[] = {
        // Much more than the deadline to read, less than the buffers take
        // at once: everything is handed over at the start, and the rest is
        // the printer acknowledging, slowly and steadily.
        {"2 MB at about 640 KB/s, 1 s deadline", {.slice = 32 << 10, .sliceMs = 50}, 2 << 20, 1000},
        // Acknowledged into the printer's buffers at once, read at 100 B/s:
        // after the last acknowledgement nothing is left for a stall to
        // measure, and the close wait decides.
        {"a 394-byte receipt at 100 B/s, 0.5 s deadline", {.slice = 10, .sliceMs = 100}, 394, 500},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        progress.clear();
        makeControl(steadyClock());
        ShapedPrinter printer(row.shape);
        pointAt(QStringLiteral("127.0.0.1"), printer.portText());
        const QByteArray job = randomBytes(row.size, 21);
        setJob(job);
        ASSERT_FALSE(control->OrvoComm_Print().isError());
        const OrvoError error = control->waitForDeliveryEnd(row.stallMs);
        EXPECT_FALSE(error.isError()) << error.toString().toStdString();
        ASSERT_TRUE(printer.waitForEnd());
        EXPECT_TRUE(sameLargeBytes(job, printer.bytes()));
        // Progress is told as it is acknowledged, also after the system had
        // taken the whole job.
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last(), std::make_pair(row.size, row.size));
        if (row.size > (1 << 20)) {
            EXPECT_GT(progress.size(), 10) << "progress was told only " << progress.size() << " times";
        }
    }
}

TEST_F(TcpOutput, ASlowButSteadyPrinterIsNotCutOffByTheStallDeadline)
{
    // About 1.3 MB/s, far below what the buffers take at once: the system
    // takes more of the job only now and then, while the printer's
    // acknowledgements come all the time.
    stallTimeoutMs = 1000;
    makeControl(steadyClock());
    ShapedPrinter printer({.slice = 64 << 10, .sliceMs = 50});
    pointAt(QStringLiteral("127.0.0.1"), printer.portText());
    const QByteArray job = randomBytes(8 << 20, 13);
    setJob(job);
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(1, 60000));
    EXPECT_FALSE(ends.at(0).isError()) << ends.at(0).toString().toStdString();
    ASSERT_TRUE(printer.waitForEnd());
    EXPECT_EQ(printer.end(), ShapedPrinter::End::Orderly);
    EXPECT_TRUE(sameLargeBytes(job, printer.bytes()));
}

TEST_F(TcpOutput, DeadlinesNeverEndEarly)
{
    // The deadline starts inside the print, after the clock below: any end
    // before it is early.
    const struct {
        const char *what;
        int connectMs;
        int waitMs;  // 0: no wait of the control's own
        int error;
    } cases[] = {
        {"the connect deadline", 1000, 0, 10060},
        // The host's deadline, kept by the channel: its error names the cause.
        {"the host's stall deadline", 60000, 700, 10060},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        connectTimeoutMs = c.connectMs;
        makeControl(steadyClock());
        FullListener listener;
        pointAt(QStringLiteral("127.0.0.1"), listener.portText());
        setJob(everyByte());
        QElapsedTimer clock;
        clock.start();
        ASSERT_FALSE(control->OrvoComm_Print().isError());
        if (c.waitMs > 0) {
            EXPECT_EQ(control->waitForDeliveryEnd(c.waitMs).number(), c.error);
        }
        ASSERT_TRUE(waitForEnds(1));
        const qint64 took = clock.elapsed();
        EXPECT_EQ(ends.at(0).number(), c.error) << ends.at(0).toString().toStdString();
        EXPECT_GE(took, c.waitMs > 0 ? c.waitMs : c.connectMs);
    }
}

TEST_F(TcpOutput, APrinterThatNeverReadsFailsWithinTheStallDeadline)
{
    stallTimeoutMs = 300;
    makeControl(steadyClock());
    ListeningPrinter printer(ListeningPrinter::Behaviour::NeverRead);
    pointAt(QStringLiteral("127.0.0.1"), printer.portText());
    setJob(randomBytes(32 << 20, 3));
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(1));
    const OrvoError &error = ends.at(0);
    EXPECT_EQ(error.number(), 10060) << error.toString().toStdString();
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("Connection timed out")));
    EXPECT_TRUE(error.description().contains(QStringLiteral("took no bytes for 300 ms")))
        << error.description().toStdString();
    EXPECT_EQ(shown(), kOneMessage);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_LT(progress.last().first, progress.last().second);
}

TEST_F(TcpOutput, AJobTheSystemTookButThePrinterNeverAcknowledgedIsNotDelivered)
{
    // Small enough for the system to take all of it at once; the printer
    // never reads, so most of it is never acknowledged.
    stallTimeoutMs = 300;
    makeControl(steadyClock());
    ListeningPrinter printer(ListeningPrinter::Behaviour::NeverRead);
    pointAt(QStringLiteral("127.0.0.1"), printer.portText());
    setJob(randomBytes(256 << 10, 4));
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(1));
    const OrvoError &error = ends.at(0);
    EXPECT_EQ(error.number(), 10060) << error.toString().toStdString();
    EXPECT_TRUE(error.description().contains(QStringLiteral("took no bytes for 300 ms")))
        << error.description().toStdString();
    EXPECT_TRUE(error.description().contains(QStringLiteral("262144 of 262144 bytes sent, ")))
        << error.description().toStdString();
    EXPECT_TRUE(error.description().contains(QStringLiteral(" acknowledged"))) << error.description().toStdString();
    EXPECT_EQ(shown(), kOneMessage);
}

TEST_F(TcpOutput, AConnectionThatNeverComesUpFailsWithinTheConnectDeadline)
{
    connectTimeoutMs = 300;
    makeControl(steadyClock());
    FullListener listener;
    pointAt(QStringLiteral("127.0.0.1"), listener.portText());
    setJob(everyByte());
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(ends.at(0).number(), 10060) << ends.at(0).toString().toStdString();
    EXPECT_TRUE(ends.at(0).description().contains(QStringLiteral("no connection to 127.0.0.1 port %1 within 300 ms")
                                                      .arg(listener.portText())))
        << ends.at(0).description().toStdString();
    EXPECT_EQ(shown(), kOneMessage);
}

TEST_F(TcpOutput, ATenMegabyteJobArrivesWholeWithItsProgress)
{
    ListeningPrinter printer;
    pointAt(QStringLiteral("127.0.0.1"), printer.portText());
    const QByteArray job = randomBytes(10 << 20, 10);
    setJob(job);
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_FALSE(ends.at(0).isError()) << ends.at(0).toString().toStdString();
    ASSERT_TRUE(printer.waitForEnd(0));
    EXPECT_TRUE(sameLargeBytes(job, printer.connection(0).bytes));

    ASSERT_GE(progress.size(), 2);
    EXPECT_EQ(progress.first(), std::make_pair(qint64(0), job.size()));
    EXPECT_EQ(progress.last(), std::make_pair(job.size(), job.size()));
    for (qsizetype i = 1; i < progress.size(); ++i)
        EXPECT_LT(progress.at(i - 1).first, progress.at(i).first) << "at report " << i;
}

TEST_F(TcpOutput, APortAboveThe16BitRangeGoesThroughThePanelText)
{
    // 40000, or the next free port above it.
    std::unique_ptr<ListeningPrinter> printer;
    for (quint16 port = 40000; port < 40100 && !printer; ++port) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port)) {
            probe.close();
            printer = std::make_unique<ListeningPrinter>(ListeningPrinter::Behaviour::ReadAll, 0, port);
        }
    }
    ASSERT_TRUE(printer);
    pointAt(QStringLiteral("127.0.0.1"), printer->portText());
    // The 16-bit property cannot hold it; the channel reads the text.
    EXPECT_EQ(control->TCPPort().error().number(), OrvoError::Overflow);
    setJob(everyByte());
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_FALSE(ends.at(0).isError()) << ends.at(0).toString().toStdString();
    ASSERT_TRUE(printer->waitForEnd(0));
    EXPECT_TRUE(sameBytes(everyByte(), printer->connection(0).bytes));
}

TEST_F(TcpOutput, SettingsThatNameNoPrinterFailThePrintAtOnce)
{
    ListeningPrinter printer;
    const struct {
        const char *host;
        QString port;
        int error;
    } cases[] = {
        {"127.0.0.1", QStringLiteral("abc"), OrvoError::TypeMismatch},
        {"127.0.0.1", QString(), OrvoError::TypeMismatch},
        {"127.0.0.1", QStringLiteral("99999999999"), OrvoError::Overflow},
        {"127.0.0.1", QStringLiteral("70000"), OrvoError::InvalidPropertyValue},
        {"127.0.0.1", QStringLiteral("0"), OrvoError::InvalidPropertyValue},
        {"127.0.0.1", QStringLiteral("-9100"), OrvoError::InvalidPropertyValue},
        {"", printer.portText(), 11001},
        // The control's default address names no printer; on this system it
        // would reach this machine itself.
        {"0.0.0.0", printer.portText(), 10049},
        {"::", printer.portText(), 10049},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.host) + " port '" + c.port.toStdString() + "'");
        makeControl(steadyClock());
        pointAt(QString::fromLatin1(c.host), c.port);
        setJob(everyByte());
        const OrvoError error = control->OrvoComm_Print();
        EXPECT_EQ(error.number(), c.error) << error.toString().toStdString();
        // The delivery has ended, with the same error, and no message shows:
        // the caller has the error.
        ASSERT_EQ(ends.size(), 1);
        EXPECT_EQ(ends.at(0), error);
        EXPECT_FALSE(control->isDelivering());
        EXPECT_EQ(shown(), "");
    }
    EXPECT_EQ(printer.connectionCount(), 0);
}

TEST_F(TcpOutput, ClosesOneSecondAfterSendCompleteByTheClockAcrossMidnight)
{
    // A clock ten times as fast as the real one: its second is a tenth of
    // the real one, so the wait must follow the clock it was given.
    auto clock = std::make_shared<SetClock>(10);
    makeControl(clock);
    // A printer that does not answer the end of the job: the control waits
    // its second for a reset before it closes.
    ListeningPrinter printer(ListeningPrinter::Behaviour::ReadAllNeverAnswer);
    pointAt(QStringLiteral("127.0.0.1"), printer.portText());
    setJob(everyByte());
    // Every byte handed over at 23:59:59.500.
    QObject::connect(control.get(), &OrvoComm::deliveryProgress, control.get(), [&](qint64 done, qint64 total) {
        if (done == total && total > 0)
            clock->set(msOfDay(23, 59, 59, 500));
    });
    qint64 closedAt = -1;
    QObject::connect(control.get(), &OrvoComm::deliveryEnded, control.get(),
                     [&] { closedAt = clock->elapsedMs(); });

    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_FALSE(ends.at(0).isError()) << ends.at(0).toString().toStdString();
    // Closed one second later by that clock, just after midnight (a real
    // second would have been ten by it; the bound leaves room for a busy
    // machine).
    EXPECT_GE(closedAt, msOfDay(24, 0, 0, 500));
    EXPECT_LT(closedAt, msOfDay(24, 0, 7, 500));
    ASSERT_TRUE(printer.waitForEnd(0));
    EXPECT_TRUE(sameBytes(everyByte(), printer.connection(0).bytes));
}

TEST_F(TcpOutput, TheCloseWaitLeavesTheThreadToOtherEvents)
{
    ListeningPrinter printer(ListeningPrinter::Behaviour::ReadAllNeverAnswer);
    pointAt(QStringLiteral("127.0.0.1"), printer.portText());
    setJob(everyByte());
    QElapsedTimer waited;
    qint64 cpuAtSendComplete = -1;
    QObject::connect(control.get(), &OrvoComm::deliveryProgress, control.get(), [&](qint64 done, qint64 total) {
        if (done == total) {
            waited.start();
            cpuAtSendComplete = cpuTimeMs();
        }
    });
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);

    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(1));
    const qint64 cpu = cpuTimeMs() - cpuAtSendComplete;
    ASSERT_TRUE(waited.isValid());
    // The channel's own clock reads the second; this one may round a
    // millisecond the other way.
    EXPECT_GE(waited.elapsed(), 998);
    // Other events ran during the wait, and the wait itself took next to no
    // processor time: it is a timer, not a loop.
    EXPECT_GE(ticks, 10);
    EXPECT_LT(cpu, 100);
    ASSERT_TRUE(printer.waitForEnd(0));
    EXPECT_FALSE(ends.at(0).isError());
}

TEST_F(TcpOutput, TwoPrintsInARowGoOutInOrderWithoutMixing)
{
    ListeningPrinter printer;
    pointAt(QStringLiteral("127.0.0.1"), printer.portText());
    const QByteArray first = randomBytes(1 << 20, 1);
    const QByteArray second = everyByte();
    setJob(first);
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    setJob(second);
    // The second print waits for the first job to end, then starts its own.
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    EXPECT_EQ(ends.size(), 1);
    EXPECT_TRUE(control->isDelivering());
    ASSERT_TRUE(waitForEnds(2));
    EXPECT_FALSE(ends.at(0).isError()) << ends.at(0).toString().toStdString();
    EXPECT_FALSE(ends.at(1).isError()) << ends.at(1).toString().toStdString();

    ASSERT_TRUE(printer.waitForEnd(1));
    ASSERT_EQ(printer.connectionCount(), 2);
    EXPECT_TRUE(sameLargeBytes(first, printer.connection(0).bytes));
    EXPECT_TRUE(sameBytes(second, printer.connection(1).bytes));
}

TEST_F(TcpOutput, AHostThatWaitsInsideItsProgressHandlerDoesNotStallTheJob)
{
    // A host may open a modal box, or print again, from its progress
    // handler: an event loop of its own runs there while the job goes on.
    stallTimeoutMs = 3000;
    makeControl(steadyClock());
    ListeningPrinter printer;
    pointAt(QStringLiteral("127.0.0.1"), printer.portText());
    const QByteArray job = randomBytes(8 << 20, 4);
    setJob(job);
    bool waited = false;
    QObject::connect(control.get(), &OrvoComm::deliveryProgress, control.get(), [&](qint64 done, qint64) {
        if (done == 0 || waited)
            return;
        waited = true;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ends.isEmpty(); }, kDeadlineMs));
    });
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_TRUE(waited);
    EXPECT_FALSE(ends.at(0).isError()) << ends.at(0).toString().toStdString();
    ASSERT_TRUE(printer.waitForEnd(0));
    EXPECT_TRUE(sameLargeBytes(job, printer.connection(0).bytes));
}

TEST_F(TcpOutput, CancelStopsTheJobQuietlyWithUserInterrupt)
{
    ListeningPrinter printer(ListeningPrinter::Behaviour::NeverRead);
    pointAt(QStringLiteral("127.0.0.1"), printer.portText());
    setJob(randomBytes(32 << 20, 5));
    // As a user's click would: from the event loop, once some bytes are out.
    const auto click = QObject::connect(control.get(), &OrvoComm::deliveryProgress, control.get(), [&](qint64 done, qint64) {
        if (done > 0)
            QTimer::singleShot(0, control.get(), [&] { control->cancelDelivery(); });
    });
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(ends.at(0).number(), OrvoError::UserInterrupt) << ends.at(0).toString().toStdString();
    EXPECT_TRUE(ends.at(0).description().startsWith(OrvoError::cancelled().description()))
        << ends.at(0).toString().toStdString();
    EXPECT_EQ(shown(), "");
    EXPECT_FALSE(control->isDelivering());
    EXPECT_LT(progress.last().first, progress.last().second);
    QObject::disconnect(click);

    // The control is ready for the next job.
    ListeningPrinter reading;
    pointAt(QStringLiteral("127.0.0.1"), reading.portText());
    setJob(everyByte());
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(2));
    EXPECT_FALSE(ends.at(1).isError()) << ends.at(1).toString().toStdString();
}

TEST_F(TcpOutput, AChannelDestroyedMidJobSaysNothing)
{
    ListeningPrinter printer(ListeningPrinter::Behaviour::NeverRead);
    pointAt(QStringLiteral("127.0.0.1"), printer.portText());
    setJob(randomBytes(32 << 20, 9));
    auto channel = std::make_unique<TcpChannel>();
    int endedCount = 0;
    qint64 handedOver = 0;
    QObject::connect(channel.get(), &OutputChannel::ended, [&] { ++endedCount; });
    QObject::connect(channel.get(), &OutputChannel::progress, [&](qint64 done, qint64) { handedOver = done; });
    channel->start(control->deliveryOrder());
    ASSERT_EQ(endedCount, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOver > 0; }, kDeadlineMs));
    channel.reset();
    EXPECT_EQ(endedCount, 0);
    EXPECT_EQ(shown(), "");
}

// --- A scripted connection, for what a real peer cannot show --------------------------

namespace {

// Takes every request and answers Connect from the event loop; SendData is
// refused with `sendRefusal` when that is an error.
class ScriptedConnection : public TcpConnection
{
public:
    QStringList calls;
    OrvoError sendRefusal;

    OrvoError setRemoteHost(const QString &host) override
    {
        calls << QStringLiteral("RemoteHost=") + host;
        return {};
    }
    OrvoError setRemotePort(qint32 port) override
    {
        calls << QStringLiteral("RemotePort=%1").arg(port);
        return {};
    }
    OrvoError Connect() override
    {
        calls << QStringLiteral("Connect");
        QMetaObject::invokeMethod(this, [this] { emit Connected(); }, Qt::QueuedConnection);
        return {};
    }
    OrvoError SendData(const QByteArray &data) override
    {
        calls << QStringLiteral("SendData %1 bytes").arg(data.size());
        return sendRefusal;
    }
    bool EndSending() override
    {
        calls << QStringLiteral("EndSending");
        return false;
    }
    void Close() override { calls << QStringLiteral("Close"); }
    qint64 bytesSent() const override { return 0; }
    qint64 bytesAcknowledged() const override { return 0; }
    bool anyTransmitted() const override { return false; }
    void setConnectTimeout(int) override {}
    void setStallTimeout(int) override {}
};

} // namespace

TEST_F(TcpOutput, AConnectionThatRefusesTheJobOnceUpIsClosedAndTheDeliveryFailsWithItsError)
{
    ScriptedConnection *connection = nullptr;
    auto sink = std::make_shared<FunctionMessageSink>([this](const QString &text) { messages << text; });
    control = std::make_unique<OrvoComm>(OrvoCommServices{
        std::make_shared<FixedPrinterSource>(),
        [&connection](qint32) -> std::unique_ptr<OutputChannel> {
            auto scripted = std::make_unique<ScriptedConnection>();
            scripted->sendRefusal = OrvoError(OrvoError::OutOfMemory, QStringLiteral("Out of memory: the job does not fit"));
            connection = scripted.get();
            return std::make_unique<TcpChannel>(steadyClock(), std::move(scripted));
        },
        sink});
    QObject::connect(control.get(), &OrvoComm::deliveryEnded, control.get(),
                     [this](const OrvoError &error) { ends << error; });
    pointAt(QStringLiteral("printer.example"), QStringLiteral("9100"));
    setJob("JOB");
    ASSERT_FALSE(control->OrvoComm_Print().isError());
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_EQ(ends.at(0).number(), OrvoError::OutOfMemory) << ends.at(0).toString().toStdString();
    EXPECT_EQ(shown(), kOneMessage);
    ASSERT_NE(connection, nullptr);
    // The connection a failure leaves behind is dropped before the next job too.
    EXPECT_EQ(connection->calls, (QStringList{QStringLiteral("Close"), QStringLiteral("RemoteHost=printer.example"), QStringLiteral("RemotePort=9100"),
                                              QStringLiteral("Connect"), QStringLiteral("SendData 3 bytes"), QStringLiteral("Close")}));
}
