// The spooler channel against a real scheduler: raw jobs reach a loopback
// printer through a raw queue, and every way of failing is told apart.
#include "spoolerenvironment.h"

#include "enumerations.h"
#include "filepropertybag.h"
#include "messagesink.h"
#include "orvocomm.h"
#include "orvolink.h"
#include "printersource.h"
#include "systemprinters.h"
#include "testsupport.h"

#include <QElapsedTimer>

#include <cups/cups.h>

#include <optional>

namespace {

// The wait for one job in nextJob(); print() may return while the scheduler is still passing the
// job on to the printer.
constexpr int kJobDeadlineMs = 20000;
// The spooler's deadline is a few seconds; minutes would mean none.
constexpr qint64 kFewSecondsMs = 10000;

// A control as a host wires it to this system, its messages recorded.
struct Host {
    QStringList messages;
    // Empty until deliveryEnded comes. The handler fails the test if it already holds a value, so
    // it has to be reset before a second print on the same Host.
    std::optional<OrvoError> ended;
    // Declared last and so destroyed first, while the two members its callbacks write to still
    // exist.
    std::unique_ptr<OrvoComm> control;

    // With the spooler in the protocol list, unless told otherwise.
    explicit Host(bool showSpooler = true)
    {
        // The sink and the signal handler both capture this, so a Host must stay where it was
        // built and must not be copied or moved.
        control = std::make_unique<OrvoComm>(OrvoCommServices{
            systemPrinterSource(), OrvoLink::channelFactory(),
            std::make_shared<FunctionMessageSink>([this](const QString &text) { messages << text; })});
        QObject::connect(control.get(), &OrvoComm::deliveryEnded, [this](const OrvoError &error) {
            EXPECT_FALSE(ended) << "a delivery ended twice";
            ended = error;
        });
        if (showSpooler)
            control->setShowSpooler(true);
        control->setProtocol(OC_Spooler);
    }

    // Replaces the buffer with job and prints it. The returned error and ended are two separate
    // reports: when the printer cannot be opened, the call returns no error and only ended holds
    // the reason.
    OrvoError print(const QByteArray &job)
    {
        control->OrvoComm_InitialisePrintJob();
        control->OrvoComm_Output(job);
        ended.reset();
        return control->OrvoComm_Print();
    }
};

// 131 bytes: two zeros, the 128 values from 80 to FF, and a closing zero. Zeros at both ends show
// up any place that treats the job as a C string.
QByteArray highAndZeroBytes()
{
    // The length is given because QByteArray would otherwise stop at the first zero and start out
    // empty.
    QByteArray bytes("\x00\x00", 2);
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes += char(b);
    return bytes + QByteArray("\x00", 1);
}

// 256 bytes for each time, in rising order: 4 times gives 1024 bytes.
QByteArray everyByteValue(int times)
{
    QByteArray bytes;
    for (int t = 0; t < times; ++t)
        for (int b = 0; b < 256; ++b)
            bytes += char(b);
    return bytes;
}

} // namespace

