// The qvprinter program as users and scripts run it: jobs over real
// loopback TCP, a real pty and files, the stored switches across restarts,
// and every way a careless user or sender can get it wrong.
#include "printerprocess.h"
#include "qvprintertestsupport.h"

#include "qvswitchtestsupport.h"
#include "switchcommands.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <QDeadlineTimer>
#include <QThread>

#include <optional>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder and no
// state file of its own. Runs inside one test that use withState share that file, which is how the
// restart tests carry switches from one process to the next. The folder and what is in it go when
// the fixture is destroyed.
class Qvprinter : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString &name) const { return dir.filePath(name); }
    QString statePath() const { return path(QStringLiteral("switches")); }
    // The program with the test's own state file.
    QStringList withState(QStringList arguments) const
    {
        // The list was taken by value, so appending leaves the caller's list as it was.
        return arguments << QStringLiteral("--state") << statePath();
    }

    QTemporaryDir dir;
};

// A key that is absent, or holds something other than an array, comes back as an empty array, so
// callers cannot tell these from an array with no entries.
QJsonArray array(const QJsonObject &report, const char *key)
{
    return report.value(QLatin1String(key)).toArray();
}

// Keeps the order of the report, so a comparison checks sequence as well as content. An entry
// without a name still adds an empty string and makes the comparison fail instead of being passed
// over.
QStringList eventNames(const QJsonObject &report)
{
    QStringList names;
    for (const QJsonValue &e : array(report, "events"))
        names << e.toObject().value(QLatin1String("event")).toString();
    return names;
}

// The five switch words, 0 to 4, as four hex digits each, in the form the report's "working" and
// "stored" arrays use. Paper Width 58mm is mask 0400 in switch 2, so alone it reads 0000 0000 0400
// 0000 0000.
QJsonArray words(const char *a, const char *b, const char *c, const char *d, const char *e)
{
    return QJsonArray{QLatin1String(a), QLatin1String(b), QLatin1String(c), QLatin1String(d), QLatin1String(e)};
}

// For runs that must give exactly one JSON line. The count uses EXPECT because ASSERT cannot be
// used in a function that returns a value. Output that does not parse, two reports in a row
// included, yields an empty object, so the caller's own checks fail too.
QJsonObject onlyReport(const Finished &f)
{
    EXPECT_EQ(f.out.count('\n'), 1) << f.out.left(500).toStdString();
    return QJsonDocument::fromJson(f.out).object();
}

// --- TCP -------------------------------------------------------------------------

TEST_F(Qvprinter, ServesTcpConnectionsOneAtATimeAndKeepsServingAfterGarbage)
{
    // Port 0 lets the system pick a free port, so tests can run side by side; the port chosen is
    // then read from the printer's messages.
    PrinterProcess printer(withState({"--tcp", "0", "--json"}));
    const QString listening = printer.waitForMessage(QStringLiteral("listening on tcp "));
    EXPECT_TRUE(listening.contains(QLatin1String("tcp 127.0.0.1:"))) << listening.toStdString();
    const quint16 port = printer.waitForTcpPort();
    ASSERT_NE(port, 0);

    // A starts its job; B connects meanwhile, sends all and leaves; B's
    // bytes wait their turn and never mix with A's.
    const QByteArray jobA = storeJob({{"Paper Width", "58mm"}, {"Code Page", "3041 (Maltese)"}});
    // B sets only Buffer Size. That makes leakage visible both ways: the first report must still
    // show the large buffer, and the second must show A's stored words together with B's own bit.
    const QByteArray jobB = storeJob({{"Buffer Size", "Small (256 bytes)"}});
    TcpClient a(port);
    // A switch command is 11 bytes long, so 15 bytes end four bytes into A's second command. Bytes
    // of B let in at this point would break that command and change A's byte count.
    ASSERT_TRUE(a.send(jobA.left(15)));
    TcpClient b(port);
    ASSERT_TRUE(b.send(jobB));
    b.close();
    ASSERT_TRUE(a.send(jobA.mid(15)));
    a.close();

    const auto first = printer.nextJsonReport();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value(QLatin1String("job")).toInt(), 1);
    EXPECT_EQ(first->value(QLatin1String("bytes")).toInt(), jobA.size());
    // Paper Width needs a single set; Code Page is a field of several bits, so it is cleared
    // before its new value is set. The write at the end stores the result.
    EXPECT_EQ(eventNames(*first), (QStringList{"set", "clear", "set", "write"}));
    EXPECT_EQ(reportedSetting(*first, QStringLiteral("Code Page")), QStringLiteral("3041 (Maltese)"));
    EXPECT_EQ(reportedSetting(*first, QStringLiteral("Buffer Size")), QStringLiteral("Large (2 k)"));

    const auto second = printer.nextJsonReport();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value(QLatin1String("job")).toInt(), 2);
    EXPECT_EQ(second->value(QLatin1String("bytes")).toInt(), jobB.size());
    // The stored words add up over the jobs: 0400 and 4F00 come from A's paper width and code
    // page, 0200 from B's buffer size.
    EXPECT_EQ(array(*second, "stored"), words("0000", "0000", "0400", "4F00", "0200"));

    // A megabyte of random bytes: reported byte for byte, and the next job is served.
    const QByteArray garbage = randomBytes(1024 * 1024, 9100);
    TcpClient c(port);
    ASSERT_TRUE(c.send(garbage));
    c.close();
    const auto third = printer.nextJsonReport(30000);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->value(QLatin1String("bytes")).toInt(), garbage.size());
    EXPECT_FALSE(array(*third, "unknown").isEmpty());
    // A sum of bytes could hide a gap and an overlap that cancel out, so the parts of the report
    // are checked against the job as well.
    EXPECT_TRUE(reportTilesJob(*third));

    TcpClient d(port);
    ASSERT_TRUE(d.send(SwitchCommands::selfTest()));
    d.close();
    const auto fourth = printer.nextJsonReport();
    ASSERT_TRUE(fourth);
    // Exactly one event: nothing left undecided at the end of the random bytes may run over into
    // this job.
    EXPECT_EQ(eventNames(*fourth), QStringList{"self-test"});

    printer.terminate();
    // Being told to terminate is a normal end for a printer that serves until stopped, so the exit
    // code is 0 and not an error.
    EXPECT_EQ(printer.waitForExit(), 0) << printer.messages().toStdString();
}

