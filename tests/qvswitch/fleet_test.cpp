// Setting profiles and one job to many printers: the scheduling of the
// deliveries in process against channels that end when the test says, and
// the qvswitch program end to end against loopback printers and files.
#include "qvswitchtestsupport.h"

#include "fleetdelivery.h"
#include "messagesink.h"
#include "orvocomm.h"
#include "outputchannel.h"
#include "ptypair.h"
#include "resulttable.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the event loop until `done` holds or `ms` have passed; says whether it held.
bool waitUntil(const std::function<bool()> &done, int ms = 10000)
{
    // The condition is tested before the deadline, so one that already holds returns true at once
    // without turning the event loop, and one that comes true during the last turn still counts
    // even if the time has just run out.
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Each turn runs a nested loop for about 10 ms, which lets sockets, timers and child
        // processes of this thread be served between two looks at the condition. The loop is also
        // the timer's context object, so the timer cannot fire into a loop that is gone.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// --- Scheduling, in process --------------------------------------------------------------

// A channel whose delivery runs until the test ends it: what no real peer
// can show on demand (which deliveries are under way at one moment).
class HeldChannel;

// The record that the channels write and the tests read, keyed by the target's index in the fleet.
// Channels hold a reference to it, so it has to outlive every fleet whose channels use it.
struct HeldDeliveries {
    // An entry exists from start() to end(). The QPointer turns null if the channel is deleted in
    // between, but the entry itself stays until end() erases it.
    std::map<qsizetype, QPointer<HeldChannel>> running;
    QList<qsizetype> startOrder;
    std::map<qsizetype, QByteArray> jobs;
    std::set<qsizetype> cancelled;
    qsizetype mostAtOnce = 0;
};

// Stands in for a real device: start() notes the delivery and returns, and nothing more happens
// until the test calls handOverAll() or end(), or the fleet calls cancel(). All signals are
// emitted directly from these calls, so the tests can check the fleet's reaction on the very next
// line.
class HeldChannel : public OutputChannel
{
public:
    HeldChannel(HeldDeliveries &record, qsizetype index) : m_record(record), m_index(index) {}

    void start(const DeliveryOrder &order) override
    {
        // The record is complete before progress is emitted, because a listener may react within
        // that signal. The count for mostAtOnce is taken after this channel has been added, so it
        // includes the delivery that is just starting.
        m_delivering = true;
        m_record.running[m_index] = this;
        m_record.startOrder << m_index;
        m_record.jobs[m_index] = order.job.take();
        m_record.mostAtOnce = std::max(m_record.mostAtOnce, qsizetype(m_record.running.size()));
        emit progress(0, m_record.jobs[m_index].size());
    }
    void cancel() override
    {
        // A cancel that arrives before the start or after the end changes nothing, so no second
        // ended signal goes out and the index is not noted as cancelled.
        if (!m_delivering)
            return;
        m_record.cancelled.insert(m_index);
        // A cancelled delivery ends by the same route as any other, with the cancelled error in
        // place of the test's own. The outcome the fleet then reports may carry another error, as
        // the deadline test below shows.
        end(OrvoError::cancelled());
    }
    bool isDelivering() const override { return m_delivering; }

    // Every byte handed over; only the close is left.
    void handOverAll(qint64 total) { emit progress(total, total); }

    void end(const OrvoError &error)
    {
        // The delivery is struck off before the signal goes out, since the fleet may start the
        // next one from inside it. With three under way and the order reversed, the successor
        // would be counted as a fourth and mostAtOnce would read 4. Nothing of the channel is used
        // after the signal, so a listener may dispose of it.
        m_delivering = false;
        m_record.running.erase(m_index);
        emit ended(error, {});
    }

private:
    HeldDeliveries &m_record;
    qsizetype m_index;
    bool m_delivering = false;
};

// Builds fleets whose controls deliver through held channels. The record is a member of the
// fixture while the fleets are locals of the tests, so the reference in each channel and the
// pointer captured by the factories stay valid as long as a fleet lives.
class Scheduling : public ::testing::Test
{
protected:
    // Targets named t0, t1, ... on the devices given.
    std::unique_ptr<FleetDelivery> fleetOn(const QStringList &devices, FleetDelivery::Options options,
                                           QSet<qsizetype> unmakeable = {})
    {
        // Target names follow the position in the list, so a failure message about t2 means index
        // 2 in the outcomes, in the record and in the device list alike. Equal device strings mark
        // targets that must not run together.
        QList<FleetDelivery::Target> targets;
        for (qsizetype i = 0; i < devices.size(); ++i)
            targets << FleetDelivery::Target{QStringLiteral("t%1").arg(i), devices[i]};
        auto makeControl = [this, unmakeable](qsizetype index, OrvoError &error) -> std::unique_ptr<OrvoComm> {
            // An index in this set gets no control but a null pointer with the error filled in,
            // the way a target fails before a channel exists for it. Such a target leaves no trace
            // in the record.
            if (unmakeable.contains(index)) {
                error = {OrvoError::InvalidFileFormat, QStringLiteral("Invalid file format: no saved window")};
                return nullptr;
            }
            // The factory disregards the number it is called with and ties the channel to the
            // target's index, which is how the record can tell apart the channels of different
            // controls.
            auto channels = [this, index](qint32) -> std::unique_ptr<OutputChannel> {
                return std::make_unique<HeldChannel>(record, index);
            };
            return std::make_unique<OrvoComm>(OrvoCommServices{nullptr, channels, nullptr});
        };
        return std::make_unique<FleetDelivery>(targets, job, makeControl, options);
    }

    void end(qsizetype index, const OrvoError &error = {})
    {
        // A fatal assertion leaves this helper but not the test that called it. It is here so that
        // ending a delivery that is not under way gives a readable failure, where the at() below
        // would throw.
        ASSERT_TRUE(record.running.count(index)) << "t" << index << " is not under way";
        record.running.at(index)->end(error);
    }

    // Returns a copy of the indices, so a comparison is not disturbed by deliveries that start or
    // end afterwards.
    std::set<qsizetype> running() const
    {
        std::set<qsizetype> indices;
        for (const auto &[index, channel] : record.running)
            indices.insert(index);
        return indices;
    }

    HeldDeliveries record;
    const QByteArray job = hexBytes("1B 1D 23 2B 32 30 34 30 30 0A 00 1B 1D 23 57 30 30 30 30 30 0A 00");
};

// At most three deliveries run together, and the deadline of 60000 ms is far beyond the test's
// length, so it plays no part. No event loop is turned: each successor must have started by the
// time end() returns.
TEST_F(Scheduling, RunsAtMostJobsAtOnceAndTargetsOnOneDeviceOneAfterTheOther)
{
    // t0, t1 and t5 share device A.
    auto fleet = fleetOn({"A", "A", "B", "C", "D", "A"}, {3, 60000});
    bool finished = false;
    QObject::connect(fleet.get(), &FleetDelivery::finished, [&finished] { finished = true; });
    fleet->start();

    // When t2 ends, device A is busy with t1, so t5 has to wait and t4 on device D takes the
    // place. Once t1 ends, A is free for t5. That gives the start order 0, 2, 3, 1, 4, 5 that is
    // checked below.
    const struct {
        qsizetype ends;                 // -1: none, just the start
        std::set<qsizetype> runningAfter;
    } steps[] = {
        {-1, {0, 2, 3}}, // t1 waits for device A; t2 and t3 go ahead of it
        {0, {1, 2, 3}},  // A is free: t1 before t4
        {2, {1, 3, 4}},
        {1, {3, 4, 5}},
        {3, {4, 5}},
        {4, {5}},
        {5, {}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.ends);
        if (step.ends >= 0)
            end(step.ends);
        // The whole set is compared, so the check catches a delivery that started too early as
        // well as one that was left waiting.
        EXPECT_EQ(running(), step.runningAfter);
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(record.startOrder, (QList<qsizetype>{0, 2, 3, 1, 4, 5}));
    EXPECT_EQ(record.mostAtOnce, 3);
    for (qsizetype i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sameBytes(job, record.jobs[i]));
        EXPECT_EQ(fleet->outcomes()[i].state, FleetDelivery::State::Delivered);
        // The channels reported 0 bytes and then ended without error, yet the full size is
        // expected: a successful end counts as the whole job, whatever the last progress said.
        EXPECT_EQ(fleet->outcomes()[i].bytes, job.size());
    }
}

// The limit of one applies to deliveries that still hand over bytes, while a device stays taken
// until its delivery has ended. The two rules are pulled apart here: three deliveries are open at
// one point with a limit of one.
TEST_F(Scheduling, ADeliveryThatOnlyWaitsToCloseLeavesItsPlaceToTheNext)
{
    // t0 and t2 share device A.
    auto fleet = fleetOn({"A", "B", "A", "C"}, {1, 60000});
    fleet->start();
    EXPECT_EQ(running(), (std::set<qsizetype>{0}));
    // t0 has handed over its job and waits to close: t1 goes.
    record.running.at(0)->handOverAll(job.size());
    EXPECT_EQ(running(), (std::set<qsizetype>{0, 1}));
    // Still one that hands over bytes at a time, and t2 waits for device A.
    record.running.at(1)->handOverAll(job.size());
    EXPECT_EQ(running(), (std::set<qsizetype>{0, 1, 3}));
    // Device A is free again, but t3 still hands over its bytes.
    end(0);
    EXPECT_EQ(running(), (std::set<qsizetype>{1, 3}));
    // t3 was the one still handing over bytes, and its end lets t2 start on device A, which has
    // been free since t0 ended. t1 is still open, as its close has not come yet, and that does not
    // stand in the way.
    end(3);
    EXPECT_EQ(running(), (std::set<qsizetype>{1, 2}));
    end(1);
    end(2);
    ASSERT_TRUE(fleet->isFinished());
    for (const FleetDelivery::Outcome &outcome : fleet->outcomes())
        EXPECT_EQ(outcome.state, FleetDelivery::State::Delivered);
}

// Covers both ways to fail: t1 gets no control at all, and t0 loses its connection during the
// delivery. The limit of eight is above the number of targets, so the missing t1 cannot be
// explained by a lack of places.
TEST_F(Scheduling, AFailingTargetGetsItsOwnOutcomeAndTheOthersGoOn)
{
    auto fleet = fleetOn({"A", "B", "C"}, {8, 60000}, {1});
    fleet->start();
    // t1 has no control; t0 and t2 are under way.
    EXPECT_EQ(running(), (std::set<qsizetype>{0, 2}));
    end(0, {10054, QStringLiteral("Connection reset by peer")});
    end(2);
    ASSERT_TRUE(fleet->isFinished());
    const QList<FleetDelivery::Outcome> &outcomes = fleet->outcomes();
    EXPECT_EQ(outcomes[0].state, FleetDelivery::State::Failed);
    EXPECT_EQ(outcomes[0].error.number(), 10054);
    // The channel reported 0 bytes gone before the error, and a failed delivery shows that figure,
    // not the size of the job.
    EXPECT_EQ(outcomes[0].bytes, 0);
    EXPECT_EQ(outcomes[1].state, FleetDelivery::State::Failed);
    EXPECT_EQ(outcomes[1].error.number(), OrvoError::InvalidFileFormat);
    EXPECT_EQ(outcomes[2].state, FleetDelivery::State::Delivered);
}

// The second option is the time without progress, here 200 ms. Two of the three may run at once,
// so t2 can start only because t1 ended, while t0 keeps its place until its deadline.
TEST_F(Scheduling, ATargetThatMakesNoProgressIsCancelledAtItsDeadlineWithoutHoldingTheOthers)
{
    auto fleet = fleetOn({"A", "B", "C"}, {2, 200});
    fleet->start();
    EXPECT_EQ(running(), (std::set<qsizetype>{0, 1}));
    end(1);
    // t0 never ends; t2 runs meanwhile and ends too.
    ASSERT_TRUE(waitUntil([&] { return record.running.count(2) == 1; }, 2000));
    // Ended straight away, since t2 has the same 200 ms as t0 and would be cancelled too if the
    // test left it open while waiting for the fleet to finish.
    end(2);
    ASSERT_TRUE(waitUntil([&] { return fleet->isFinished(); }, 5000));
    EXPECT_EQ(record.cancelled, (std::set<qsizetype>{0}));
    // The held channel ended with the cancelled error, but the outcome names the timeout. The
    // fleet has to remember why it cancelled and put that reason in place of the channel's.
    EXPECT_EQ(fleet->outcomes()[0].error.number(), OrvoError::DeviceTimeout);
    EXPECT_EQ(fleet->outcomes()[1].state, FleetDelivery::State::Delivered);
    EXPECT_EQ(fleet->outcomes()[2].state, FleetDelivery::State::Delivered);
}

// Both rounds begin alike: two of four run, starting is stopped, and t1 ends. They part in how t0
// ends, once by itself and once through cancelRunning().
TEST_F(Scheduling, StoppingStartsNothingMoreAndCancellingEndsWhatRuns)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "stop");
        // The record is emptied while no fleet exists, the one of the previous round having gone
        // at the end of its scope. Otherwise the start order and the cancelled set of the first
        // round would leak into the second.
        record = {};
        auto fleet = fleetOn({"A", "B", "C", "D"}, {2, 60000});
        fleet->start();
        EXPECT_EQ(running(), (std::set<qsizetype>{0, 1}));
        fleet->stopStarting();
        end(1);
        // Nothing new starts in t1's place.
        EXPECT_EQ(running(), (std::set<qsizetype>{0}));
        EXPECT_FALSE(fleet->isFinished());
        if (cancel)
            fleet->cancelRunning();
        else
            end(0);
        // No waiting is needed in either round, because a held channel ends within cancel() or
        // end() itself and the fleet is expected to finish within the same call.
        ASSERT_TRUE(fleet->isFinished());

        const QList<FleetDelivery::Outcome> &outcomes = fleet->outcomes();
        EXPECT_EQ(outcomes[0].state, cancel ? FleetDelivery::State::Failed : FleetDelivery::State::Delivered);
        EXPECT_EQ(outcomes[0].error.number(), cancel ? OrvoError::UserInterrupt : OrvoError::None);
        EXPECT_EQ(outcomes[1].state, FleetDelivery::State::Delivered);
        // Targets that never got their turn have a state of their own, apart from failed ones, but
        // share the error number of an interrupted delivery.
        for (const qsizetype i : {2, 3}) {
            EXPECT_EQ(outcomes[i].state, FleetDelivery::State::NotStarted);
            EXPECT_EQ(outcomes[i].error.number(), OrvoError::UserInterrupt);
        }
        EXPECT_EQ(record.startOrder, (QList<qsizetype>{0, 1}));
    }
}