// Follows each job through three places: the control's own result and signal, the bytes at the
// loopback printer, and the scheduler's record with title and format.
TEST_F(SpoolerTest, EveryByteReachesThePrinterUnchangedInOneRawJobNamedRawAsciiDump)
{
    const struct {
        const char *name;
        QByteArray job;
    } rows[] = {
        {"00 and 80 to FF", highAndZeroBytes()},
        {"one zero byte", QByteArray(1, '\0')},
        {"every byte value, 4 times", everyByteValue(4)},
        {"the control's test page", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Host host;
        host.control->setSpoolPrinter(QStringLiteral("Receipt"));
        ASSERT_EQ(host.control->SpoolPrinter(), QStringLiteral("Receipt"));
        // The scheduler still lists the jobs of earlier rows and tests, so only the difference
        // counts.
        const int jobsBefore = int(schedulerJobs().size());

        QByteArray expected = row.job;
        OrvoError error;
        // An empty job marks the test page row. The control builds that page in its own buffer,
        // and print() would replace it, so the expected bytes are read from the buffer and
        // OrvoComm_Print() is called directly. The Host is new, so ended needs no reset.
        if (expected.isEmpty()) {
            host.control->buildTestPage();
            expected = host.control->printJob();
            // Pins the size, so that an empty or cut-off page cannot pass by merely equalling
            // itself.
            ASSERT_EQ(expected.size(), 282);
            error = host.control->OrvoComm_Print();
        } else {
            error = host.print(expected);
        }
        EXPECT_FALSE(error) << error.toString().toStdString();
        ASSERT_TRUE(host.ended);
        EXPECT_FALSE(*host.ended) << host.ended->toString().toStdString();
        EXPECT_TRUE(host.messages.isEmpty());

        const std::optional<LoopbackPrinter::Job> received = env().printer().nextJob(kJobDeadlineMs);
        ASSERT_TRUE(received) << "no job reached the printer";
        EXPECT_TRUE(sameBytes(expected, received->bytes));
        // The buffer is only read.
        EXPECT_TRUE(sameBytes(expected, host.control->printJob()));

        const QList<SchedulerJob> jobs = schedulerJobs();
        // Exactly one more: a job split in two or sent twice would fail here. The list is sorted
        // by id, so last() is the job just made.
        ASSERT_EQ(jobs.size(), jobsBefore + 1);
        EXPECT_EQ(jobs.last().printer.toStdString(), "Receipt");
        EXPECT_EQ(jobs.last().title.toStdString(), "Raw ASCII Dump");
        EXPECT_EQ(jobs.last().format.toStdString(), "application/vnd.cups-raw");
    }
}

TEST_F(SpoolerTest, APrinterNamedWhileTheSpoolerIsHiddenGetsTheJob)
{
    // A host may keep the spooler out of the protocol list and still print
    // to a printer it names: by its lets, or from a saved window.
    const struct {
        const char *what;
        std::function<void(OrvoComm &)> name;
    } rows[] = {
        {"lets",
         [](OrvoComm &c) {
             // Hidden first, so that the protocol and the printer are chosen while the spooler is
             // out of the list.
             c.setShowSpooler(false);
             c.setProtocol(OC_Spooler);
             c.setSpoolPrinter(QStringLiteral("Receipt"));
         }},
        {"a saved window",
         [](OrvoComm &c) {
             // The text goes through ReadProperties() as a host's saved window would; the checks
             // after name() confirm that protocol 3 arrives as OC_Spooler.
             const Result<FilePropertyBag> bag = FilePropertyBag::fromText(
                 "protocol = 3\nshowspooler = False\nshowfile = True\nspoolprinter = \"Receipt\"\n",
                 QStringLiteral("host.window"));
             // A failed ASSERT leaves only this lambda, not the test, so the loop goes on to its
             // own checks of the restored state.
             ASSERT_TRUE(bag.ok()) << bag.error().toString().toStdString();
             const OrvoError restored = c.ReadProperties(bag.value());
             ASSERT_FALSE(restored) << restored.toString().toStdString();
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Host host(false);
        row.name(*host.control);
        // Makes sure that neither way of naming the printer has brought the spooler back into the
        // list; otherwise the row would prove nothing.
        ASSERT_FALSE(host.control->ShowSpooler());
        ASSERT_EQ(host.control->Protocol(), OC_Spooler);
        EXPECT_EQ(host.control->SpoolPrinter(), QStringLiteral("Receipt"));
        const OrvoError error = host.print("hidden spooler\n");
        EXPECT_FALSE(error) << error.toString().toStdString();
        EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(u'\n').toStdString();
        const std::optional<LoopbackPrinter::Job> received = env().printer().nextJob(kJobDeadlineMs);
        ASSERT_TRUE(received) << "no job reached the printer";
        EXPECT_TRUE(sameBytes("hidden spooler\n", received->bytes));
    }
}

// The second print calls OrvoComm_Print() without filling the buffer again, so it succeeds only if
// the first one left the buffer as it was.
TEST_F(SpoolerTest, PrintingTwiceSendsTwoJobsWithTheSameBytes)
{
    Host host;
    host.control->setSpoolPrinter(QStringLiteral("alpha"));
    const QByteArray job = hexBytes("1B 40 00 FF 0A");
    EXPECT_FALSE(host.print(job));
    // Without this the second deliveryEnded would be taken for a delivery that ended twice.
    host.ended.reset();
    EXPECT_FALSE(host.control->OrvoComm_Print());
    ASSERT_TRUE(host.ended);
    EXPECT_FALSE(*host.ended);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::optional<LoopbackPrinter::Job> received = env().printer().nextJob(kJobDeadlineMs);
        ASSERT_TRUE(received);
        EXPECT_TRUE(sameBytes(job, received->bytes));
    }
}

TEST_F(SpoolerTest, AnEmptyJobSucceedsWithNothingToDeliver)
{
    // The scheduler holds no document without data ("No file in print
    // request"); a job of zero bytes has nothing for the printer either.
    Host host;
    host.control->setSpoolPrinter(QStringLiteral("Receipt"));
    const int jobsBefore = int(schedulerJobs().size());
    const OrvoError error = host.print({});
    EXPECT_FALSE(error) << error.toString().toStdString();
    ASSERT_TRUE(host.ended);
    EXPECT_FALSE(*host.ended) << host.ended->toString().toStdString();
    EXPECT_TRUE(host.messages.isEmpty());
    // No job was created, so there is also nothing to fetch from the loopback printer.
    EXPECT_EQ(schedulerJobs().size(), jobsBefore);
}

// Covers failures before any job exists. Each row expects the same outcome: no error returned, one
// message shown, the reason in ended, and no new job. The rows differ in whether the spooler fails
// before or after the printer's name was accepted.
TEST_F(SpoolerTest, APrinterThatCannotBeOpenedShowsTheMessageOnceAndCreatesNoJob)
{
    const QString gone = QStringLiteral("Gone");
    // Made only for the row that removes it again with lpadmin; nothing is ever printed to it.
    ASSERT_TRUE(env().scheduler().addRawQueue(gone, 1).isEmpty());
    SilentScheduler silent;
    ASSERT_TRUE(silent.isListening());
    // A path beside the silent scheduler's socket with nothing behind it, so connecting fails at
    // once instead of timing out.
    const QString nowhere = silent.socketPath() + QStringLiteral(".none");

    const struct {
        const char *name;
        // Selects the printer (or not) and leaves the spooler in the state of the row.
        std::function<void(OrvoComm &, std::optional<ScopedSpoolerServer> &)> prepare;
        int number;
        const char *says;
    } rows[] = {
        {"a name the spooler does not know",
         [](OrvoComm &c, auto &) { c.setSpoolPrinter(QStringLiteral("NoSuchPrinter")); },
         OrvoError::DeviceUnavailable, "the print spooler has no printer named \"NoSuchPrinter\""},
        {"no printer selected", [](OrvoComm &c, auto &) { c.ensurePrinterList(); },
         OrvoError::DeviceUnavailable, "no spooler printer is selected"},
        {"a printer removed after the list was read",
         [&](OrvoComm &c, auto &) {
             c.setSpoolPrinter(gone);
             // Reading the name back shows that the control accepted the printer while it still
             // existed; only then is the queue deleted.
             ASSERT_EQ(c.SpoolPrinter(), gone);
             ASSERT_TRUE(PrivateScheduler::runTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), gone}).isEmpty());
         },
         OrvoError::DeviceUnavailable, "the print spooler has no printer named \"Gone\""},
        {"a spooler that is not running",
         [&](OrvoComm &c, auto &server) {
             // The server is switched before the printer is named, so the control already meets
             // the dead spooler when it looks for the name.
             server.emplace(nowhere);
             c.setSpoolPrinter(QStringLiteral("Receipt"));
         },
         OrvoError::DeviceUnavailable, "the print spooler is not running"},
        {"a spooler that stops after the list was read",
         [&](OrvoComm &c, auto &server) {
             c.setSpoolPrinter(QStringLiteral("Receipt"));
             ASSERT_EQ(c.SpoolPrinter(), QStringLiteral("Receipt"));
             // Switched only after the name was accepted, so the failure is left for the print
             // itself.
             server.emplace(nowhere);
         },
         OrvoError::DeviceUnavailable, "the print spooler is not running"},
        {"a spooler that never answers",
         [&](OrvoComm &c, auto &server) {
             server.emplace(silent.socketPath());
             c.setSpoolPrinter(QStringLiteral("Receipt"));
         },
         OrvoError::DeviceTimeout, "did not answer within"},
        {"a spooler that stops answering after the list was read",
         [&](OrvoComm &c, auto &server) {
             c.setSpoolPrinter(QStringLiteral("Receipt"));
             ASSERT_EQ(c.SpoolPrinter(), QStringLiteral("Receipt"));
             // As above, the name is accepted by the running scheduler and only the print meets
             // the silent one.
             server.emplace(silent.socketPath());
         },
         OrvoError::DeviceTimeout, "did not answer within"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Counted before prepare(), which may point the client at a server that cannot list jobs.
        const int jobsBefore = int(schedulerJobs().size());
        Host host;
        QElapsedTimer clock;
        clock.start();
        {
            // Ends with the block, so that the job count below is asked of the private scheduler
            // again.
            std::optional<ScopedSpoolerServer> server;
            row.prepare(*host.control, server);
            const OrvoError error = host.print(hexBytes("1B 40"));
            EXPECT_FALSE(error) << "the open failure is only shown: " << error.toString().toStdString();
        }
        // Twice the limit, because prepare() and print() may each wait for a spooler that does not
        // answer.
        EXPECT_LT(clock.elapsed(), 2 * kFewSecondsMs);
        // Compares the whole list, so a message shown twice fails as well as a missing one.
        EXPECT_EQ(host.messages, QStringList{QStringLiteral("Open Printer Error!")});
        ASSERT_TRUE(host.ended);
        EXPECT_EQ(host.ended->number(), row.number) << host.ended->toString().toStdString();
        EXPECT_TRUE(host.ended->description().contains(QLatin1String(row.says))) << host.ended->toString().toStdString();
        EXPECT_EQ(schedulerJobs().size(), jobsBefore);
    }
}

