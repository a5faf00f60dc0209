// A shop of printers in one qvprinter: every port of a --tcp range, the pty
// and the file, each a printer with its own jobs, stored switches, reports
// and faults; the command lines a shop refuses; and the printers as the live
// page sees them, in-process.
#include "printerprocess.h"
#include "qvprintertestsupport.h"

#include "printershop.h"
#include "switchcommands.h"
#include "testsupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>
#include <map>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ranges are drawn below the kernel's automatic ports (32768 and up), so
// that the clients' own ports never take one.
constexpr int kLowestPort = 20000;
// Highest port a range may reach, one below the first automatic port.
constexpr int kHighestPort = 32767;

// Draws the first port of a range that fits whole. The upper limit of bounded() is exclusive,
// hence the + 2: for 5 ports it is 32764, so the highest first port is 32763 and the range ends at
// 32767 exactly.
quint16 randomFirstPort(int count)
{
    return quint16(QRandomGenerator::global()->bounded(kLowestPort, kHighestPort - count + 2));
}

// Whether `port` on loopback can be bound at this moment.
bool portIsFree(quint16 port)
{
    // If no socket can be made, fd is -1, the bind below fails too, and the port counts as taken.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding without listening is enough to learn whether the port is held. The answer can be
    // outdated as soon as the socket is closed, so callers must still cope with a port that has
    // been taken since.
    const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

QString range(quint16 first, int count)
{
    return QStringLiteral("127.0.0.1:%1-%2").arg(first).arg(first + count - 1);
}

// A TCP printer is named by its port number alone, without the address. The tests look for this
// name in the reports and messages, and as the name of the state file and the paper folder.
QString printerName(int port)
{
    return QStringLiteral("tcp-%1").arg(port);
}

// The printed text of a JSON report, joined from its events in their order. An event without a
// "text" member adds nothing.
QString text(const QJsonObject &report)
{
    QString all;
    for (const QJsonValue &e : report.value(QLatin1String("events")).toArray())
        all += e.toObject().value(QLatin1String("text")).toString();
    return all;
}

// Gives each test its own temporary folder and the means to start a shop on free ports and to
// collect its reports. State folders, paper, links and FIFOs all go under that folder, so no test
// sees another's stored switches.
class Shop : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests may use path() without
    // checking the folder again.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString &name) const { return dir.filePath(name); }

    // qvprinter with `arguments` and a --tcp range of `count` ports, on the
    // first free range found (another program may hold a port of one); it
    // listens on all of them once started. `first` is the range's first port.
    std::unique_ptr<PrinterProcess> startShop(int count, const QStringList &arguments, quint16 &first,
                                              const QString &reportFile = {})
    {
        // A range can't be reserved beforehand, so each attempt simply starts the program on a new
        // random one and sees whether it gets its ports.
        for (int attempt = 0; attempt < 20; ++attempt) {
            first = randomFirstPort(count);
            auto printer = std::make_unique<PrinterProcess>(QStringList{"--tcp", range(first, count)} + arguments,
                                                            QProcessEnvironment::systemEnvironment(), reportFile);
            if (printer->lookForMessage(QStringLiteral("listening on tcp"), 30000))
                return printer;
            // Only exit code 1 together with Error 10048, a port already in use, is worth another
            // range. Every other way of not starting would repeat itself, so it fails at once and
            // shows the messages.
            if (printer->waitForExit() != 1 || !printer->messages().contains(QLatin1String("Error 10048"))) {
                ADD_FAILURE() << "qvprinter did not start:\n" << printer->messages().toStdString();
                return nullptr;
            }
        }
        // Callers get a null pointer besides the recorded failure, so they must assert on the
        // result before using it.
        ADD_FAILURE() << "no free range of " << count << " ports";
        return nullptr;
    }

    // The next `count` reports, by printer; fails on a printer reporting twice.
    std::map<QString, QJsonObject> reportsByPrinter(PrinterProcess &printer, int count)
    {
        // Printers work side by side and their reports come in no fixed order, so they are looked
        // up by name and not by position.
        std::map<QString, QJsonObject> reports;
        for (int i = 0; i < count; ++i) {
            // The 30 seconds are for each report, not for all of them together.
            const std::optional<QJsonObject> report = printer.nextJsonReport(30000);
            // A missing report ends the wait early and leaves the map short; callers notice by
            // comparing its size with `count`.
            if (!report)
                break;
            const QString name = report->value(QLatin1String("printer")).toString();
            // emplace() keeps the first report of a name and refuses the second, which fails the
            // test without stopping it.
            EXPECT_TRUE(reports.emplace(name, *report).second) << "a second report of " << name.toStdString();
        }
        return reports;
    }

    // Removed with its contents when the fixture is destroyed, after the test body and the
    // processes it holds are gone.
    QTemporaryDir dir;
};