// The first client connects and never sends or closes, so only the 0.3 s idle timeout can free the
// printer. The second has sent its job and left by then, and its bytes must still be there when
// its turn comes.
TEST_F(Qvprinter, CutsOffASilentClientAndServesTheOneWaitingBehindIt)
{
    PrinterProcess printer(withState({"--tcp", "127.0.0.1:0", "--json", "--idle-timeout", "0.3"}));
    const quint16 port = printer.waitForTcpPort();
    ASSERT_NE(port, 0);

    TcpClient silent(port);
    TcpClient waiting(port);
    ASSERT_TRUE(waiting.send(SwitchCommands::writeSwitches()));
    waiting.close();

    const auto first = printer.nextJsonReport();
    ASSERT_TRUE(first);
    // A connection that brought nothing still counts as a job and gets a report, with 0 bytes and
    // no events. This keeps job numbers in step with connections.
    EXPECT_EQ(first->value(QLatin1String("bytes")).toInt(), 0);
    EXPECT_TRUE(array(*first, "events").isEmpty());
    EXPECT_FALSE(printer.waitForMessage(QStringLiteral("job 1 from tcp 127.0.0.1:")).isEmpty());
    EXPECT_FALSE(printer.waitForMessage(QStringLiteral("cut off after 0.3 s without data")).isEmpty());

    const auto second = printer.nextJsonReport();
    ASSERT_TRUE(second);
    EXPECT_EQ(eventNames(*second), QStringList{"write"});
    printer.terminate();
    EXPECT_EQ(printer.waitForExit(), 0);
}

// Runs four endings against one printer: close or reset, with the printer free or held by another
// connection. The rows that wait use two jobs, so the numbers run 1, 2, then 3 and 4, then 5 and
// 6. Lines for standard output are gathered on the way and checked after the printer has stopped.
TEST_F(Qvprinter, NamesEachTcpJobsSenderAndHowItsConnectionEnded)
{
    // The long idle timeout keeps the silent connection that holds the printer from being cut off,
    // which would change how its job is said to end.
    PrinterProcess printer(withState({"--tcp", "0", "--idle-timeout", "60"}));
    const quint16 port = printer.waitForTcpPort();
    ASSERT_NE(port, 0);
    const QString reset = QStringLiteral("broken off: the sender reset the connection");
    const QString closed = QStringLiteral("ended by the sender's close");
    const struct {
        const char *what;
        bool waitsItsTurn;  // behind a connection that holds the printer
        bool resets;
        QString says;
    } rows[] = {
        {"closes", false, false, closed},
        {"resets", false, true, reset},
        {"closes before its turn", true, false, closed},
        {"resets before its turn", true, true, reset},
    };
    const auto from = [](quint16 clientPort) { return QStringLiteral("from tcp 127.0.0.1:%1").arg(clientPort); };
    QStringList expected;
    int job = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        std::optional<TcpClient> ahead;
        if (row.waitsItsTurn) {
            ahead.emplace(port);
            ++job;
            // Waits until the printer is receiving from this connection. Without that, the client
            // below might be taken first and the row would not test a job that waits.
            ASSERT_FALSE(printer.waitForMessage(QStringLiteral("job %1 %2: receiving").arg(job).arg(from(ahead->localPort())))
                             .isEmpty());
            expected << QStringLiteral("Job %1: 0 bytes %2, %3").arg(job).arg(from(ahead->localPort()), closed);
        }
        TcpClient client(port);
        // Taken while the connection is open, since the sender has to be recognised by this port
        // after it has gone.
        const quint16 clientPort = client.localPort();
        ASSERT_TRUE(client.send(SwitchCommands::selfTest()));
        if (row.resets)
            client.reset();
        else
            client.close();
        // The holder lets go only after the client has closed or reset, so the client is surely
        // gone before its turn starts.
        if (ahead)
            ahead->close();
        ++job;
        // The sender is named by its address, also when it has gone before its turn.
        ASSERT_FALSE(printer.waitForMessage(QStringLiteral("job %1 %2: receiving").arg(job).arg(from(clientPort)))
                         .isEmpty())
            << printer.messages().toStdString();
        if (row.resets) {
            EXPECT_FALSE(printer.waitForMessage(QStringLiteral("job %1 %2: %3").arg(job).arg(from(clientPort), reset))
                             .isEmpty())
                << printer.messages().toStdString();
        }
        // The number of bytes is left open here: a TCP reset can discard data that the receiver
        // had not read yet.
        expected << QStringLiteral("bytes %1, %2").arg(from(clientPort), row.says);
    }
    printer.terminate();
    // Read after the stop, so the reports of all jobs are in the text.
    const QString words = QString::fromUtf8(printer.remainingOutput());
    for (const QString &line : expected)
        EXPECT_TRUE(words.contains(line)) << "missing: " << line.toStdString() << "\n" << words.toStdString();
    // One report line for each job counted, 6 in all; a job reported twice or left out changes the
    // count.
    EXPECT_EQ(words.count(QLatin1String(" bytes from tcp ")), job) << words.toStdString();
}