// The first target name holds quotes, a backslash and a tab, which JSON must escape. Parsing each
// line again and comparing with the original name shows that nothing was lost or doubled on the
// way.
TEST(ResultTable, JsonLinesCarryEveryFieldAndAnyTargetTextIntact)
{
    const QList<FleetDelivery::Target> targets = {
        {QStringLiteral("file:/tmp/a \"quoted\" \\ back\tslash"), QString()},
        {QStringLiteral("tcp://10.0.0.2"), QString()},
    };
    QList<FleetDelivery::Outcome> outcomes(2);
    // The last two values are the bytes and the duration in milliseconds. The JSON gives seconds,
    // so 1013 must come out as 1.013.
    outcomes[0] = {FleetDelivery::State::Delivered, {}, 22, 1013};
    outcomes[1] = {FleetDelivery::State::NotStarted, OrvoError::cancelled(), 0, 0};

    const QStringList lines = ResultTable::jsonLines(targets, outcomes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const struct {
        const char *result;
        int error;
        qint64 bytes;
        double seconds;
    } expected[] = {{"delivered", 0, 22, 1.013}, {"not started", 18, 0, 0.0}};
    for (qsizetype i = 0; i < 2; ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        QJsonParseError parseError;
        const QJsonObject row = QJsonDocument::fromJson(lines[i].toUtf8(), &parseError).object();
        ASSERT_EQ(parseError.error, QJsonParseError::NoError);
        // Six fields are read below, so this count fails if a field is added without a check for
        // it here.
        EXPECT_EQ(row.keys().size(), 6);
        EXPECT_EQ(row.value(QStringLiteral("target")).toString(), targets[i].name);
        EXPECT_EQ(row.value(QStringLiteral("result")).toString(), QLatin1String(expected[i].result));
        EXPECT_EQ(row.value(QStringLiteral("error")).toInt(), expected[i].error);
        EXPECT_EQ(row.value(QStringLiteral("description")).toString(), outcomes[i].error.description());
        EXPECT_EQ(row.value(QStringLiteral("bytes")).toInteger(), expected[i].bytes);
        EXPECT_DOUBLE_EQ(row.value(QStringLiteral("seconds")).toDouble(), expected[i].seconds);
    }
    // The order has to be checked on the raw text, because a parsed QJsonObject keeps its keys
    // sorted and no longer knows which came first.
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("{\"target\":"))) << "the target comes first";
}