// --- one port, one printer -------------------------------------------------------

TEST_F(Shop, EachPortOfARangeIsAPrinterWithItsOwnJobsStoredSwitchesAndPaper)
{
    // Five ports give each role a neighbour that must stay untouched: k = 1 stores settings, k = 3
    // prints the self-test, and 0, 2 and 4 take plain text. The expected message below spells out
    // "5 printers" and first + 4, so it must change along with this number.
    const int count = 5;
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("paper"))));
    // Used again for the restarts below, which must find the same state folder to power on with
    // what this run stored.
    const QStringList options{"--json", "--state", path(QStringLiteral("shop")), "--paper", path(QStringLiteral("paper"))};
    quint16 first = 0;
    std::unique_ptr<PrinterProcess> printer = startShop(count, options, first);
    ASSERT_TRUE(printer);
    EXPECT_FALSE(printer->waitForMessage(QStringLiteral("listening on tcp %1, 5 printers tcp-%2 to tcp-%3")
                                             .arg(range(first, count))
                                             .arg(first)
                                             .arg(first + 4))
                     .isEmpty());

    // Store Settings to the second port, the self-test to the fourth, text to the rest.
    const QByteArray store = storeJob({{"Paper Width", "58mm"}});
    // The client lives for one turn of the loop; its closing at the end of the turn is what ends
    // the job on that port.
    for (int k = 0; k < count; ++k) {
        TcpClient client(quint16(first + k));
        if (k == 1)
            ASSERT_TRUE(client.send(store));
        else if (k == 3)
            ASSERT_TRUE(client.send(SwitchCommands::selfTest()));
        else
            ASSERT_TRUE(client.send(QStringLiteral("port %1\n").arg(first + k).toLatin1()));
    }
    // Waits for all five jobs before anything on disk is looked at.
    const std::map<QString, QJsonObject> reports = reportsByPrinter(*printer, count);
    ASSERT_EQ(reports.size(), size_t(count));
    for (int k = 0; k < count; ++k) {
        SCOPED_TRACE(k);
        const QJsonObject &report = reports.at(printerName(first + k));
        EXPECT_EQ(report.value(QLatin1String("port")).toInt(), first + k);
        EXPECT_EQ(report.value(QLatin1String("job")).toInt(), 1);
        // The storing job's own report already shows the new width; the other four stay at the
        // factory's 76mm.
        EXPECT_EQ(reportedSetting(report, QStringLiteral("Paper Width")), k == 1 ? QStringLiteral("58mm") : QStringLiteral("76mm"));
        if (k != 1 && k != 3) {
            EXPECT_EQ(text(report), QStringLiteral("port %1\n").arg(first + k));
        }
    }
    // Only the port that stored settings has changed its state file; only
    // the one that printed has drawn, in its own folder.
    EXPECT_EQ(QDir(path(QStringLiteral("shop"))).entryList(QDir::Files),
              QStringList{printerName(first + 1) + QStringLiteral(".state")});
    // A line of the state file is a switch number and its value in hex. The 58mm paper width sets
    // 0400 in switch 2.
    EXPECT_TRUE(readWholeFile(path(QStringLiteral("shop/%1.state").arg(printerName(first + 1)))).contains("2 0400\n"));
    const QString picture = path(QStringLiteral("paper/%1/job-0001.png").arg(printerName(first + 3)));
    EXPECT_TRUE(QFileInfo::exists(picture));
    EXPECT_EQ(reports.at(printerName(first + 3)).value(QLatin1String("paper")).toObject().value(QLatin1String("files")).toArray(),
              QJsonArray{picture});
    // The second port's job stored settings and drew nothing. isEmpty() also holds for a folder
    // that doesn't exist, so this passes whether or not the printer made one.
    EXPECT_TRUE(QDir(path(QStringLiteral("paper/%1").arg(printerName(first + 1)))).isEmpty());

    // Each printer numbers its own jobs.
    {
        // Sets bits without writing them to the store, so the second printer gets a job 2 while
        // its stored 58mm stays as it was for the restart below.
        TcpClient again(quint16(first + 1));
        ASSERT_TRUE(again.send(SwitchCommands::setBits("0", "000C")));
    }
    const std::optional<QJsonObject> second = printer->nextJsonReport();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value(QLatin1String("printer")).toString(), printerName(first + 1));
    EXPECT_EQ(second->value(QLatin1String("job")).toInt(), 2);
    printer->terminate();
    EXPECT_EQ(printer->waitForExit(), 0) << printer->messages().toStdString();

    // The next run powers each printer on with its own stored switches;
    // --reset restores every printer's factory state.
    for (const bool reset : {false, true}) {
        // The plain restart has to come first: the reset run overwrites the stored 58mm that the
        // restart must find.
        SCOPED_TRACE(reset ? "reset" : "restart");
        // The same range is used again instead of a new one from startShop(), because the state
        // files are named by port: other ports would be other printers with no stored switches.
        // --once lets the run end by itself after one job on each port.
        PrinterProcess restarted(QStringList{"--tcp", range(first, count), "--once"} + options
                                 + (reset ? QStringList{"--reset"} : QStringList{}));
        // Another program may have taken a port since the first run ended. That says nothing about
        // the shop, so the test is skipped and not failed.
        if (!restarted.lookForMessage(QStringLiteral("listening on tcp"), 30000))
            GTEST_SKIP() << "a port of the range was taken meanwhile: " << restarted.messages().toStdString();
        for (int k = 0; k < count; ++k) {
            TcpClient client(quint16(first + k));
            // Every printer needs some job to give a report. This one writes the switches in force
            // back to the store, so it keeps whatever the printer was powered on with.
            ASSERT_TRUE(client.send(SwitchCommands::writeSwitches()));
        }
        const std::map<QString, QJsonObject> again = reportsByPrinter(restarted, count);
        ASSERT_EQ(again.size(), size_t(count));
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(reportedSetting(again.at(printerName(first + k)), QStringLiteral("Paper Width")),
                      k == 1 && !reset ? QStringLiteral("58mm") : QStringLiteral("76mm"))
                << k;
        }
        EXPECT_EQ(restarted.waitForExit(), 0) << restarted.messages().toStdString();
    }
    // After the reset run the file is still there, with switch 2 back at its factory value.
    EXPECT_TRUE(readWholeFile(path(QStringLiteral("shop/%1.state").arg(printerName(first + 1)))).contains("2 0000\n"));
}