// Two ways for a job to stop short: the sender leaves in the middle of a command, or the printer
// is stopped while the sender is still connected. Both must give a report.
TEST_F(Qvprinter, ReportsAJobCutMidCommandAndOneBrokenOffByStopping)
{
    PrinterProcess printer(withState({"--tcp", "0", "--json"}));
    const quint16 port = printer.waitForTcpPort();
    ASSERT_NE(port, 0);
    {
        TcpClient client(port);
        // Seven of the command's 11 bytes: ESC, GS, #, +, the switch number 2 and the first two
        // digits, 04, of its mask. An unfinished command must not be carried out, so all seven
        // come back as one unknown stretch from offset 0.
        ASSERT_TRUE(client.send(SwitchCommands::setBits("2", "0400").left(7)));
    }
    const auto cut = printer.nextJsonReport();
    ASSERT_TRUE(cut);
    const QJsonArray unknown = array(*cut, "unknown");
    ASSERT_EQ(unknown.size(), 1);
    EXPECT_EQ(unknown[0].toObject().value(QLatin1String("hex")).toString(), QLatin1String("1b 1d 23 2b 32 30 34"));
    EXPECT_EQ(unknown[0].toObject().value(QLatin1String("offset")).toInt(), 0);

    // This client stays open to the end of the test, so the stop alone can end job 2. The byte
    // count is not checked, as the stop may come before both bytes are read.
    TcpClient halfway(port);
    ASSERT_TRUE(halfway.send(hexBytes("41 42")));
    // Stop the printer while it reads the job.
    ASSERT_FALSE(printer.waitForMessage(QStringLiteral("job 2 from tcp 127.0.0.1:")).isEmpty());
    printer.terminate();
    const auto stopped = printer.nextJsonReport();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->value(QLatin1String("job")).toInt(), 2);
    EXPECT_EQ(printer.waitForExit(), 0);
    EXPECT_TRUE(printer.messages().contains(QLatin1String("broken off: the virtual printer was stopped")))
        << printer.messages().toStdString();
}