// --- The program, end to end -----------------------------------------------------------

struct Outcome {
    // Stays at -1 when the program could not be started, was killed or crashed, so such a run
    // cannot be mistaken for one of the program's own exit codes such as 0, 1, 2 or 130.
    int exitCode = -1;
    QString out;
    QString err;
};

// qvswitch as a child, while this process's event loop serves the
// loopback printers; `whileRunning` is called as the loop turns.
Outcome qvswitchServing(const QStringList &arguments, const std::function<void(QProcess &)> &whileRunning = {},
                    int deadlineMs = 60000)
{
    QProcess process;
    process.start(QStringLiteral(QVSWITCH_BINARY), arguments, QIODevice::ReadOnly);
    Outcome run;
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "cannot start " << QVSWITCH_BINARY;
        return run;
    }
    // The wait turns this process's event loop, without which the loopback printers could not
    // accept or read and the child would stall. The hook runs before the state is looked at, so it
    // gets one more call in the turn that finds the program ended. A test that drains a pipe in
    // the hook collects the last bytes in that call.
    const bool ended = waitUntil(
        [&] {
            if (whileRunning)
                whileRunning(process);
            return process.state() == QProcess::NotRunning;
        },
        deadlineMs);
    if (!ended) {
        ADD_FAILURE() << "qvswitch did not finish in time";
        // The child is reaped before its results are read. What it wrote until then is still
        // returned, which helps to see where it got stuck.
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// For runs that need no hook. The event loop turns here as well, so anything served from it keeps
// working.
Outcome qvswitch(const QStringList &arguments)
{
    return qvswitchServing(arguments);
}

// Printers on loopback ports, served from this process's event loop.
class LoopbackPrinters : public QObject
{
public:
    // Which members are in use depends on how the printer was added: a QTcpServer for those that
    // accept, a plain descriptor for those that never do, and neither for the refusing one, which
    // has just a port.
    struct Printer {
        QTcpServer *server = nullptr;
        int rawListener = -1;
        quint16 port = 0;
        int connections = 0;
        qint64 bytes = 0;
        QCryptographicHash hash{QCryptographicHash::Sha256};
        bool closedBySender = false;
    };

    // The servers are children of this object and go with it. The plain descriptors have no owner,
    // so they are closed here: the listeners first, then the connections that were opened to fill
    // a queue.
    ~LoopbackPrinters() override
    {
        for (Printer &p : m_printers) {
            if (p.rawListener >= 0)
                ::close(p.rawListener);
        }
        for (const int filler : m_fillers)
            ::close(filler);
    }

    // A new printer listening on the loopback interface.
    Printer &listening()
    {
        Printer &p = m_printers.emplace_back();
        p.server = new QTcpServer(this);
        // No port is named, so the system picks a free one and tests running side by side do not
        // collide. The number is read back afterwards for the target's address.
        if (!p.server->listen(QHostAddress::LocalHost))
            ADD_FAILURE() << "cannot listen: " << p.server->errorString().toStdString();
        p.port = p.server->serverPort();
        return p;
    }

    // Takes every byte until the sender closes.
    QString addReading()
    {
        Printer &p = listening();
        // The lambdas outlive this function, so they capture a pointer to the printer by value. It
        // stays good because the deque does not move its elements when more are added at the end.
        Printer *printer = &p;
        connect(p.server, &QTcpServer::newConnection, this, [printer] {
            // One newConnection signal may stand for several waiting connections, so they are
            // taken until none is left.
            while (QTcpSocket *peer = printer->server->nextPendingConnection()) {
                ++printer->connections;
                const auto take = [printer, peer] {
                    const QByteArray chunk = peer->readAll();
                    printer->bytes += chunk.size();
                    printer->hash.addData(chunk);
                };
                connect(peer, &QTcpSocket::readyRead, peer, take);
                connect(peer, &QTcpSocket::disconnected, peer, [printer, take] {
                    // Bytes can still sit in the socket's buffer when the sender closes. They are
                    // counted and hashed before the flag is set, so closedBySender means that the
                    // totals are final for this connection.
                    take();
                    printer->closedBySender = true;
                });
            }
        });
        return uri(p);
    }

    // The system completes the connection, but nothing ever reads from it:
    // once its small receive buffer and the sender's buffers are full, no
    // byte more goes out.
    QString addNeverReading()
    {
        Printer &p = m_printers.emplace_back();
        // Close-on-exec keeps the descriptor out of the qvswitch child, which would otherwise hold
        // the listener open as well.
        p.rawListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The buffer size is set on the listener before it listens, because connections inherit it
        // from there. Nothing in this class accepts them, so there is no later moment to set it.
        const int small = 4096;
        ::setsockopt(p.rawListener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still zero, so bind() lets the system choose. getsockname()
        // then writes the chosen port back into the same structure in network byte order, hence
        // the ntohs() below.
        socklen_t length = sizeof address;
        if (::bind(p.rawListener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(p.rawListener, 8) != 0
            || ::getsockname(p.rawListener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen without reading";
        p.port = ntohs(address.sin_port);
        return uri(p);
    }

    // A listener whose queue is full and that never accepts: a new
    // connection never comes up.
    QString addNeverConnecting()
    {
        Printer &p = m_printers.emplace_back();
        p.rawListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // On Linux a backlog of 0 still admits one finished connection. After that one, further
        // connection requests go unanswered, so a client keeps trying until its own deadline
        // instead of being refused.
        if (::bind(p.rawListener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(p.rawListener, 0) != 0
            || ::getsockname(p.rawListener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen without accepting";
        p.port = ntohs(address.sin_port);
        // The one connection that fills the queue.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The address was filled in by getsockname() above, so this goes to the listener just
        // made. The descriptor is kept until the destructor, so the filling connection stays up
        // during the test.
        if (::connect(filler, reinterpret_cast<sockaddr *>(&address), length) != 0)
            ADD_FAILURE() << "cannot fill the listener's queue";
        m_fillers.push_back(filler);
        return uri(p);
    }

    // Accepts each connection and resets it at once, unread.
    QString addResetting()
    {
        Printer &p = listening();
        Printer *printer = &p;
        connect(p.server, &QTcpServer::newConnection, this, [printer] {
            while (QTcpSocket *peer = printer->server->nextPendingConnection()) {
                ++printer->connections;
                // Lingering switched on with a time of zero makes the close send a reset instead
                // of the normal end of a connection. The sender then sees error 10054, not an
                // orderly close.
                const linger reset = {1, 0};
                ::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                peer->abort();
                // Without this the socket would remain as a child of the server until the server
                // goes. Deleting it later keeps the object valid while its signals are still being
                // handled.
                peer->deleteLater();
            }
        });
        return uri(p);
    }

    // A port where nothing listens any more: connections are refused.
    QString addRefusing()
    {
        Printer &p = m_printers.emplace_back();
        // The probe is a local and stops listening when the function returns. What remains is a
        // port number that was free a moment ago, and the printer's server pointer stays null.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            ADD_FAILURE() << "cannot find a free port";
        p.port = probe.serverPort();
        return uri(p);
    }

    // Printers are numbered in the order of the add calls, one per call, so a test that builds its
    // target list from those calls can use the same index for both. An index out of range throws.
    Printer &at(qsizetype i) { return m_printers.at(size_t(i)); }
    qsizetype size() const { return qsizetype(m_printers.size()); }

private:
    static QString uri(const Printer &p) { return QStringLiteral("tcp://127.0.0.1:%1").arg(p.port); }

    // A deque, since references from listening() and pointers in the lambdas must survive further
    // additions. A vector would move its elements when it grows.
    std::deque<Printer> m_printers;
    std::vector<int> m_fillers;
};

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// A job with every byte value, `size` bytes long.
QByteArray patternJob(qsizetype size)
{
    // The factor 7 shares no divisor with 256, so i * 7 runs through all byte values, and i / 251
    // shifts the pattern as it goes on. Byte 251 is (1757 + 1) & 0xFF = 222. Without the shift the
    // job would repeat every 256 bytes, and a lost or swapped block of such a size would go
    // unseen.
    QByteArray job(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        job[i] = char((i * 7 + i / 251) & 0xFF);
    return job;
}

// The rows of the table, by target; the header and the count line apart.
struct Table {
    QString header;
    std::map<QString, QString> rows;
    QString summary;

    QString row(const QString &target) const
    {
        // A missing target gives an empty string, so the checks on its text fail with a message
        // where a lookup by at() would throw.
        const auto it = rows.find(target);
        return it == rows.end() ? QString() : it->second;
    }
};

Table parseTable(const QString &out)
{
    Table table;
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Fewer than two lines cannot hold both a header and a count, so the result is an empty table
    // and the checks on it fail in the test.
    if (lines.size() < 2)
        return table;
    // With the first and last line taken off, each remaining line is filed under its text up to
    // the first space. That suits targets without spaces. Two rows for one target would fall
    // together, which the checks on the number of rows would show.
    table.header = lines.takeFirst();
    table.summary = lines.takeLast();
    for (const QString &line : lines)
        table.rows[line.section(QLatin1Char(' '), 0, 0)] = line;
    return table;
}

// Gives each test a directory of its own for jobs, profiles and output files, removed when the
// fixture goes, so the absence of an output file proves that this test's run did not write it.
class Fleet : public ::testing::Test
{
protected:
    // A fatal failure in SetUp() makes the framework skip the test body, so no test runs with
    // paths in a directory that does not exist.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.filePath(name); }
    // Returns the full path, so a file can be written in the middle of an argument list.
    QString write(const QString &name, const QByteArray &text) const
    {
        writeWholeFile(path(name), text);
        return path(name);
    }

    QTemporaryDir dir;
};

TEST_F(Fleet, TwentyPrintersOneRefusingOneNeverReadingEighteenGetTheExactJob)
{
    // Larger than what the system buffers for one connection, so that the
    // printer that never reads holds the job up.
    const QByteArray job = patternJob(8 * 1024 * 1024);
    const QString data = write(QStringLiteral("job.bin"), job);

    LoopbackPrinters printers;
    QStringList targets;
    // One printer is added per turn, so targets[i] and printers.at(i) belong together. The
    // refusing one at 5 is named by --to and the one at 12 comes from the targets file, so both
    // sources carry a failure.
    for (int i = 0; i < 20; ++i) {
        if (i == 5)
            targets << printers.addRefusing();
        else if (i == 12)
            targets << printers.addNeverReading();
        else
            targets << printers.addReading();
    }
    // Half by --to, half from a targets file with comments and blank lines.
    // The deadline is the stalled printer's own, shorter than the default,
    // yet long enough that the printers this busy test process serves never
    // look stalled while it hashes what the others sent (2 s was not, on two
    // loaded cores).
    QStringList arguments = {"print-file", data, "--timeout", "6", "--targets",
                             write(QStringLiteral("shop.targets"),
                                   "# the shop\n\n" + targets.mid(10).join(QLatin1String("\n")).toUtf8() + "\n")};
    for (const QString &target : targets.mid(0, 10))
        arguments << "--to" << target;

    const Outcome run = qvswitchServing(arguments);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    // With many targets, failures appear in the table and in exit code 1, and the error stream
    // stays empty.
    EXPECT_EQ(run.err.toStdString(), "");

    const Table table = parseTable(run.out);
    const QByteArray jobHash = sha256(job);
    EXPECT_TRUE(table.header.startsWith(QLatin1String("TARGET "))) << run.out.toStdString();
    EXPECT_TRUE(table.header.endsWith(QLatin1String("  BYTES  SECONDS  RESULT"))) << run.out.toStdString();
    EXPECT_EQ(table.rows.size(), 20u) << run.out.toStdString();
    EXPECT_EQ(table.summary.toStdString(), "18 of 20 delivered, 2 failed");
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(targets[i].toStdString());
        const QString row = table.row(targets[i]);
        LoopbackPrinters::Printer &printer = printers.at(i);
        if (i == 5) {
            EXPECT_TRUE(row.contains(QLatin1String("Error 10061: Connection refused"))) << row.toStdString();
        } else if (i == 12) {
            // The connection's own error, as when it is the only target.
            EXPECT_TRUE(row.contains(QLatin1String("Error 10060: Connection timed out"))) << row.toStdString();
            // The 6000 ms is the --timeout of 6 seconds given above, so the run's deadline has
            // reached the connection itself.
            EXPECT_TRUE(row.contains(QLatin1String("took no bytes for 6000 ms"))) << row.toStdString();
        } else {
            EXPECT_TRUE(row.endsWith(QLatin1String("  delivered"))) << row.toStdString();
            // The spaces on both sides make sure that 8388608 stands as a number of its own and
            // not as part of a longer one.
            EXPECT_TRUE(row.contains(QStringLiteral(" %1 ").arg(job.size()))) << row.toStdString();
            EXPECT_EQ(printer.connections, 1);
            EXPECT_EQ(printer.bytes, job.size());
            EXPECT_EQ(printer.hash.result(), jobHash) << "not the exact job";
            EXPECT_TRUE(printer.closedBySender);
        }
    }
}

// The listener's queue is full, so no answer comes and the --timeout of 2 seconds must end the
// attempt. The silent printer is the first target in both rounds, so its row is the first line of
// the output.
TEST_F(Fleet, APrinterThatNeverConnectsGetsTheConnectionsOwnErrorAtTheRunsDeadline)
{
    // One cause, one error: in a run of many targets as alone.
    for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "alone" : "beside another");
        LoopbackPrinters printers;
        const QString silent = printers.addNeverConnecting();
        QStringList arguments = {"store", "--set", "Paper Width=58mm", "--timeout", "2", "--json", "--to", silent};
        if (!alone)
            arguments << "--to" << printers.addReading();
        const Outcome run = qvswitchServing(arguments);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        const QJsonObject row =
            QJsonDocument::fromJson(run.out.split(QLatin1Char('\n')).value(0).toUtf8()).object();
        EXPECT_EQ(row.value(QStringLiteral("target")).toString(), silent) << run.out.toStdString();
        EXPECT_EQ(row.value(QStringLiteral("error")).toInt(), 10060) << run.out.toStdString();
        EXPECT_TRUE(row.value(QStringLiteral("description"))
                        .toString()
                        .contains(QStringLiteral("no connection to 127.0.0.1 port %1 within 2000 ms")
                                      .arg(printers.at(0).port)))
            << run.out.toStdString();
        // Shows that the second printer was reached although the first one never answered.
        if (!alone) {
            EXPECT_EQ(printers.at(1).connections, 1);
        }
    }
}

// The rows are matched by position, so this also requires the output to follow the order in which
// the targets were given, not the order in which they ended.
TEST_F(Fleet, JsonGivesOneObjectPerTargetALine)
{
    LoopbackPrinters printers;
    const QStringList targets = {printers.addReading(), printers.addRefusing(), printers.addReading(),
                                 printers.addResetting()};
    QStringList arguments = {"store", "--set", "Paper Width=58mm", "--json"};
    for (const QString &target : targets)
        arguments << "--to" << target;
    const Outcome run = qvswitchServing(arguments);
    EXPECT_EQ(run.exitCode, 1);
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << run.out.toStdString();
    const struct {
        int error;
        const char *result;
        // Bytes are counted by reading printers alone. For the refusing and the resetting one the
        // 0 says that the test read nothing, not that the program sent nothing.
        qint64 received;
    } expected[] = {{0, "delivered", 22}, {10061, "failed", 0}, {0, "delivered", 22}, {10054, "failed", 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        const QJsonObject row = QJsonDocument::fromJson(lines[i].toUtf8()).object();
        EXPECT_EQ(row.value(QStringLiteral("target")).toString(), targets[i]);
        EXPECT_EQ(row.value(QStringLiteral("result")).toString(), QLatin1String(expected[i].result));
        EXPECT_EQ(row.value(QStringLiteral("error")).toInt(), expected[i].error);
        EXPECT_EQ(printers.at(i).bytes, expected[i].received);
        if (expected[i].error == 0) {
            EXPECT_EQ(row.value(QStringLiteral("bytes")).toInt(), 22);
            EXPECT_GE(row.value(QStringLiteral("seconds")).toDouble(), 0.0);
        }
    }
}

// The job of 512 KB is eight times what the FIFO takes, so the first target cannot finish unless
// the test reads, and the test does not read until the second target's file is complete. If the
// targets waited for each other, the run would not end in time.
TEST_F(Fleet, ATargetWhoseDeviceHoldsTheJobUpDoesNotHoldUpTheOthers)
{
    // A FIFO whose reader has stopped takes the first 64 KB and then nothing;
    // the file target after it in the list gets the whole job meanwhile.
    const QByteArray job = patternJob(512 * 1024);
    const QString data = write(QStringLiteral("job.bin"), job);
    const QString fifo = path(QStringLiteral("held.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The reader opens first and without blocking, which succeeds while there is no writer yet.
    // With a reader present, the program can open its end for writing.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const QString out = path(QStringLiteral("out.prn"));

    bool otherDoneFirst = false;
    QByteArray fromFifo;
    const Outcome run = qvswitchServing(
        {"print-file", data, "--to", "file:" + fifo, "--to", "file:" + out, "--json"}, [&](QProcess &) {
            // The file's size is looked at in each turn until it equals the job's. From the next
            // turn on the FIFO is drained instead.
            if (!otherDoneFirst) {
                otherDoneFirst = QFileInfo(out).size() == job.size();
                return;
            }
            // Only now does the held target's reader go on.
            char buffer[65536];
            // The descriptor does not block, so read() gives -1 when the FIFO is empty for the
            // moment and 0 when the writer has gone. Both end the loop, and the next turn tries
            // again.
            ssize_t n;
            while ((n = ::read(reader, buffer, sizeof buffer)) > 0)
                fromFifo.append(buffer, n);
        });
    ::close(reader);
    EXPECT_TRUE(otherDoneFirst);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(fromFifo == job) << fromFifo.size() << " bytes came through the FIFO";
    EXPECT_TRUE(readWholeFile(out) == job);
}

TEST_F(Fleet, FileTargetsAllGetTheJobAndOneTargetKeepsTheSingleJobOutput)
{
    const QStringList outputs = {path("a.prn"), path("b.prn"), path("c.prn")};
    const Outcome many = qvswitch({"self-test", "--to", "file:" + outputs[0], "--to", "file:" + outputs[1], "--to",
                               "file:" + outputs[2]});
    EXPECT_EQ(many.exitCode, 0) << many.err.toStdString();
    EXPECT_TRUE(many.out.endsWith(QLatin1String("\n3 of 3 delivered, 0 failed\n"))) << many.out.toStdString();
    for (const QString &output : outputs)
        EXPECT_TRUE(sameBytes(hexBytes("1B 3F 0A 00"), readWholeFile(output)));

    // One target from a file: no table, and a failure shows as for --to.
    const Outcome one = qvswitch({"self-test", "--targets", write("one.targets", "file:" + path("no/such/dir").toUtf8())});
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_TRUE(one.out.isEmpty()) << one.out.toStdString();
    // The pattern is anchored at both ends, so further text around the one message would fail the
    // test too.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^qvswitch: Error 76: .*no/such/dir.*\n$")).match(one.err).hasMatch())
        << one.err.toStdString();
}

// The file target stands between the two serial ones, so a control that took over the device of an
// earlier one would leave the second line without its job.
TEST_F(Fleet, TargetsOnTheirOwnDevicesEachGetTheJobOnTheirOwnDevice)
{
    // Each serial target names its own line: each control delivers on the
    // device its target names, whichever target's control came first.
    const QByteArray job = patternJob(4096);
    const QString data = write(QStringLiteral("job.bin"), job);
    PtyPair first;
    PtyPair second;
    first.startReading(job.size());
    second.startReading(job.size());
    const QString out = path(QStringLiteral("out.prn"));
    const Outcome run = qvswitch({"print-file", data, "--to", "com:" + first.path(), "--to", "file:" + out, "--to",
                                  "com:" + second.path()});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.endsWith(QLatin1String("\n3 of 3 delivered, 0 failed\n"))) << run.out.toStdString();
    EXPECT_TRUE(first.received() == job) << first.received().size() << " bytes on the first line";
    EXPECT_TRUE(second.received() == job) << second.received().size() << " bytes on the second line";
    EXPECT_TRUE(readWholeFile(out) == job);
}

// The same choices travel two ways: straight into store by --set, and through the text that the
// profile command prints and store reads back. Comparing the two jobs byte by byte finds any entry
// that the profile cannot carry.
TEST_F(Fleet, AProfileRoundTripSendsTheSameBytesAsTheSetOptions)
{
    const QList<QStringList> selections = {
        {},
        {"Paper Width=58mm"},
        // A caption with a quote, entries with '#' and '<>', an entry that
        // ends with a space, and one given by index.
        {"'On Line' State After Paper Loading=Automatic", "International Character Set=Denmark #1",
         "Treatment of <CR> Character=Same as <LF>", "Code Page=437(USA,std. Europe) ", "cmbLoadDetect=3",
         "Form Feed Command Action=Feed And Full Cut"},
    };
    for (const QStringList &sets : selections) {
        SCOPED_TRACE(sets.join(QLatin1String(" | ")).toStdString());
        QStringList setOptions;
        for (const QString &set : sets)
            setOptions << "--set" << set;

        const Outcome profile = qvswitch(QStringList{"profile"} + setOptions);
        ASSERT_EQ(profile.exitCode, 0) << profile.err.toStdString();
        // The program's standard output is saved unchanged as the profile, so its comment lines
        // have to be readable by store as well.
        const QString profilePath = write("shop.profile", profile.out.toUtf8());

        const Outcome fromSets = qvswitch(QStringList{"store", "--to", "file:" + path("sets.prn")} + setOptions);
        const Outcome fromProfile = qvswitch({"store", "--profile", profilePath, "--to", "file:" + path("profile.prn")});
        ASSERT_EQ(fromSets.exitCode, 0) << fromSets.err.toStdString();
        ASSERT_EQ(fromProfile.exitCode, 0) << fromProfile.err.toStdString();
        EXPECT_TRUE(sameBytes(readWholeFile(path("sets.prn")), readWholeFile(path("profile.prn"))));
    }

    // The file itself, in processing order whatever the order given.
    const Outcome profile = qvswitch({"profile", "--set", "Code Page=437(USA,std. Europe) ", "--set", "paper width=2"});
    EXPECT_EQ(profile.out.toStdString(),
              "# Settings for 'qvswitch store --profile FILE', in processing order.\n"
              "# Settings not listed stay at \"No Change\".\n"
              "Paper Width=58mm\n"
              "# Code Page: \"437(USA,std. Europe) \", by its index\n"
              "Code Page=2\n");
}

TEST_F(Fleet, SetOptionsOverrideTheProfileAndProfileLinesMayBeSpacedOrCrLf)
{
    // The profile begins with a UTF-8 byte order mark, its lines end in CR LF, and spaces surround
    // a name and an entry. The Code Page entry has a space of its own before the line end and must
    // still be recognised.
    const QString profile = write("shop.profile",
                                  "\xEF\xBB\xBF# made by hand\r\n"
                                  "  Paper Width = 58mm  \r\n"
                                  "\r\n"
                                  "Code Page=437(USA,std. Europe) \r\n"
                                  "NSB Status=Enable\r\n");
    // In the second case 76mm turns +2 0400 into -2 0400, and No Change for NSB Status makes +4
    // 0080 disappear. The remaining part comes from Code Page, which no option overrides, and is
    // the same in both cases.
    const struct {
        QStringList sets;
        QByteArray job;
    } cases[] = {
        {{}, switchCommandBytes("+2 0400 +4 0080 -3 FF00 +3 0100") + writeCommandBytes()},
        {{"--set", "cmbPaperWidth=76mm", "--set", "NSB Status=No Change"},
         switchCommandBytes("-2 0400 -3 FF00 +3 0100") + writeCommandBytes()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sets.join(QLatin1Char(' ')).toStdString());
        const Outcome run = qvswitch(QStringList{"store", "--profile", profile, "--to", "file:" + path("out.prn")} + c.sets);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(sameBytes(c.job, readWholeFile(path("out.prn"))));
    }
}

TEST_F(Fleet, BadProfilesAndTargetsFilesAreUsageErrorsNamingTheLineAndSendNothing)
{
    const QString out = path("out.prn");
    const QByteArray good = "file:" + out.toUtf8() + "\n";
    const struct {
        const char *option;   // --profile or --targets
        QByteArray text;      // the file's content; empty with `file` set
        const char *file;     // another path instead of a written file
        QStringList mentions; // "@F@" stands for the file's path
    } cases[] = {
        {"--profile", "Paper Width=58mm\n\nPaper Size=58mm\n", nullptr, {"@F@:3: unknown setting 'Paper Size'", "cmbPaperWidth"}},
        {"--profile", "# w\nPaper Width=59mm\n", nullptr, {"@F@:2: unknown entry '59mm' for Paper Width", "\"58mm\""}},
        {"--profile", "Paper Width=3\n", nullptr, {"@F@:1: unknown entry '3'"}},
        {"--profile", "Paper Width=58mm\nCode Page=2\ncmbpaperwidth=76mm\n", nullptr,
         {"@F@:3: Paper Width is set more than once (first at line 1)"}},
        {"--profile", "Paper Width\n", nullptr, {"@F@:1: needs SETTING=ENTRY, not 'Paper Width'"}},
        {"--profile", "Paper Width=58mm\n\xFF\xFE=1\n", nullptr, {"@F@:2: the line is not UTF-8 text"}},
        {"--profile", "", "missing.profile", {"@F@: cannot read the profile: Error 53"}},
        {"--profile", "", ".", {"cannot read the profile: Error 75", "not a regular file"}},
        {"--targets", good + "tcp://\n", nullptr, {"@F@:2: invalid TCP/IP printer in 'tcp://'"}},
        {"--targets", good + "# x\nprinter7\n", nullptr, {"@F@:3: unknown channel 'printer7'", "tcp://HOST[:PORT]"}},
        {"--targets", "tcp://10.0.0.9\n" + good + "TCP://10.0.0.9:9100/\n", nullptr,
         {"@F@:3: duplicate target 'TCP://10.0.0.9:9100/'", "'tcp://10.0.0.9' (at @F@:1)"}},
        {"--targets", "file:" + out.toUtf8() + "\nfile:" + QFileInfo(out).path().toUtf8() + "/./out.prn\n", nullptr,
         {"@F@:2: duplicate target"}},
        {"--targets", "# nothing here yet\n\n", nullptr, {"@F@: lists no target"}},
        {"--targets", "", "missing.targets", {"@F@: cannot read the targets: Error 53"}},
        {"--targets", "\x80\n", nullptr, {"@F@:1: the line is not UTF-8 text"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.text.toStdString() + (c.file ? c.file : ""));
        // A name in the table takes precedence over the text and is not created, which gives a
        // missing file, or with "." the test directory itself, which is not a regular file.
        const QString file = c.file ? path(QLatin1String(c.file)) : write(QStringLiteral("given"), c.text);
        QStringList arguments = {QStringLiteral("store"), QLatin1String(c.option), file};
        // A profile needs targets to be sent to, so two are added. A targets file brings its own,
        // so here it is the sole source of them.
        if (QLatin1String(c.option) == QLatin1String("--profile"))
            arguments << "--to" << "file:" + out << "--to" << "file:" + path("other.prn");
        const Outcome run = qvswitch(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        for (QString mention : c.mentions) {
            mention.replace(QLatin1String("@F@"), file);
            EXPECT_TRUE(run.err.contains(mention)) << "missing: " << mention.toStdString() << "\n" << run.err.toStdString();
        }
        // Where a later line of a targets file is wrong, the output file is named on an earlier or
        // middle line and would be a fit target. Its absence shows that the file is checked to the
        // end before any delivery starts.
        EXPECT_FALSE(QFileInfo::exists(out)) << "nothing may be sent";
    }
}

// Each case is added to a command that is complete by itself, with a file target and one printer,
// so the refusal comes from the added options. That the file does not exist afterwards shows that
// the good target was not served first.
TEST_F(Fleet, OptionsForManyTargetsAreCheckedBeforeAnythingIsSent)
{
    const struct {
        QStringList arguments;
        const char *mentions;
    } cases[] = {
        {{"--jobs", "0"}, "invalid --jobs '0': give a whole number from 1 to 256"},
        {{"--jobs", "257"}, "from 1 to 256"},
        {{"--jobs=-3"}, "invalid --jobs '-3'"},
        {{"--timeout", "1"}, "invalid --timeout '1': give a whole number from 2 to 3600"},
        {{"--timeout"}, "--timeout needs SECONDS"},
        {{"--json=yes"}, "option --json takes no value"},
        {{"--to", "tcp://10.0.0.9"}, "duplicate target 'tcp://10.0.0.9'"},
        // One address, however it is written or named.
        {{"--to", "tcp://10.0.0.9:9100/"}, "duplicate target 'tcp://10.0.0.9:9100/': the same printer as 'tcp://10.0.0.9'"},
        {{"--to", "tcp://10.0.9"}, "duplicate target 'tcp://10.0.9': the same printer as 'tcp://10.0.0.9'"},
        {{"--to", "tcp://[::ffff:10.0.0.9]"}, "the same printer as 'tcp://10.0.0.9'"},
        {{"--to", "tcp://127.0.0.1:9109", "--to", "tcp://localhost:9109"},
         "duplicate target 'tcp://localhost:9109': the same printer as 'tcp://127.0.0.1:9109' (given by --to)"},
        {{"--profile", "a", "--profile", "b"}, "--profile is given more than once"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome run = qvswitch(QStringList{"store", "--to", "file:" + path("out.prn"), "--to", "tcp://10.0.0.9"}
                                 + c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(QLatin1String(c.mentions))) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("out.prn")));
    }
    // Options belong to their commands: self-test takes no profile and profile takes no target.
    // Both are refused as unknown, with the exit code of a usage error.
    const Outcome selfTest = qvswitch({"self-test", "--profile", "x"});
    EXPECT_EQ(selfTest.exitCode, 2);
    EXPECT_TRUE(selfTest.err.contains(QLatin1String("unknown option '--profile'")));
    const Outcome profile = qvswitch({"profile", "--to", "tcp://10.0.0.9"});
    EXPECT_EQ(profile.exitCode, 2);
    EXPECT_TRUE(profile.err.contains(QLatin1String("unknown option '--to'")));
}

// With --jobs 1 the first printer's delivery keeps the other two waiting. One interrupt lets that
// delivery finish, and a second cancels it. In both rounds the waiting targets must be shown as
// not started and must not have been connected to.
TEST_F(Fleet, CtrlCStartsNoMoreDeliveriesLetsTheRunningOneEndAndShowsTheTable)
{
    const QByteArray job = patternJob(8 * 1024 * 1024);
    const QString data = write(QStringLiteral("job.bin"), job);
    for (const int interrupts : {1, 2}) {
        SCOPED_TRACE(interrupts);
        LoopbackPrinters printers;
        // The first printer holds its delivery up until the test lets it read.
        const QString held = printers.addReading();
        QTcpSocket *heldPeer = nullptr;
        // Takes away the reading handler that addReading() put on the server. The one below
        // accepts the connection but limits the socket's buffer to one byte, so the sender soon
        // fills the system's buffers and stalls, 8 MB being more than they hold.
        QObject::disconnect(printers.at(0).server, nullptr, nullptr, nullptr);
        QObject::connect(printers.at(0).server, &QTcpServer::newConnection, [&] {
            heldPeer = printers.at(0).server->nextPendingConnection();
            heldPeer->setReadBufferSize(1);
        });
        const QStringList targets = {held, printers.addReading(), printers.addReading()};

        bool signalled = false;
        qint64 drained = 0;
        const Outcome run = qvswitchServing(
            {"print-file", data, "--jobs", "1", "--to", targets[0], "--to", targets[1], "--to", targets[2]},
            [&](QProcess &process) {
                // A connection on the held printer is the sign that the delivery is under way. The
                // flag makes sure that the interrupts are sent in one turn of the loop only.
                if (!signalled && heldPeer) {
                    // Under way and held: interrupt, and again once the
                    // first one was seen (two at once would be one signal).
                    process.setReadChannel(QProcess::StandardError);
                    for (int i = 0; i < interrupts; ++i) {
                        ::kill(pid_t(process.processId()), SIGINT);
                        // Waits for the program to write to its error stream, which was made the
                        // read channel for this purpose. In the round with two interrupts, the
                        // second signal goes out after that wait.
                        process.waitForReadyRead(5000);
                    }
                    signalled = true;
                }
                if (signalled && interrupts == 1 && heldPeer) {
                    // A size of 0 lifts the limit, and the job flows again after the interrupt has
                    // been reported. In the other round the printer stays shut, so the second
                    // interrupt has to end the delivery.
                    heldPeer->setReadBufferSize(0);
                    drained += heldPeer->readAll().size();
                }
            });
        // The program can exit while bytes are still on their way through the system's buffers, so
        // reading goes on until the peer closes or 2 seconds pass without data. The last call
        // takes what was left in the socket when it closed.
        if (interrupts == 1 && heldPeer) {
            while (heldPeer->waitForReadyRead(2000))
                drained += heldPeer->readAll().size();
            drained += heldPeer->readAll().size();
        }
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(QLatin1String("interrupted: no further deliveries start"))) << run.err.toStdString();
        const Table table = parseTable(run.out);
        EXPECT_EQ(table.rows.size(), 3u) << run.out.toStdString();
        if (interrupts == 1) {
            EXPECT_EQ(drained, job.size());
            EXPECT_TRUE(table.row(targets[0]).endsWith(QLatin1String("delivered"))) << run.out.toStdString();
            EXPECT_EQ(table.summary.toStdString(), "1 of 3 delivered, 0 failed, 2 not started");
        } else {
            EXPECT_TRUE(table.row(targets[0]).contains(QLatin1String("Error 18: User interrupt occurred: the job was cancelled")))
                << run.out.toStdString();
            EXPECT_EQ(table.summary.toStdString(), "0 of 3 delivered, 1 failed, 2 not started");
        }
        for (const int i : {1, 2}) {
            EXPECT_TRUE(table.row(targets[i]).contains(QLatin1String("Error 18: User interrupt occurred: not started")))
                << run.out.toStdString();
            // The table's word is checked against the printers themselves, which saw no
            // connection.
            EXPECT_EQ(printers.at(i).connections, 0);
        }
    }
}

// A run with one target has no table: an interrupt cancels the job at once, and the message on the
// error stream tells how many bytes had gone out. Both kinds of target must behave alike.
TEST_F(Fleet, CtrlCCancelsAOnePrinterJobAndSaysHowFarItGot)
{
    // The serial job is the largest a line takes, more than a pty holds.
    const QByteArray tcpJob = patternJob(8 * 1024 * 1024);
    const QByteArray serialJob = patternJob(32767);
    // Printers that take the first bytes and then no more: the job is under
    // way, and would stay so until its stall deadline.
    LoopbackPrinters printers;
    const QString neverReading = printers.addNeverReading();
    int accepted = -1;
    PtyPair pty;
    const struct {
        const char *what;
        QString uri;
        // A reference to one of the two jobs above, which live as long as the table does, so 8 MB
        // are not copied for each row.
        const QByteArray &job;
        std::function<bool()> underWay;
    } rows[] = {
        {"a TCP/IP printer that accepts and never reads", neverReading, tcpJob,
         [&] {
             // The connection is accepted without blocking, tried again in each turn until it is
             // there, and then kept. Accepting it here lets the test ask how many bytes wait
             // unread, and since none are read the printer still looks stalled to the sender.
             if (accepted < 0)
                 accepted = ::accept4(printers.at(0).rawListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
             int waiting = 0;
             return accepted >= 0 && ::ioctl(accepted, FIONREAD, &waiting) == 0 && waiting > 0;
         }},
        {"a serial line nobody reads", QStringLiteral("com:") + pty.path(), serialJob,
         [&] {
             // With a timeout of 0 this just asks whether the program has written something to the
             // line. The bytes are left where they are, so the line stays full.
             pollfd readable{pty.master(), POLLIN, 0};
             return ::poll(&readable, 1, 0) == 1;
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray &job = row.job;
        const QString data = write(QStringLiteral("job.bin"), job);
        bool signalled = false;
        const Outcome run = qvswitchServing({"print-file", data, "--to", row.uri}, [&](QProcess &process) {
            if (!signalled && row.underWay()) {
                ::kill(pid_t(process.processId()), SIGINT);
                signalled = true;
            }
        });
        // Without this check, a job that ended by itself before the signal would show up below as
        // a puzzling wrong exit code.
        ASSERT_TRUE(signalled) << "the job never got under way: " << run.err.toStdString();
        // 130 is the shell's convention for a program ended by an interrupt, 128 plus signal
        // number 2. It differs from the 1 that an interrupted run with many targets gives.
        EXPECT_EQ(run.exitCode, 130) << run.err.toStdString();
        const QRegularExpression said(
            QStringLiteral("^qvswitch: interrupted: the job was cancelled after (\\d+) of %1 bytes had gone out; "
                           "the printer may hold part of it\n$")
                .arg(job.size()));
        const QRegularExpressionMatch match = said.match(run.err);
        ASSERT_TRUE(match.hasMatch()) << run.err.toStdString();
        // The count must be smaller than the job, since neither target can take all of it unread:
        // 8388608 bytes for the connection and 32767 for the serial line.
        EXPECT_LT(match.captured(1).toLongLong(), job.size());
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
    // The accepted connection belongs to no object that would close it, unlike the listener, which
    // the printers' destructor closes.
    if (accepted >= 0)
        ::close(accepted);
}

} // namespace