// --once: every printer serves one job, and the program ends once all have.
TEST_F(Shop, TwoHundredPortsAllAcceptAndOnceEndsWhenEachHasServedOne)
{
    const int count = 200;
    quint16 first = 0;
    std::unique_ptr<PrinterProcess> printer =
        startShop(count, {"--json", "--once", "--state", path(QStringLiteral("shop"))}, first);
    ASSERT_TRUE(printer);
    for (int k = 0; k < count; ++k) {
        {
            // The inner block closes the connection before the reports are awaited below; a client
            // still open would leave its job unfinished.
            TcpClient client(quint16(first + k));
            ASSERT_TRUE(client.send(QStringLiteral("port %1\n").arg(first + k).toLatin1())) << first + k;
        }
        // k = 198 is the last but one of 200 ports, so 199 printers have had their job here and
        // one has had none.
        if (k == count - 2) {
            // All but the last served: the shop still waits for it.
            const std::map<QString, QJsonObject> served = reportsByPrinter(*printer, count - 1);
            EXPECT_EQ(served.size(), size_t(count - 1));
            for (const auto &[name, report] : served) {
                // Checks that no job was reported under another printer's name: "port 20007\n"
                // without its first five characters, trimmed, gives "20007", which must belong to
                // "tcp-20007".
                EXPECT_EQ(QStringLiteral("tcp-") + text(report).mid(5).trimmed(), name);
                EXPECT_EQ(report.value(QLatin1String("ending")).toString(), QLatin1String("sender-closed")) << name.toStdString();
            }
            // Under --once the program may not end while a single printer still waits for its job.
            EXPECT_TRUE(printer->isRunning());
        }
    }
    // The loop's final turn served the last port, so one more report is due, and after it the
    // program must end unasked.
    const std::optional<QJsonObject> last = printer->nextJsonReport();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->value(QLatin1String("printer")).toString(), printerName(first + count - 1));
    EXPECT_EQ(printer->waitForExit(), 0) << printer->messages().toStdString();
}