// Nothing stops the printer here: the output is read until the program ends by itself after one
// job. The report must be the very first text on standard output. Its 22 bytes are one set command
// and one write command of 11 bytes each.
TEST_F(Qvprinter, EndsAfterTheFirstJobWithOnce)
{
    PrinterProcess printer(withState({"--tcp", "0", "--once"}));
    const quint16 port = printer.waitForTcpPort();
    ASSERT_NE(port, 0);
    TcpClient client(port);
    ASSERT_TRUE(client.send(storeJob({{"Paper Width", "58mm"}})));
    client.close();
    const QString words = QString::fromUtf8(printer.remainingOutput());
    EXPECT_TRUE(words.startsWith(QLatin1String("Job 1: 22 bytes from tcp 127.0.0.1:"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QLatin1String("    Paper Width ................................... 58mm\n")))
        << words.toStdString();
    EXPECT_EQ(printer.waitForExit(), 0);
}

// --- pty ---------------------------------------------------------------------------

TEST_F(Qvprinter, TakesJobsOnItsPtyUntilTheLineIsQuietAndRemovesTheLinkAfter)
{
    const QString link = path(QStringLiteral("ttyQV318"));
    // A serial line has no close that marks the end of a job, so silence does: 0.2 s without data
    // ends it.
    PrinterProcess printer(withState({"--pty", link, "--json", "--quiet-gap", "0.2"}));
    ASSERT_FALSE(printer.waitForMessage(QStringLiteral("listening on pty ")).isEmpty());
    ASSERT_TRUE(QFileInfo(link).isSymLink());

    // Every byte value, then a Store Settings job, in two writes.
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    const QByteArray store = storeJob({{"International Character Set", "Japan"}});
    // O_NOCTTY keeps the terminal behind the link from becoming the test's controlling terminal.
    const int fd = ::open(QFile::encodeName(link).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Both writes follow at once, well inside the quiet gap, so they count as one job. A pause
    // between them longer than the gap would split it in two.
    ASSERT_EQ(::write(fd, everyByte.constData(), size_t(everyByte.size())), everyByte.size());
    ASSERT_EQ(::write(fd, store.constData(), size_t(store.size())), store.size());
    ::close(fd);

    const auto first = printer.nextJsonReport();
    ASSERT_TRUE(first);
    // The exact count also shows that the line is raw: a terminal that processes output would add
    // a carriage return before each line feed.
    EXPECT_EQ(first->value(QLatin1String("bytes")).toInt(), everyByte.size() + store.size());
    EXPECT_TRUE(reportTilesJob(*first));
    EXPECT_EQ(reportedSetting(*first, QStringLiteral("International Character Set")), QStringLiteral("Japan"));
    // The bytes came through raw: 0A stays 0A inside the text 20 to FF.
    const QJsonArray events = array(*first, "events");
    QString allText;
    for (const QJsonValue &e : events)
        allText += e.toObject().value(QLatin1String("text")).toString();
    // Latin-1 maps each byte to the character with the same number, so the 224 bytes from 20 to FF
    // can be looked up as one string. The texts are joined first because the report may spread
    // them over several events.
    EXPECT_TRUE(allText.contains(QString::fromLatin1(everyByte.mid(0x20))));
    EXPECT_TRUE(allText.contains(QLatin1String("\n\r")));

    // A second job after a quiet gap is a job of its own.
    const int again = ::open(QFile::encodeName(link).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(again, 0);
    // The literal is in two parts because d is a hex digit: written as one, the escape would run
    // on past 1b.
    ASSERT_EQ(::write(again, "\x1b" "d0", 3), 3);
    ::close(again);
    const auto second = printer.nextJsonReport();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value(QLatin1String("job")).toInt(), 2);
    EXPECT_EQ(eventNames(*second), QStringList{"OC_FULL_CUT"});

    printer.terminate();
    EXPECT_EQ(printer.waitForExit(), 0);
    // isSymLink looks at the link itself, so a link left behind would be noticed even with its
    // terminal gone.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

// A path that already holds a user's file is refused with an error that names it; the file must be
// neither replaced by the link nor emptied.
TEST_F(Qvprinter, LeavesAFileAtThePtyPathAlone)
{
    const QString taken = path(QStringLiteral("notes.txt"));
    writeWholeFile(taken, "mine");
    const Finished f = qvprinter(withState({"--pty", taken}));
    EXPECT_EQ(f.exitCode, 1);
    EXPECT_TRUE(f.err.contains(QLatin1String("Error 75")) && f.err.contains(taken)) << f.err.toStdString();
    EXPECT_EQ(readWholeFile(taken), QByteArray("mine"));
}

// --- files, and the utility's job end to end ---------------------------------------

TEST_F(Qvprinter, DecodesWhatQvswitchStoredToAFileAndFromStandardInput)
{
    const QString job = path(QStringLiteral("store.prn"));
    const Finished stored = runToEnd(QStringLiteral(QVSWITCH_BINARY),
                                     {"store", "--set", "Paper Width=58mm", "--set", "Code Page=1252 (Windows Latin-1)",
                                      "--set", "Near End Sensor=Enable - Stay On Line", "--to", "file:" + job});
    ASSERT_EQ(stored.exitCode, 0) << stored.err.toStdString();

    const QJsonObject fromFile = onlyReport(qvprinter(withState({"--file", job, "--json"})));
    // One set for the paper width, a clear and a set for each of the other two settings, then the
    // write.
    EXPECT_EQ(eventNames(fromFile), (QStringList{"set", "clear", "set", "clear", "set", "write"}));
    EXPECT_EQ(reportedSetting(fromFile, QStringLiteral("Paper Width")), QStringLiteral("58mm"));
    EXPECT_EQ(reportedSetting(fromFile, QStringLiteral("Code Page")), QStringLiteral("1252 (Windows Latin-1)"));
    EXPECT_EQ(reportedSetting(fromFile, QStringLiteral("Near End Sensor")), QStringLiteral("Enable - Stay On Line"));
    // Switch 2 holds two settings at once: 0400 for the paper width and 0002 for the sensor make
    // 0402. The code page is the 2000 in switch 3.
    EXPECT_EQ(array(fromFile, "stored"), words("0000", "0000", "0402", "2000", "0000"));

    // A second run on the same state file. The bytes are the clear command for switch 2, mask
    // 0400, with no write after it, so 0402 becomes 0002 in the working words while the stored
    // ones stay 0402.
    const QJsonObject fromStdin =
        onlyReport(qvprinter(withState({"--file", "-", "--json"}), hexBytes("1B 1D 23 2D 32 30 34 30 30 0A 00")));
    EXPECT_EQ(eventNames(fromStdin), QStringList{"clear"});
    EXPECT_EQ(array(fromStdin, "working"), words("0000", "0000", "0002", "2000", "0000"));
    EXPECT_EQ(array(fromStdin, "stored"), words("0000", "0000", "0402", "2000", "0000"));
}

// Store Settings as a user sends it, over Direct Serial into the pty and
// over TCP/IP to the port, decoded back to the settings chosen.
TEST_F(Qvprinter, DecodesStoreSettingsThatQvswitchSendsOverDirectSerial)
{
    const QString link = path(QStringLiteral("ttyQV318"));
    // The printer has to be listening before the utility starts, since the link is the device the
    // utility opens. With --once it ends after the quiet gap, so the test never stops it.
    PrinterProcess printer(withState({"--pty", link, "--json", "--once", "--quiet-gap", "0.3"}));
    ASSERT_FALSE(printer.waitForMessage(QStringLiteral("listening on pty ")).isEmpty());
    const Finished sent = runToEnd(QStringLiteral(QVSWITCH_BINARY),
                                   {"store", "--set", "Paper Width=58mm", "--set", "Zero Character Style=Slashed",
                                    "--to", "com:" + link});
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    const auto report = printer.nextJsonReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(eventNames(*report), (QStringList{"set", "set", "write"}));
    EXPECT_EQ(reportedSetting(*report, QStringLiteral("Paper Width")), QStringLiteral("58mm"));
    EXPECT_EQ(reportedSetting(*report, QStringLiteral("Zero Character Style")), QStringLiteral("Slashed"));
    EXPECT_EQ(printer.waitForExit(), 0);
}

TEST_F(Qvprinter, DecodesStoreSettingsThatQvswitchSendsOverTcp)
{
    PrinterProcess printer(withState({"--tcp", "0", "--json", "--once"}));
    const quint16 port = printer.waitForTcpPort();
    ASSERT_NE(port, 0);
    const Finished sent = runToEnd(QStringLiteral(QVSWITCH_BINARY),
                                   {"store", "--set", "Paper Width=58mm", "--to",
                                    QStringLiteral("tcp://127.0.0.1:%1").arg(port)});
    // Only this one error skips the test; another failure of the utility still fails at the check
    // that follows.
    if (sent.exitCode == 1 && sent.err.contains(QLatin1String("Error 445")))
        GTEST_SKIP() << "this build of the control cannot send over TCP/IP yet: " << sent.err.toStdString();
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    const auto report = printer.nextJsonReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->value(QLatin1String("bytes")).toInt(), 22);
    EXPECT_EQ(reportedSetting(*report, QStringLiteral("Paper Width")), QStringLiteral("58mm"));
    EXPECT_EQ(printer.waitForExit(), 0);
}

// --- the stored switches across runs ----------------------------------------------

TEST_F(Qvprinter, KeepsTheStoredSwitchesAcrossRestartsUntilReset)
{
    const Finished store = qvprinter(withState({"--file", "-", "--json"}), storeJob({{"Paper Width", "58mm"}}));
    ASSERT_EQ(store.exitCode, 0) << store.err.toStdString();

    // Set without write: the working copy only, gone at the next power-on.
    const QJsonObject unsaved =
        onlyReport(qvprinter(withState({"--file", "-", "--json"}), SwitchCommands::setBits("0", "000C")));
    EXPECT_EQ(array(unsaved, "working"), words("000C", "0000", "0400", "0000", "0000"));
    EXPECT_EQ(array(unsaved, "stored"), words("0000", "0000", "0400", "0000", "0000"));

    // No input is given, so the job is empty, yet its report still lists the switches. That makes
    // it a way to read the state without changing it: the 000C of the run before is gone and the
    // stored 0400 is back in the working words.
    const QJsonObject restarted = onlyReport(qvprinter(withState({"--file", "-", "--json"})));
    EXPECT_EQ(array(restarted, "working"), words("0000", "0000", "0400", "0000", "0000"));
    EXPECT_EQ(reportedSetting(restarted, QStringLiteral("Paper Width")), QStringLiteral("58mm"));

    // With no source there is no job and so no report: standard output stays empty and the notice
    // goes to standard error.
    const Finished reset = qvprinter(withState({"--reset"}));
    EXPECT_EQ(reset.exitCode, 0);
    EXPECT_TRUE(reset.out.isEmpty());
    EXPECT_TRUE(reset.err.contains(QLatin1String("reset to the factory state"))) << reset.err.toStdString();
    const QJsonObject afterReset = onlyReport(qvprinter(withState({"--file", "-", "--json"})));
    EXPECT_EQ(array(afterReset, "stored"), words("0000", "0000", "0000", "0000", "0000"));
    // With the switch words at zero, the paper width reads as 76mm.
    EXPECT_EQ(reportedSetting(afterReset, QStringLiteral("Paper Width")), QStringLiteral("76mm"));

    // --reset with a source resets, then serves.
    ASSERT_EQ(qvprinter(withState({"--file", "-"}), storeJob({{"Paper Width", "58mm"}})).exitCode, 0);
    const QJsonObject resetThenServe = onlyReport(qvprinter(withState({"--reset", "--file", "-", "--json"})));
    EXPECT_EQ(array(resetThenServe, "stored"), words("0000", "0000", "0000", "0000", "0000"));

    // A run refused for its paper folder resets nothing.
    ASSERT_EQ(qvprinter(withState({"--file", "-"}), storeJob({{"Paper Width", "58mm"}})).exitCode, 0);
    // The paper folder has to be checked before the reset is carried out. In the other order this
    // run would fail as expected but leave the stored 0400 wiped.
    const Finished refused = qvprinter(
        withState({"--reset", "--file", "-", "--paper", path(QStringLiteral("no-such-folder"))}));
    EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
    const QJsonObject kept = onlyReport(qvprinter(withState({"--file", "-", "--json"})));
    EXPECT_EQ(array(kept, "stored"), words("0000", "0000", "0400", "0000", "0000"));
}

// Starts the program directly, without --state, because the default location is what is tested.
// Pointing XDG_STATE_HOME into the temporary folder also keeps the run away from the real state of
// the user running the tests.
TEST_F(Qvprinter, KeepsItsStateUnderXdgStateHomeByDefault)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QVPRINTER_BINARY), {"--file", "-"});
    ASSERT_TRUE(process.waitForStarted(10000));
    process.write(storeJob({{"ASB Status", "Enable"}}));
    // Closing the channel gives the program its end of input, which ends the job.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    // The state file has a line for each switch: its number, a space and four hex digits. ASB
    // Status is mask 0100 in switch 4. The test made no folder for it, so the program has to
    // create the path itself.
    EXPECT_TRUE(readWholeFile(path(QStringLiteral("state/qvprinter/switches"))).contains("4 0100\n"));
}