// Here the printer is known but cannot take the job. Unlike an open failure, the error is returned
// to the caller and no message is shown; ended holds the same error.
TEST_F(SpoolerTest, AQueueThatRejectsJobsOrIsStoppedIsAnErrorForTheCaller)
{
    const struct {
        const char *queue;
        const char *says;
    } rows[] = {
        {"Rejecting", "printer \"Rejecting\" is not accepting jobs"},
        {"Stopped", "printer \"Stopped\" is stopped"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.queue);
        const int jobsBefore = int(schedulerJobs().size());
        Host host;
        host.control->setSpoolPrinter(QLatin1String(row.queue));
        ASSERT_EQ(host.control->SpoolPrinter(), QLatin1String(row.queue));
        const OrvoError error = host.print(hexBytes("1B 40"));
        EXPECT_EQ(error.number(), OrvoError::DeviceUnavailable) << error.toString().toStdString();
        EXPECT_TRUE(error.description().contains(QLatin1String(row.says))) << error.toString().toStdString();
        ASSERT_TRUE(host.ended);
        EXPECT_EQ(*host.ended, error);
        EXPECT_TRUE(host.messages.isEmpty());
        // The refusal comes before a job is created, so none is left waiting in the stopped queue.
        EXPECT_EQ(schedulerJobs().size(), jobsBefore);
    }
}