// A pty and a file beside the ports: each its own printer, its own faults
// (a TCP fault is not the pty's), named in the words reports.
TEST_F(Shop, ThePtyAndTheFileArePrintersBesideThePortsWithTheirOwnFaults)
{
    // Where the program puts a link to its pty; the link must be gone again once the program has
    // ended.
    const QString tty = path(QStringLiteral("ttyKitchen"));
    const QString job = path(QStringLiteral("job.prn"));
    writeWholeFile(job, "from the file\n");
    quint16 first = 0;
    // Each kind of printer needs its own way to end a job: the pty after 0.2 s of silence, the
    // file at its end, and the ports by the reset that the fault causes before a byte is read.
    // With all four jobs ended, --once ends the program.
    std::unique_ptr<PrinterProcess> printer =
        startShop(2, {"--pty", tty, "--file", job, "--once", "--quiet-gap", "0.2", "--fault", "reset-after=0",
                      "--state", path(QStringLiteral("shop"))},
                  first);
    ASSERT_TRUE(printer);
    EXPECT_FALSE(printer->waitForMessage(QStringLiteral("faults in force at every TCP port: reset-after=0")).isEmpty());
    // startShop() waits only for the TCP message, so this waits for the pty's before the link is
    // opened.
    EXPECT_FALSE(printer->waitForMessage(QStringLiteral("listening on pty %1 (/dev/pts/").arg(tty)).isEmpty());

    // A job that stores a setting, so that the pty has a state file to show at the end.
    const QByteArray kitchen = storeJob({{"International Character Set", "Japan"}});
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
    const int fd = ::open(QFile::encodeName(tty).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Written in one call, so that no pause within the job can pass for the quiet gap that ends
    // it.
    ASSERT_EQ(::write(fd, kitchen.constData(), size_t(kitchen.size())), kitchen.size());
    ::close(fd);
    for (int k = 0; k < 2; ++k) {
        TcpClient client(quint16(first + k));
        // The result isn't asserted: the fault resets the connection, and whether that reaches the
        // client during the send is a matter of timing.
        client.send("receipt\n");
    }
    // --once ends the program after the fourth job, so the remaining output holds every report in
    // words.
    const QString words = QString::fromUtf8(printer->remainingOutput(30000));
    for (int k = 0; k < 2; ++k) {
        const QString head = QStringLiteral("Job 1 on tcp-%1: ").arg(first + k);
        EXPECT_TRUE(words.contains(head)) << head.toStdString() << "\n" << words.toStdString();
        // reset-after=0 cuts the connection before the first byte, so the job is reported with 0
        // bytes although the client sent some.
        EXPECT_TRUE(words.contains(head + QStringLiteral("0 bytes from tcp 127.0.0.1:")));
    }
    // The SHA-256 line must follow the ending directly. A "Faults:" line between the two would
    // break the match, which shows that the TCP fault isn't the pty's.
    EXPECT_TRUE(words.contains(QStringLiteral("Job 1 on pty: %1 bytes from pty %2, ended after 0.2 s without data\n"
                                              "  SHA-256:")
                                   .arg(kitchen.size())
                                   .arg(tty)))
        << words.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("Job 1 on file: 14 bytes from file %1, ended at the end of the file").arg(job)))
        << words.toStdString();
    // Two lines for the two ports, none for the pty or the file.
    EXPECT_EQ(words.count(QLatin1String("  Faults: reset-after=0\n")), 2) << words.toStdString();
    // The first report starts the output with no newline before it, so the pattern finds three of
    // the four jobs and the + 1 adds the first.
    EXPECT_EQ(words.count(QLatin1String("\nJob ")) + 1, 4);
    EXPECT_TRUE(printer->messages().contains(QStringLiteral("qvprinter: tcp-%1: job 1 from tcp 127.0.0.1:").arg(first)));
    EXPECT_EQ(printer->waitForExit(), 0) << printer->messages().toStdString();
    // Only the pty's job stored a setting, so the ports and the file leave no state file behind.
    EXPECT_EQ(QDir(path(QStringLiteral("shop"))).entryList(QDir::Files), QStringList{QStringLiteral("pty.state")});
    EXPECT_FALSE(QFileInfo(tty).isSymLink());
}