// --- jobs that do not end by themselves -------------------------------------------

TEST_F(Qvprinter, CutsAJobOffAtTheSizeLimitAndServesTheNext)
{
    // The limit is given in units of 1048576 bytes, so 1 stops a job at 1048576 of the 3145728
    // bytes offered below.
    PrinterProcess printer(withState({"--tcp", "0", "--json", "--max-job", "1"}));
    const quint16 port = printer.waitForTcpPort();
    ASSERT_NE(port, 0);
    {
        TcpClient endless(port);
        // The printer stops reading at the limit and closes; the rest may not get in.
        endless.send(QByteArray(3 * 1024 * 1024, 'x'));
    }
    const auto cut = printer.nextJsonReport(30000);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->value(QLatin1String("bytes")).toInteger(), 1024 * 1024);
    EXPECT_TRUE(reportTilesJob(*cut));
    EXPECT_FALSE(printer.waitForMessage(QStringLiteral("cut off at the job size limit of 1048576 bytes")).isEmpty());

    TcpClient next(port);
    ASSERT_TRUE(next.send(SwitchCommands::writeSwitches()));
    next.close();
    const auto served = printer.nextJsonReport();
    ASSERT_TRUE(served);
    EXPECT_EQ(eventNames(*served), QStringList{"write"});
    printer.terminate();
    EXPECT_EQ(printer.waitForExit(), 0);

    // One byte over the limit, this time from standard input: the last byte is dropped, and a job
    // cut off this way still ends the program with 0.
    const Finished file = qvprinter(withState({"--file", "-", "--json", "--max-job", "1"}), QByteArray(1024 * 1024 + 1, 'y'));
    EXPECT_EQ(file.exitCode, 0);
    EXPECT_EQ(onlyReport(file).value(QLatin1String("bytes")).toInteger(), 1024 * 1024);
}