TEST_F(SpoolerTest, AJobRefusedWhileItsDataIsSentIsAnErrorAndIsCancelled)
{
    // The scheduler refuses requests above its limit only once the data
    // comes in: the job exists by then and must not stay open.
    Host host;
    host.control->setSpoolPrinter(QStringLiteral("Receipt"));
    const int jobsBefore = int(schedulerJobs().size());
    // The data alone is 1024 bytes over the limit, so the request is too large whatever its
    // headers add.
    const OrvoError error = host.print(QByteArray(PrivateScheduler::kMaxRequestBytes + 1024, 'x'));
    EXPECT_TRUE(error.isError());
    EXPECT_TRUE(error.description().contains(QLatin1String("printer \"Receipt\""))) << error.toString().toStdString();
    ASSERT_TRUE(host.ended);
    EXPECT_EQ(*host.ended, error);
    EXPECT_TRUE(host.messages.isEmpty());
    const QList<SchedulerJob> jobs = schedulerJobs();
    // The refused job is on record, one more than before, which is why its state has to be checked
    // as well.
    ASSERT_EQ(jobs.size(), jobsBefore + 1);
    EXPECT_EQ(jobs.last().state, int(IPP_JSTATE_CANCELED)) << error.toString().toStdString();

    // The queue is free for the next job.
    const QByteArray next = hexBytes("1B 40 0A");
    // print() replaces the oversized buffer and resets ended, so the same Host can be used again.
    // Receiving exactly these bytes also shows that nothing of the refused job reached the printer
    // ahead of them.
    EXPECT_FALSE(host.print(next));
    const std::optional<LoopbackPrinter::Job> received = env().printer().nextJob(kJobDeadlineMs);
    ASSERT_TRUE(received);
    EXPECT_TRUE(sameBytes(next, received->bytes));
}