// A FIFO whose writer has not come yet, or writes slowly, holds up no port.
TEST_F(Shop, AFileThatIsSlowToComeHoldsUpNoPort)
{
    // Opening a FIFO to read normally blocks until a writer opens it, and reading blocks while the
    // writer is silent. A shop that waited for either would leave its ports unserved.
    const QString fifo = path(QStringLiteral("jobs.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    quint16 first = 0;
    std::unique_ptr<PrinterProcess> printer =
        startShop(2, {"--file", fifo, "--json", "--state", path(QStringLiteral("shop"))}, first);
    ASSERT_TRUE(printer);
    {
        // Nobody has opened the FIFO for writing yet, so this job must get through while the file
        // printer still waits for its writer.
        TcpClient client(quint16(first + 1));
        ASSERT_TRUE(client.send("while the file waits\n"));
    }
    std::optional<QJsonObject> report = printer->nextJsonReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->value(QLatin1String("printer")).toString(), printerName(first + 1));

    // Opening to write blocks until the other end is open for reading, so getting past this line
    // means that the shop has the FIFO open.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Five bytes and no close: the file's job has begun and stays open while the next port is
    // served.
    ASSERT_EQ(::write(fd, "half ", 5), 5);
    {
        TcpClient client(first);
        ASSERT_TRUE(client.send("while the file streams\n"));
    }
    report = printer->nextJsonReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->value(QLatin1String("printer")).toString(), printerName(first));
    // With the writer's close the FIFO reaches its end, and that ends the file's job.
    ASSERT_EQ(::write(fd, "and the rest\n", 13), 13);
    ::close(fd);
    report = printer->nextJsonReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->value(QLatin1String("printer")).toString(), QLatin1String("file"));
    // Both writes make one job; the pause between them, in which a port was served, doesn't split
    // it.
    EXPECT_EQ(text(*report), QLatin1String("half and the rest\n"));
    EXPECT_EQ(report->value(QLatin1String("ending")).toString(), QLatin1String("end-of-file"));
    // Without --once the ports go on listening after the file has ended, so the program has to be
    // told to stop.
    printer->terminate();
    EXPECT_EQ(printer->waitForExit(), 0) << printer->messages().toStdString();
}

// Two of three printers are in the middle of a job when the program is stopped. Both jobs must be
// reported as far as they were read, and the idle printer in between must add no report.
TEST_F(Shop, StoppingReportsEveryPrintersJobBeingRead)
{
    quint16 first = 0;
    std::unique_ptr<PrinterProcess> printer = startShop(3, {"--json", "--state", path(QStringLiteral("shop"))}, first);
    ASSERT_TRUE(printer);
    // Both clients stay open to the end of the test; closing one would end its job as
    // sender-closed and not as stopped.
    TcpClient a(first);
    TcpClient c(quint16(first + 2));
    ASSERT_TRUE(a.send("half a job from a"));
    ASSERT_TRUE(c.send("half a job from c"));
    // Waits until both jobs have begun. A stop that came earlier might find no job to report.
    ASSERT_FALSE(printer->waitForMessage(QStringLiteral("tcp-%1: job 1 from").arg(first)).isEmpty());
    ASSERT_FALSE(printer->waitForMessage(QStringLiteral("tcp-%1: job 1 from").arg(first + 2)).isEmpty());
    printer->terminate();
    const std::map<QString, QJsonObject> reports = reportsByPrinter(*printer, 2);
    ASSERT_EQ(reports.size(), 2u);
    for (const auto &[name, report] : reports) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(report.value(QLatin1String("ending")).toString(), QLatin1String("stopped"));
        // Each text is 17 characters long, so nothing that was sent may be missing from the
        // report.
        EXPECT_EQ(report.value(QLatin1String("bytes")).toInt(), 17);
    }
    EXPECT_EQ(printer->waitForExit(), 0);
}

// The reports are shared: once one cannot be written, nobody can see any
// printer's jobs, and every printer stops, also those still waiting.
TEST_F(Shop, AReportThatCannotBeWrittenStopsEveryPrinter)
{
    // The reports go to /dev/full, where every write fails for lack of space.
    quint16 first = 0;
    // A full disk under the reports.
    std::unique_ptr<PrinterProcess> printer =
        startShop(3, {"--json", "--state", path(QStringLiteral("shop"))}, first, QStringLiteral("/dev/full"));
    ASSERT_TRUE(printer);
    {
        TcpClient client(quint16(first + 1));
        ASSERT_TRUE(client.send("nobody reads this report\n"));
    }
    // No terminate() here: the one failed report has to end the program, although two printers
    // never had a job.
    EXPECT_EQ(printer->waitForExit(), 1) << printer->messages().toStdString();
    EXPECT_TRUE(printer->messages().contains(QStringLiteral("tcp-%1: job 1: Error 57: Device I/O error: cannot write the report").arg(first + 1)))
        << printer->messages().toStdString();
}