// A file that never ends (a FIFO held open): stopping the printer reports
// every byte it had read and keeps what the job stored.
TEST_F(Qvprinter, ReportsAnEndlessFileJobWhenStopped)
{
    const QString fifo = path(QStringLiteral("jobs.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    PrinterProcess printer(withState({"--file", fifo, "--json"}));
    // Opening a FIFO for writing blocks until a reader has it open, so this line also waits for
    // the printer to start.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const QByteArray job = storeJob({{"NSB Status", "Enable"}});
    ASSERT_EQ(::write(fd, job.constData(), size_t(job.size())), job.size());
    // Wait until the printer has taken every byte out of the pipe.
    QDeadlineTimer deadline(10000);
    // Starts at -1 so that an ioctl that never succeeds cannot pass for an empty pipe at the check
    // after the loop.
    int unread = -1;
    while ((::ioctl(fd, FIONREAD, &unread) != 0 || unread > 0) && !deadline.hasExpired())
        QThread::msleep(5);
    EXPECT_EQ(unread, 0);
    // The write end is still open here and is closed only after the report has come, so the
    // printer sees no end of file and the stop alone ends the job.
    printer.terminate();
    const auto report = printer.nextJsonReport();
    ::close(fd);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->value(QLatin1String("bytes")).toInteger(), job.size());
    EXPECT_EQ(printer.waitForExit(), 0);
    EXPECT_TRUE(printer.messages().contains(QLatin1String("broken off: the virtual printer was stopped")));
    // The job ended with a write command, and stopping the printer must not lose what that stored:
    // mask 0080 in switch 4.
    EXPECT_TRUE(readWholeFile(statePath()).contains("4 0080\n"));
}

// --- what goes wrong ------------------------------------------------------------------

// A closed standard input is no job: its descriptor's number must not be
// read, or waited on, as the printer's own descriptors may take it.
TEST_F(Qvprinter, RefusesAClosedStandardInput)
{
    // The shell takes the program as $0 and the state path as $1, so neither needs quoting inside
    // the script. <&- closes standard input, and exec puts the program in the shell's place, so
    // the exit code is the program's own.
    const Finished f = runToEnd(QStringLiteral("/bin/sh"), {"-c", "exec \"$0\" --file - --state \"$1\" <&-",
                                                            QStringLiteral(QVPRINTER_BINARY), statePath()});
    EXPECT_EQ(f.exitCode, 1);
    EXPECT_TRUE(f.out.isEmpty()) << f.out.toStdString();
    EXPECT_TRUE(f.err.contains(QLatin1String("Error 57: Device I/O error: cannot read standard input: it is closed")))
        << f.err.toStdString();
}

// --paper: a picture a job beside its report, none for a job that prints nothing.
TEST_F(Qvprinter, DrawsEachJobsPaperAndTheReportNamesThePicture)
{
    const QString paper = path(QStringLiteral("paper"));
    ASSERT_TRUE(QDir().mkpath(paper));
    // This job only sets and writes switches, so no picture is made. It also stores the 58mm that
    // the next run draws with.
    const Finished store = qvprinter(withState({"--file", "-", "--paper", paper}), storeJob({{"Paper Width", "58mm"}}));
    EXPECT_EQ(store.exitCode, 0) << store.err.toStdString();
    EXPECT_TRUE(store.out.contains("  Paper note: nothing printed\n")) << store.out.toStdString();
    EXPECT_TRUE(QDir(paper).isEmpty());

    const Finished selfTest = qvprinter(withState({"--file", "-", "--json", "--paper", paper}), hexBytes("1B 3F 0A 00"));
    EXPECT_EQ(selfTest.exitCode, 0) << selfTest.err.toStdString();
    const QJsonObject report = onlyReport(selfTest);
    const QString picture = QDir(paper).filePath(QStringLiteral("job-0001.png"));
    const QJsonObject drawn = report.value(QLatin1String("paper")).toObject();
    EXPECT_EQ(drawn.value(QLatin1String("files")).toArray(), QJsonArray{picture});
    // The width comes from the state file the first run wrote, as this job sets no switch itself.
    EXPECT_EQ(drawn.value(QLatin1String("width_mm")).toInt(), 58);
    // A PNG as wide as 58 mm paper at 8 dots a millimetre.
    const QByteArray png = readWholeFile(picture);
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\xd0")) << png.left(24).toHex(' ').toStdString();
    // The folder holds this one picture and no leftover working file.
    EXPECT_EQ(QDir(paper).entryList(QDir::Files), QStringList{QStringLiteral("job-0001.png")});
}

// Each case is a start that has to be refused with exit 1, nothing on standard output and an error
// naming what was wrong. The obstacles are prepared first: a state file whose second line is no
// hex word, a folder, a FIFO and a port in use. After the loop they must be as they were.
TEST_F(Qvprinter, FailsWithANumberedErrorAndTouchesNothing)
{
    writeWholeFile(path(QStringLiteral("bad-state")), "0 0000\n1 zzzz\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
    // Stays in scope for the whole test, so its port remains taken while the cases run.
    QTcpServer occupied;
    ASSERT_TRUE(occupied.listen(QHostAddress::LocalHost, 0));
    const QString busyPort = QString::number(occupied.serverPort());

    // @DIR@ and @STATE@ stand for paths known only at run time. The rows that use a folder as a
    // file ask for an error with the path, but leave its number open.
    const struct {
        QStringList arguments;
        QStringList mentions;
    } cases[] = {
        {{"--file", "@DIR@/missing.prn", "--state", "@STATE@"}, {"Error 53", "@DIR@/missing.prn"}},
        {{"--file", "@DIR@/folder", "--state", "@STATE@"}, {"Error", "@DIR@/folder"}},
        {{"--file", "-", "--state", "@DIR@/bad-state"},
         {"Error 321", "@DIR@/bad-state' line 2", "qvprinter --reset"}},
        {{"--file", "-", "--state", "@DIR@/folder"}, {"Error", "@DIR@/folder"}},
        {{"--file", "-", "--state", "@DIR@/fifo"}, {"Error 75", "'@DIR@/fifo' is not a regular file"}},
        {{"--reset", "--state", "@DIR@/fifo"}, {"Error 75", "'@DIR@/fifo' is not a regular file"}},
        {{"--tcp", "127.0.0.1:" + busyPort, "--state", "@STATE@"}, {"Error 10048", "127.0.0.1:" + busyPort}},
        {{"--pty", "@DIR@/no-such-folder/tty", "--state", "@STATE@"}, {"Error 76", "@DIR@/no-such-folder/tty"}},
        {{"--file", "-", "--paper", "@DIR@/no-such-folder", "--state", "@STATE@"},
         {"Error 76", "--paper @DIR@/no-such-folder: no such folder"}},
        {{"--file", "-", "--paper", "@DIR@/bad-state", "--state", "@STATE@"},
         {"Error 75", "--paper @DIR@/bad-state: not a folder"}},
    };
    for (const auto &c : cases) {
        QStringList arguments = c.arguments;
        for (QString &a : arguments)
            a.replace(QLatin1String("@DIR@"), dir.path()).replace(QLatin1String("@STATE@"), statePath());
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const Finished f = qvprinter(arguments);
        EXPECT_EQ(f.exitCode, 1);
        EXPECT_TRUE(f.out.isEmpty()) << f.out.toStdString();
        // Copied, not referenced, since the table is const and the placeholder is replaced in
        // place.
        for (QString mention : c.mentions) {
            mention.replace(QLatin1String("@DIR@"), dir.path());
            EXPECT_TRUE(f.err.contains(mention)) << "missing: " << mention.toStdString() << "\n" << f.err.toStdString();
        }
    }
    EXPECT_EQ(readWholeFile(path(QStringLiteral("bad-state"))), QByteArray("0 0000\n1 zzzz\n"));
    // The cases given this state path failed before anything was stored, so the file must not have
    // been created.
    EXPECT_FALSE(QFileInfo::exists(statePath()));
    struct stat st{};
    // Used as a state file in two cases, one of them with --reset, the FIFO must still be a FIFO
    // and not have been replaced by a regular file.
    ASSERT_EQ(::stat(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Usage mistakes exit with 2, apart from the 1 of a run that fails, so scripts can tell them
// apart. The rows go in exactly as written, without withState: an added --state would change what
// is refused, as in the row that gives --state twice.
TEST_F(Qvprinter, RefusesUnusableCommandLinesWithExitTwo)
{
    // Several rows sit just outside what is accepted: 65536 is one above the highest port, 0 is
    // below the smallest job size, and 1e3 is a number but not in the plain form asked for.
    const struct {
        QStringList arguments;
        const char *mention;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--tcp", "0", "--file", "x"}, "--tcp 0: any free port (0) is for a lone printer"},
        {{"--pty", "a", "--pty", "b"}, "--pty is given more than once"},
        {{"--file", "a", "--file", "b"}, "--file is given more than once"},
        {{"--tcp"}, "--tcp needs a value"},
        {{"--tcp", "65536"}, "port must be a number from 0 to 65535"},
        {{"--tcp", "printer.example:9100"}, "IP address or localhost"},
        {{"--tcp", "::1:9100"}, "IPv6 address in brackets"},
        {{"--pty", ""}, "--pty needs a path"},
        {{"--idle-timeout", "0"}, "give seconds"},
        {{"--idle-timeout", "-1"}, "give seconds"},
        {{"--idle-timeout", "1e3"}, "give seconds"},
        {{"--file", "x", "--idle-timeout", "3"}, "--idle-timeout is for TCP jobs only"},
        {{"--tcp", "0", "--quiet-gap", "1"}, "--quiet-gap is for --pty only"},
        {{"--once=yes"}, "--once takes no value"},
        {{"--reset", "--once"}, "--once needs a source"},
        {{"--state", "a", "--state", "b"}, "--state is given more than once"},
        {{"--max-job", "0"}, "give megabytes, 1 to 65536"},
        {{"--max-job", "1.5"}, "give megabytes, 1 to 65536"},
        {{"--file", "x", "--paper"}, "--paper needs a value"},
        {{"--paper", ""}, "--paper needs a folder"},
        {{"--paper", "a", "--paper", "b"}, "--paper is given more than once"},
        {{"--reset", "--paper", "a"}, "--paper needs a source"},
        {{"--version", "--once"}, "--version takes no other arguments"},
        {{"--tcp", "0", "--version"}, "--version takes no other arguments"},
        {{"--version=1"}, "--version takes no value"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Finished f = qvprinter(c.arguments);
        EXPECT_EQ(f.exitCode, 2);
        EXPECT_TRUE(f.out.isEmpty());
        EXPECT_TRUE(f.err.contains(QLatin1String(c.mention))) << f.err.toStdString();
        // Besides naming the mistake, each refusal has to point to the help.
        EXPECT_TRUE(f.err.contains(QLatin1String("qvprinter --help"))) << f.err.toStdString();
    }
    const Finished help = qvprinter({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: qvprinter"));
    // The versions set in the top CMakeLists.txt, the library's as loaded.
    const Finished version = qvprinter({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Adjacent literals join into one string, so the whole output is compared, line end included.
    EXPECT_EQ(version.out, "qvprinter " EXPECTED_PROGRAM_VERSION " (liborvolink " EXPECTED_LIBRARY_VERSION ")\n");
    EXPECT_TRUE(version.err.isEmpty()) << version.err.toStdString();
}

} // namespace
