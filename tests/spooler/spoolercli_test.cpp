// qvswitch run as a process against the private scheduler: the printer list
// and jobs sent with --to spooler:NAME.
#include "spoolerenvironment.h"

#include "testsupport.h"

#include <QElapsedTimer>
#include <QProcess>

namespace {

// waitForStarted and waitForFinished each get this whole time, so a hung program is given up after
// about 120 s at worst.
constexpr int kRunDeadlineMs = 60000;
constexpr int kJobDeadlineMs = 20000;
// The bound for a failing command, well under kRunDeadlineMs: a command stuck on a silent spooler
// fails this check long before it would be killed.
constexpr qint64 kFewSecondsMs = 10000;

struct ProgramRun {
    // Stays -1 when the program did not run to its end, so that a comparison with 0, 1 or 2 fails
    // as well.
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Runs the program to its end and collects both output streams. It returns a value, so it can't
// use the ASSERT macros, which need a void function; a failed run is recorded with ADD_FAILURE and
// the caller goes on with the default ProgramRun.
ProgramRun qvswitch(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(QVSWITCH_BINARY), arguments, QIODevice::ReadOnly);
    ProgramRun run;
    if (!process.waitForStarted(kRunDeadlineMs) || !process.waitForFinished(kRunDeadlineMs)) {
        ADD_FAILURE() << "qvswitch did not run to its end: " << process.errorString().toStdString();
        process.kill();
        // Waits for the killed process to go, so that the QProcess is not destroyed while its
        // program still runs.
        process.waitForFinished();
        return run;
    }
    // After a crash the exit code below means nothing, so the way the process ended is checked
    // first.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

TEST_F(SpoolerTest, AForeignHostsTwoPrintsReachThePrinterOnceEachInOrder)
{
    // The Python host of the library's tests, its spooler case pointed at
    // the queue Receipt of this scheduler.
    QProcess host;
    // Starts from this process's own environment, so the host inherits the CUPS_SERVER that leads
    // to the private scheduler.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVOLINK_TEST_SPOOL_PRINTER"), QStringLiteral("Receipt"));
    // In a sanitized build the interpreter, built without them, loads their
    // runtimes first; its own allocations are not ours to count as leaks.
    if (const QString preload = QStringLiteral(SANITIZER_PRELOAD); !preload.isEmpty()) {
        environment.insert(QStringLiteral("LD_PRELOAD"), preload);
        // Options already set are kept and the new one is joined with a colon: "verbosity=1"
        // becomes "verbosity=1:detect_leaks=0".
        const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           options.isEmpty() ? QStringLiteral("detect_leaks=0") : options + QStringLiteral(":detect_leaks=0"));
    }
    host.setProcessEnvironment(environment);
    // Python's unittest reports on standard error; with the channels merged, readAll() below
    // returns those lines too.
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QStringLiteral(PYTHON_BINARY), {QStringLiteral(PYTHON_HOST_SCRIPT), QStringLiteral(ORVOLINK_LIBRARY),
                                              QStringLiteral("ExactlyOnceTest.test_spooler")});
    ASSERT_TRUE(host.waitForStarted(kRunDeadlineMs));
    ASSERT_TRUE(host.waitForFinished(kRunDeadlineMs)) << "the host did not finish";
    const QByteArray said = host.readAll();
    EXPECT_EQ(host.exitCode(), 0) << said.toStdString();
    // An exit code of 0 is not enough, since a skipped test gives it too; the "... ok" shows that
    // the test really ran.
    EXPECT_TRUE(said.contains("test_spooler") && said.contains("... ok")) << said.toStdString();

    for (const char *expected : {"JOB1", "JOB2"}) {
        const std::optional<LoopbackPrinter::Job> received = env().printer().nextJob(kJobDeadlineMs);
        ASSERT_TRUE(received) << "no job " << expected;
        EXPECT_EQ(received->bytes.toStdString(), expected);
    }
    // Waits a full second for a third connection, which is what a repeated job would look like to
    // the printer. A passing run spends that second.
    EXPECT_FALSE(env().printer().nextJob(1000)) << "a job came more than once";
}