// --- what a shop refuses ----------------------------------------------------------

TEST_F(Shop, RefusesRangesThatHoldNoPrinterOrTooManyOrTheSamePortTwice)
{
    // Each case is a command line and a part of the message it must give. Ports are compared by
    // number even across addresses, since a printer's name holds only the port: [::1]:20010
    // clashes with 20000-20010. The limit counts all ranges together: 1-4000 and 5000-5100 make
    // 4000 + 101 = 4101, above 4096.
    const struct {
        QStringList arguments;
        const char *mention;
    } cases[] = {
        {{"--tcp", "127.0.0.1:20010-20000"}, "--tcp 127.0.0.1:20010-20000: the range runs backwards and holds no port; give the first port, then the last, such as 20000-20010"},
        {{"--tcp", "20000-"}, "--tcp 20000-: a range is two port numbers, the first and the last"},
        {{"--tcp", "-20000"}, "--tcp -20000: a range is two port numbers"},
        {{"--tcp", "127.0.0.1:"}, "--tcp 127.0.0.1:: the port must be a number from 0 to 65535"},
        {{"--tcp", "20000-20001-20002"}, "a range is two port numbers"},
        {{"--tcp", "0-10"}, "--tcp 0-10: the ports of a range are numbers from 1 to 65535"},
        {{"--tcp", "65000-65536"}, "the ports of a range are numbers from 1 to 65535"},
        {{"--tcp", "65000-99999"}, "the ports of a range are numbers from 1 to 65535"},
        {{"--tcp", "20000-20010", "--tcp", "[::1]:20010"},
         "--tcp [::1]:20010 overlaps --tcp 20000-20010 at port 20010: each port is one printer"},
        {{"--tcp", "20005", "--tcp", "127.0.0.1:20000-20010"}, "overlaps --tcp 20005 at port 20005"},
        {{"--tcp", "20000", "--tcp", "20000"}, "overlaps --tcp 20000 at port 20000"},
        {{"--tcp", "1-5000"}, "--tcp 1-5000: 5000 ports in all, more than the 4096 printers one qvprinter serves"},
        {{"--tcp", "1-4000", "--tcp", "5000-5100"}, "4101 ports in all, more than the 4096"},
        {{"--tcp", "0", "--tcp", "9100"}, "--tcp 0: any free port (0) is for a lone printer"},
        {{"--tcp", "0", "--pty", "tty"}, "--tcp 0: any free port (0) is for a lone printer"},
        {{"--tcp", "20000-20001", "--quiet-gap", "1"}, "--quiet-gap is for --pty only"},
        {{"--tcp", "20000", "--pty", "tty", "--fault", "no-such"}, "--fault no-such: no such fault"},
        {{"--pty", "tty", "--file", "job", "--fault", "no-accept"}, "--fault no-accept: this fault is for --tcp only"},
        {{"--tcp", "20000", "--file", "job", "--fault", "cts-off"}, "--fault cts-off: this fault is for --pty only"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // Every case also names a state folder, so that the check after the loop can show that
        // none of the refused runs created it.
        const Finished run = qvprinter(c.arguments + QStringList{"--state", path(QStringLiteral("shop"))});
        // Exit code 2 is for a command line that is refused; failures met while starting or
        // serving give 1, as in the other tests.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(QLatin1String(c.mention))) << run.err.toStdString();
    }
    // The refusal must come before anything is written to disk.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("shop"))));
}

// Three ways to fail after the command line has been accepted, each with exit code 1 and a
// numbered error: a file where the state folder should be, a state file that can't be read, and a
// port that is taken.
TEST_F(Shop, FailsWithANumberedErrorForAStateFileWhereAFolderIsNeededOrAPortItCannotTake)
{
    writeWholeFile(path(QStringLiteral("switches")), "# one printer's\n");
    const Finished file = qvprinter({"--tcp", "20000-20001", "--state", path(QStringLiteral("switches"))});
    EXPECT_EQ(file.exitCode, 1);
    EXPECT_TRUE(file.err.contains(QStringLiteral("Error 75: Path/File access error: --state %1: 2 printers keep their "
                                                 "stored switches in a folder, a file each (tcp-20000.state, ...), "
                                                 "and this is not a folder")
                                      .arg(path(QStringLiteral("switches")))))
        << file.err.toStdString();
    // The file given by mistake must keep its contents.
    EXPECT_EQ(readWholeFile(path(QStringLiteral("switches"))), QByteArray("# one printer's\n"));

    // A state file in the folder that is none: named, and nothing serves.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("shop"))));
    writeWholeFile(path(QStringLiteral("shop/tcp-20001.state")), "0 0000\n1 zzzz\n");
    const Finished bad = qvprinter({"--tcp", "20000-20001", "--pty", path(QStringLiteral("tty")), "--state",
                               path(QStringLiteral("shop"))});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("Error 321: Invalid file format: '%1' line 2")
                                     .arg(path(QStringLiteral("shop/tcp-20001.state")))))
        << bad.err.toStdString();
    EXPECT_TRUE(bad.err.contains(QLatin1String("'qvprinter --reset' restores the factory state")));
    // One bad state file keeps the whole shop from opening, so the pty's link must not appear
    // either.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tty"))));

    // A port in the middle of the range is taken: the error names it, and
    // no printer serves.
    QTcpServer taken;
    // Stays 0 until a usable port is found, which also ends the loop.
    quint16 port = 0;
    for (int attempt = 0; attempt < 50 && port == 0; ++attempt) {
        // The candidate is the middle of three ports, so both neighbours stay within the drawn
        // range. If 25000 is drawn, the test holds 25001 and gives the program 25000-25002. The
        // neighbours must be free, or the error could name one of them.
        const quint16 candidate = quint16(randomFirstPort(3) + 1);
        if (portIsFree(quint16(candidate - 1)) && portIsFree(quint16(candidate + 1))
            && taken.listen(QHostAddress::LocalHost, candidate))
            port = candidate;
    }
    ASSERT_NE(port, 0);
    const Finished busy = qvprinter({"--tcp", range(quint16(port - 1), 3), "--json", "--state", path(QStringLiteral("busy"))});
    EXPECT_EQ(busy.exitCode, 1);
    EXPECT_TRUE(busy.out.isEmpty());
    EXPECT_TRUE(busy.err.contains(QStringLiteral("Error 10048: cannot listen on 127.0.0.1:%1: ").arg(port)))
        << busy.err.toStdString();
    // The port before the taken one could be had, yet it must not be announced: the shop opens all
    // of its ports or none.
    EXPECT_FALSE(busy.err.contains(QLatin1String("listening on"))) << busy.err.toStdString();
}