TEST_F(SpoolerTest, CommandLinePrintersListsOneNameALine)
{
    const ProgramRun run = qvswitch({QStringLiteral("printers")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    // The order is alphabetical without regard to case, not the order in which the queues were
    // made. The rejecting and the stopped queue are listed as well.
    EXPECT_EQ(run.out.toStdString(), "alpha\nReceipt\nRejecting\nStopped\n");
}

TEST_F(SpoolerTest, CommandLineStoreSendsTheJobToTheNamedSpoolerPrinter)
{
    // The scheduler keeps completed jobs, those of earlier tests included, so the test compares
    // with a count taken beforehand instead of expecting one job.
    const int jobsBefore = int(schedulerJobs().size());
    const ProgramRun run = qvswitch({QStringLiteral("store"), QStringLiteral("--set"), QStringLiteral("Paper Width=58mm"),
                              QStringLiteral("--to"), QStringLiteral("spooler:Receipt")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const std::optional<LoopbackPrinter::Job> received = env().printer().nextJob(kJobDeadlineMs);
    ASSERT_TRUE(received);
    // Compared byte for byte at the printer's end, so anything added or changed on the way through
    // the raw queue shows up.
    EXPECT_TRUE(sameBytes(hexBytes("1B 1D 23 2B 32 30 34 30 30 0A 00 1B 1D 23 57 30 30 30 30 30 0A 00"), received->bytes));
    const QList<SchedulerJob> jobs = schedulerJobs();
    // Must hold before last() is called, which needs a list that is not empty. The list is oldest
    // first, so its last entry is the job just sent.
    ASSERT_EQ(jobs.size(), jobsBefore + 1);
    EXPECT_EQ(jobs.last().title.toStdString(), "Raw ASCII Dump");
}

TEST_F(SpoolerTest, CommandLineFailuresExitOneAndSayWhy)
{
    // Lives through the whole loop, because two rows point the program at its socket.
    SilentScheduler silent;
    ASSERT_TRUE(silent.isListening());
    const struct {
        const char *name;
        QStringList arguments;
        QString server;  // empty: the private scheduler
        // Whether standard error carries the "Open Printer Error!" line, once; the other rows
        // expect it not to appear.
        bool openFailure;
        // Text that standard error must contain, so a row may give just the beginning of a
        // message.
        const char *says;
    } rows[] = {
        {"unknown printer", {"store", "--to", "spooler:NoSuchPrinter"}, {}, true,
         "qvswitch: Error 68: Device unavailable: the print spooler has no printer named \"NoSuchPrinter\"; "
         "0 of 11 bytes sent, 0 acknowledged: the printer took none of the job; sending it again is safe\n"},
        {"rejecting queue", {"self-test", "--to", "spooler:Rejecting"}, {}, false,
         "qvswitch: Error 68: Device unavailable: printer \"Rejecting\" is not accepting jobs"},
        {"list from a silent spooler", {"printers"}, silent.socketPath(), false, "qvswitch: Error 24: Device timeout"},
        {"job to a silent spooler", {"store", "--to", "spooler:Receipt"}, silent.socketPath(), true,
         "qvswitch: Error 24: Device timeout"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const int jobsBefore = int(schedulerJobs().size());
        QElapsedTimer clock;
        clock.start();
        ProgramRun run;
        {
            // The inner block ends the redirection before schedulerJobs() is asked again below;
            // otherwise that question would go to the silent socket. Rows without a server leave
            // the optional empty and the private scheduler in place.
            std::optional<ScopedSpoolerServer> server;
            if (!row.server.isEmpty())
                server.emplace(row.server);
            run = qvswitch(row.arguments);
        }
        EXPECT_LT(clock.elapsed(), kFewSecondsMs);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err.count(QStringLiteral("OrvoLink: Open Printer Error!\n")), row.openFailure ? 1 : 0)
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(row.says))) << run.err.toStdString();
        // A command that fails must leave no job behind, not even in the queue that rejects them.
        EXPECT_EQ(schedulerJobs().size(), jobsBefore);
    }
}

TEST_F(SpoolerTest, CommandLineSpoolerWithoutANameIsAUsageError)
{
    const ProgramRun run = qvswitch({QStringLiteral("store"), QStringLiteral("--to"), QStringLiteral("spooler:")});
    // A usage error exits with 2, apart from the 1 of a delivery that failed.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(QLatin1String("no printer name in 'spooler:'"))) << run.err.toStdString();
}