// --- the printers as the live page sees them -------------------------------------

// Runs the event loop until `done`, at most `ms`.
bool spinUntil(const std::function<bool()> &done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so something that is already true succeeds even
    // with no time left.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // The limit of 50 ms brings control back to test the condition and the deadline again when
        // few events arrive.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Builds a PrinterShop in the test's own process and listens to its signals: plan() turns the
// options into printers, build() makes them and open() takes the ports. Two printers are enough to
// show that jobs, kept bytes and stored switches don't mix.
TEST_F(Shop, EachPrinterSignalsItsEndedJobsWithTheirBytesAndItsStoredSwitchesWhenTheyChange)
{
    QBuffer reports;
    ASSERT_TRUE(reports.open(QIODevice::WriteOnly));
    QString messageText;
    QTextStream messages(&messageText);
    PrinterOptions options;
    options.json = true;
    options.statePath = path(QStringLiteral("shop"));
    // Declared after the buffer and the stream it is given, so it is destroyed before them.
    std::unique_ptr<PrinterShop> shop;
    quint16 first = 0;
    // The same search for a free range as in startShop(), with open() returning the error that the
    // program would print.
    for (int attempt = 0; attempt < 20 && !shop; ++attempt) {
        first = randomFirstPort(2);
        options.tcp = {PrinterOptions::TcpPorts{range(first, 2), QHostAddress(QHostAddress::LocalHost), first,
                                                quint16(first + 1)}};
        const Result<QList<ShopPrinter::Plan>> plans = PrinterShop::plan(options);
        ASSERT_TRUE(plans.ok()) << plans.error().toString().toStdString();
        shop = std::make_unique<PrinterShop>(reports, messages);
        ASSERT_FALSE(shop->build(plans.value(), PrinterShop::serving(options)));
        if (const OrvoError error = shop->open()) {
            // Only a port in use leads to another range. Every other error ends the test.
            ASSERT_EQ(error.number(), 10048) << error.toString().toStdString();
            shop.reset();
        }
    }
    ASSERT_TRUE(shop);
    ASSERT_EQ(shop->printers().size(), 2u);
    ShopPrinter *keeper = shop->printer(printerName(first));
    ShopPrinter *other = shop->printer(printerName(first + 1));
    ASSERT_TRUE(keeper && other);
    EXPECT_EQ(keeper->port(), first);
    EXPECT_EQ(keeper->address(), QStringLiteral("tcp 127.0.0.1:%1").arg(first));
    EXPECT_EQ(keeper->statePath(), path(QStringLiteral("shop/tcp-%1.state").arg(first)));
    EXPECT_EQ(keeper->faultLine(), FaultPlan::Line::Tcp);
    // Enough for the whole settings job sent below. The other printer is given no such limit, to
    // show what a printer hands over without one.
    keeper->setKeptJobBytes(1024);

    // The signals carry no printer name, so each handler adds the name of the printer it is
    // connected to.
    std::vector<std::pair<QString, EndedJob>> ended;
    std::vector<std::pair<QString, SwitchBank::Words>> stored;
    for (ShopPrinter *printer : {keeper, other}) {
        QObject::connect(printer, &ShopPrinter::jobEnded, printer,
                         [&ended, printer](const EndedJob &job) { ended.emplace_back(printer->name(), job); });
        QObject::connect(printer, &ShopPrinter::switchesChanged, printer,
                         [&stored, printer](const SwitchBank::Words &words) { stored.emplace_back(printer->name(), words); });
    }

    // Store Settings to the first printer: its whole job, and its new switches.
    const QByteArray store = storeJob({{"Paper Width", "58mm"}});
    {
        TcpClient client(first);
        ASSERT_TRUE(client.send(store));
    }
    // The shop lives in this thread, so its side of the job moves on as spinUntil() runs the event
    // loop.
    ASSERT_TRUE(spinUntil([&] { return ended.size() == 1; }));
    EXPECT_EQ(ended[0].first, printerName(first));
    const EndedJob &job = ended[0].second;
    EXPECT_EQ(job.summary.printer, printerName(first));
    EXPECT_EQ(job.summary.port, first);
    EXPECT_EQ(job.summary.bytes, store.size());
    EXPECT_EQ(job.summary.ending.name(), QStringLiteral("sender-closed"));
    EXPECT_EQ(job.summary.ending.unread, 0);
    EXPECT_EQ(job.bytes, store);
    EXPECT_TRUE(job.whole);
    // Exactly one signal, and it must have come by the time the job is reported as ended.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].first, printerName(first));
    // The same change that the state file shows as "2 0400": the word at index 2, with the others
    // still 0.
    EXPECT_EQ(stored[0].second, (SwitchBank::Words{0, 0, 0x0400, 0, 0}));
    EXPECT_EQ(keeper->switches().stored(), stored[0].second);
    EXPECT_EQ(other->switches().stored(), SwitchBank::Words{});

    // Set without write changes no stored switch; a printer that keeps no
    // bytes hands none over.
    {
        TcpClient client(quint16(first + 1));
        ASSERT_TRUE(client.send(SwitchCommands::setBits("2", "0400")));
    }
    ASSERT_TRUE(spinUntil([&] { return ended.size() == 2; }));
    EXPECT_EQ(ended[1].first, printerName(first + 1));
    EXPECT_TRUE(ended[1].second.bytes.isEmpty());
    EXPECT_FALSE(ended[1].second.whole);
    // Still the one entry from the first printer's job.
    EXPECT_EQ(stored.size(), 1u);

    // A job longer than the bytes kept: its start, and not whole.
    keeper->setKeptJobBytes(4);
    {
        // Ten bytes against a limit of 4: "0123" is handed over and `whole` is false.
        TcpClient client(first);
        ASSERT_TRUE(client.send("0123456789"));
    }
    ASSERT_TRUE(spinUntil([&] { return ended.size() == 3; }));
    EXPECT_EQ(ended[2].second.bytes, QByteArray("0123"));
    EXPECT_FALSE(ended[2].second.whole);
    // The third job of the shop but the second of this printer: the numbers count per printer.
    EXPECT_EQ(ended[2].second.summary.job, 2);

    // Connected before stop() and checked right after it with no event loop in between, so with no
    // job open stop() must finish before it returns.
    bool finished = false;
    QObject::connect(shop.get(), &PrinterShop::finished, shop.get(), [&finished] { finished = true; });
    shop->stop();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(keeper->isFinished() && other->isFinished());
    EXPECT_FALSE(shop->hadErrors()) << messageText.toStdString();
    // One line of JSON for each of the three jobs; stopping idle printers adds none.
    EXPECT_EQ(reports.data().count('\n'), 3);
}

} // namespace
