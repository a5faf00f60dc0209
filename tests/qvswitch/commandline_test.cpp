// The qvswitch program end to end: run as a process, sending to files in a
// temporary folder, to a parallel port mapped onto a file, or as a dry run.
#include "qvswitchtestsupport.h"

#include "datafile.h"
#include "hexdump.h"
#include "privatescheduler.h"
#include "ptypair.h"
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Words written as plain literals in the tables below.
struct Args : QStringList {
    // The constructor is implicit, so a braced list in a table row turns into a QStringList on its
    // own. The words are decoded as UTF-8. The struct adds no fields, so an Args can go wherever a
    // `const QStringList &` is wanted.
    Args(std::initializer_list<const char *> words)
    {
        for (const char *word : words)
            append(QString::fromUtf8(word));
    }
};

// Stays an aggregate on purpose of use: the shortened-file test builds one with braces as exit
// code, output, errors, so the order of the fields matters. An exit code of -1 means that no
// result was collected.
struct Outcome {
    int exitCode = -1;
    // Kept as raw bytes because a dump or a version line is compared byte for byte; the error text
    // is decoded so that it can be searched as text.
    QByteArray out;
    QString err;
};

// Every run ends within this, or the test fails and the program is killed.
constexpr int kRunDeadlineMs = 60000;

// Expects a process on which start() was already called. It waits for the start, then for the end,
// then collects the results. Problems are recorded with ADD_FAILURE, since the fatal ASSERT macros
// cannot be used in a function that returns a value; the caller therefore goes on with whatever
// Outcome it gets.
Outcome finished(QProcess &process)
{
    Outcome run;
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "cannot start " << process.program().toStdString();
        return run;
    }
    // While it waits, QProcess keeps moving the child's output into its own buffers, so a dump
    // longer than the pipe can hold does not block the program.
    if (!process.waitForFinished(kRunDeadlineMs)) {
        ADD_FAILURE() << "qvswitch did not end within " << kRunDeadlineMs << " ms";
        process.kill();
        // Waiting again after kill() lets the process be reaped before the caller's QProcess is
        // destroyed. The exit then counts as a crash, so the next check fails as well.
        process.waitForFinished(5000);
    }
    // The exit code has a meaning only after a normal exit; a program ended by a signal is
    // reported here, not as an odd number further on.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The default environment is read anew at each call, so a change that a test made to its own
// environment before the call reaches the program.
Outcome qvswitch(const QStringList &arguments,
                 const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    // The arguments go as a list with no shell between, so blanks and parentheses, as in "Code
    // Page=437(USA,std. Europe)", arrive unchanged. ReadOnly gives the program no input from the
    // test.
    process.start(QStringLiteral(QVSWITCH_BINARY), arguments, QIODevice::ReadOnly);
    return finished(process);
}

// Runs `script` in the shell with $QVSWITCH naming the program and $DIR the
// test's folder: for redirections, limits and arguments that are not text.
Outcome shell(const QString &script, const QString &dir)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program and the folder are passed as variables, not pasted into the script, so their
    // paths need no escaping beyond the double quotes that the scripts put around them.
    environment.insert(u"QVSWITCH"_s, QStringLiteral(QVSWITCH_BINARY));
    environment.insert(u"DIR"_s, dir);
    process.setProcessEnvironment(environment);
    process.start(u"/bin/sh"_s, {u"-c"_s, script}, QIODevice::ReadOnly);
    return finished(process);
}

// The bytes that a hex dump shows, read back from its text, which must have
// the dump's exact form: every line's offset, hex and characters agree, and
// the total closes it.
QByteArray bytesOfDump(const QByteArray &dump)
{
    // Group 1 is the offset, groups 2 and 3 hold eight cells of three characters each, and group 4
    // is the text column. A cell without a byte is three blanks. For the job 1B 3F 0A 00, group 2
    // is "1b 3f 0a 00 " and twelve blanks, group 3 is 24 blanks and group 4 is ".?..".
    static const QRegularExpression lineForm(
        u"^([0-9a-f]{8,})  ((?:[0-9a-f]{2} |   ){8}) ((?:[0-9a-f]{2} |   ){8}) \\|([ -~]{1,16})\\|$"_s);
    QByteArray bytes;
    const QList<QByteArray> lines = dump.split('\n');
    // Splitting text that ends in a line end leaves an empty last piece. The shortest dump, "0
    // bytes" and its line end, thus gives two pieces, and the loop below then has no line to read.
    if (lines.size() < 2 || !lines.last().isEmpty()) {
        ADD_FAILURE() << "a dump ends with a line end:\n" << dump.toStdString();
        return {};
    }
    // The last two pieces are the total and the empty one, so the loop stops before them.
    for (qsizetype i = 0; i + 2 < lines.size(); ++i) {
        const QString line = QString::fromLatin1(lines[i]);
        const QRegularExpressionMatch m = lineForm.match(line);
        if (!m.hasMatch()) {
            ADD_FAILURE() << "not a dump line: '" << line.toStdString() << "'";
            return {};
        }
        // The offset must equal the number of bytes gathered so far, which catches a lost,
        // repeated or swapped line. The second line of a dump, for example, must start with
        // 00000010, that is 16.
        EXPECT_EQ(m.captured(1).toLongLong(nullptr, 16), bytes.size()) << line.toStdString();
        // Squeezing the blanks removes the empty cells of a short line and leaves just the digits
        // of real bytes.
        const QByteArray hex = (m.captured(2) + m.captured(3)).toLatin1().simplified();
        const QByteArray lineBytes = QByteArray::fromHex(hex);
        const QString shown = m.captured(4);
        EXPECT_EQ(lineBytes.size(), shown.size()) << line.toStdString();
        // Both sizes bound the loop because the check above does not stop the function when they
        // differ.
        for (qsizetype k = 0; k < lineBytes.size() && k < shown.size(); ++k) {
            const uchar b = uchar(lineBytes[k]);
            // Bytes 0x20 to 0x7E stand for themselves and the others appear as a dot: 3F is shown
            // as '?', 1B as '.'.
            EXPECT_EQ(shown[k], (b >= 0x20 && b < 0x7F) ? QLatin1Char(char(b)) : QLatin1Char('.')) << line.toStdString();
        }
        // Only the last line may be short.
        if (lineBytes.size() < 16) {
            // The last data line has the index lines.size() - 3, ahead of the total and the empty
            // piece, so a short line is accepted at that place alone.
            EXPECT_EQ(i + 3, lines.size()) << line.toStdString();
        }
        bytes += lineBytes;
    }
    EXPECT_EQ(lines[lines.size() - 2], QByteArray::number(bytes.size()) + " bytes");
    return bytes;
}

// Holds 0x00 to 0xFF once each, in order. That includes zero, line ends and bytes that are not
// valid text, so a path that treats the data as a string or converts line ends changes the job and
// is caught. Its dump is 16 full lines.
QByteArray allByteValues()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

// GoogleTest makes a new fixture object for each test, so each one starts with an empty folder of
// its own, which QTemporaryDir removes afterwards.
class CommandLine : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use `dir`
    // without checking it.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString &name) const { return dir.filePath(name); }
    QString outPath() const { return path(QStringLiteral("out.prn")); }
    // "@OUT@" in an argument stands for the output file, "@DIR@" for the folder.
    QStringList withPaths(QStringList arguments) const
    {
        // The list was taken by value, so the table row keeps its placeholders and can be expanded
        // again. A placeholder may be part of a word: "file:@OUT@" becomes "file:", the folder and
        // "/out.prn".
        for (QString &arg : arguments)
            arg.replace(QLatin1String("@OUT@"), outPath()).replace(QLatin1String("@DIR@"), dir.path());
        return arguments;
    }

    QTemporaryDir dir;
};

// --- Jobs that go out ----------------------------------------------------------

TEST_F(CommandLine, SendsEachJobToAFileAndShowsTheSameJobOnADryRun)
{
    writeWholeFile(path(QStringLiteral("empty.bin")), {});
    writeWholeFile(path(QStringLiteral("all.bin")), allByteValues());

    // Each row runs twice, as a real job and as a dry run, against the same expected bytes.
    // Settings match in any letter case, but entries match exactly: "437(USA,std. Europe) " with
    // its closing blank and the same name without it are two different entries and give different
    // bytes. Entry 0 of Paper Width is "No Change", so that row expects the same job as a plain
    // store.
    const struct {
        Args arguments;
        QByteArray job;
    } cases[] = {
        {{"store"}, writeCommandBytes()},
        {{"store", "--set", "Paper Width=58mm"},
         hexBytes("1B 1D 23 2B 32 30 34 30 30 0A 00 1B 1D 23 57 30 30 30 30 30 0A 00")},
        {{"store", "--set=cmbcodepage=437(USA,std. Europe) "},
         switchCommandBytes("-3 FF00 +3 0100") + writeCommandBytes()},
        {{"store", "--set", "Code Page=437(USA,std. Europe)"},
         switchCommandBytes("-3 FF00 +3 0300") + writeCommandBytes()},
        // Named last to first, by caption, list name or index: sent in processing order.
        {{"store", "--set", "cmbLoadDetect=Detect After Loading", "--set", "CODE PAGE=41", "--set",
          "paper width=1"},
         switchCommandBytes("-2 0400 -3 FF00 +3 4F00 -1 4000 +1 8000") + writeCommandBytes()},
        {{"store", "--set", "Paper Width=0"}, writeCommandBytes()},
        {{"self-test"}, hexBytes("1B 3F 0A 00")},
        {{"command", "OC_FULL_CUT", "1", "oc_beep", "29"}, hexBytes("1B 64 30 1B 64 31 1E 1B 68 35")},
        {{"print-file", "@DIR@/empty.bin"}, QByteArray()},
        {{"print-file", "@DIR@/all.bin"}, allByteValues()},
        {{"print-file", "--", "@DIR@/all.bin"}, allByteValues()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // Without this, the file of the row before could satisfy the existence check below.
        QFile::remove(outPath());

        // The options go straight after the command, before any "--".
        QStringList toFile = withPaths(c.arguments);
        // Index 1 is right behind the command word, so the row with "--" becomes print-file,
        // --to=file:..., --, path. Here the option and its value are one word joined by '='.
        toFile.insert(1, QStringLiteral("--to=file:") + outPath());
        const Outcome sent = qvswitch(toFile);
        EXPECT_EQ(sent.exitCode, 0) << sent.err.toStdString();
        EXPECT_TRUE(sent.err.isEmpty()) << sent.err.toStdString();
        // The row with the empty data file expects an empty job, so only the file's existence
        // tells a job of no bytes from one that never reached its target.
        ASSERT_TRUE(QFileInfo::exists(outPath()));
        EXPECT_TRUE(sameBytes(c.job, readWholeFile(outPath())));

        // The file has to go before the dry run, since its absence afterwards is the proof that a
        // dry run does not open the target.
        QFile::remove(outPath());
        QStringList dryRun = withPaths(c.arguments);
        dryRun.insert(1, QStringLiteral("--dry-run"));
        // This run gives --to and its value as two words, so between them the two runs cover both
        // spellings.
        dryRun.insert(2, QStringLiteral("--to"));
        dryRun.insert(3, QStringLiteral("file:") + outPath());
        const Outcome dry = qvswitch(dryRun);
        EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
        EXPECT_TRUE(sameBytes(c.job, bytesOfDump(dry.out)));
        EXPECT_FALSE(QFileInfo::exists(outPath()));
    }
}

TEST_F(CommandLine, TestPageGoesOutWholeAndItsDryRunShowsTheSameBytes)
{
    const Outcome sent = qvswitch({u"test-page"_s, u"--to"_s, u"file:"_s + outPath()});
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    // Read now, because the file is removed before the dry run that it is compared with.
    const QByteArray job = readWholeFile(outPath());
    // The two runs are only compared with each other, and a page cut short in the same way in both
    // would pass that. The fixed length rules this out.
    EXPECT_EQ(job.size(), 282);

    QFile::remove(outPath());
    const Outcome dry = qvswitch({u"test-page"_s, u"--dry-run"_s, u"--to"_s, u"file:"_s + outPath()});
    EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_TRUE(sameBytes(job, bytesOfDump(dry.out)));
    EXPECT_FALSE(QFileInfo::exists(outPath()));
}

TEST_F(CommandLine, ParallelPortsGoToTheDeviceMappedForThem)
{
    TemporaryUserConfig config;
    const QString lpt1 = path(QStringLiteral("lpt1.dev"));
    const QString lpt3 = path(QStringLiteral("lpt3.dev"));
    // The old contents serve two checks: a port that was not addressed must keep them, and the one
    // that was must end up with exactly the job, not the job added behind them.
    writeWholeFile(lpt1, "old");
    writeWholeFile(lpt3, "old");
    config.writeDeviceMap(QStringLiteral("LPT1=%1\nLPT3=%2\n").arg(lpt1, lpt3));

    const Outcome toThree = qvswitch(Args{"self-test", "--to", "lpt:3"});
    EXPECT_EQ(toThree.exitCode, 0) << toThree.err.toStdString();
    EXPECT_TRUE(sameBytes(hexBytes("1B 3F 0A 00"), readWholeFile(lpt3)));
    // Shows that the number in lpt:3 chose the device, and that the default port did not get a
    // copy.
    EXPECT_EQ(readWholeFile(lpt1), QByteArray("old"));

    // Without --to: the control's own default, LPT1.
    const Outcome byDefault = qvswitch(Args{"store"});
    EXPECT_EQ(byDefault.exitCode, 0) << byDefault.err.toStdString();
    EXPECT_TRUE(sameBytes(writeCommandBytes(), readWholeFile(lpt1)));
}

TEST_F(CommandLine, StoreSettingsGoesOverASerialLine)
{
    TemporaryUserConfig config;
    PtyPair byPath;
    PtyPair byNumber;
    // Only the second line is in the map. The first is reached by its path in the URI, so each of
    // the two runs proves a different way to a device.
    config.writeDeviceMap(QStringLiteral("COM2=%1\n").arg(byNumber.path()));
    const QByteArray job = hexBytes("1B 1D 23 2B 32 30 34 30 30 0A 00 1B 1D 23 57 30 30 30 30 30 0A 00");

    // The reader is set up first because qvswitch() blocks this thread until the program has
    // ended.
    byPath.startReading(job.size(), 10000);
    const Outcome direct = qvswitch({"store", "--set", "Paper Width=58mm", "--to", "com:" + byPath.path() + "?baud=19200"});
    EXPECT_EQ(direct.exitCode, 0) << direct.err.toStdString();
    EXPECT_TRUE(sameBytes(job, byPath.received()));

    byNumber.startReading(job.size(), 10000);
    const Outcome mapped = qvswitch({"store", "--set", "Paper Width=58mm", "--to", "com:2"});
    EXPECT_EQ(mapped.exitCode, 0) << mapped.err.toStdString();
    EXPECT_TRUE(sameBytes(job, byNumber.received()));

    // A line setting the device refuses: exit 1 with the reason.
    const Outcome refused = qvswitch({"store", "--to", "com:" + byPath.path() + "?parity=even"});
    // The URI is well formed and the refusal comes from the device, so this is a failed delivery
    // with exit 1; a malformed one such as com:0 is a usage error with exit 2.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QLatin1String("Error 380"))) << refused.err.toStdString();
}

// --- Failures ----------------------------------------------------------------------

TEST_F(CommandLine, UsageErrorsExitTwoNameTheValidChoicesAndSendNothing)
{
    // Each text in `mentions` must appear in the error output. Ranges are tested just past their
    // ends: Paper Width has entries 0 to 2, so 3 is refused, and the commands end at 29, so 30 is.
    // In the row with OC_NOPE a valid command comes first, so nothing may be sent until the whole
    // line has been checked.
    const struct {
        Args arguments;
        Args mentions;
    } cases[] = {
        {{"store", "--set", "Paper Size=58mm", "--to", "file:@OUT@"},
         {"unknown setting 'Paper Size'", "cmbPaperWidth", "Paper Width", "cmbLoadDetect",
          "Detect Start Pos After Paper Loading"}},
        {{"store", "--set", "Paper Width=58MM", "--to", "file:@OUT@"},
         {"unknown entry '58MM' for Paper Width", "0  \"No Change\"", "1  \"76mm\"", "2  \"58mm\""}},
        {{"store", "--set", "Paper Width=3", "--to", "file:@OUT@"}, {"unknown entry '3'", "\"58mm\""}},
        {{"store", "--set", "Paper Width", "--to", "file:@OUT@"}, {"SETTING=ENTRY"}},
        {{"store", "--set", "Paper Width=58mm", "--set", "cmbPaperWidth=76mm", "--to", "file:@OUT@"},
         {"Paper Width is set more than once"}},
        {{"store", "--dry-run=yes", "--to", "file:@OUT@"}, {"--dry-run takes no value"}},
        {{"command", "OC_FULL_CUT", "OC_NOPE", "--to", "file:@OUT@"},
         {"unknown printer command 'OC_NOPE'", " 0  OC_FULL_CUT", "29  OC_HEIGHT_X6"}},
        {{"command", "30", "--to", "file:@OUT@"}, {"unknown printer command '30'", "OC_FULL_CUT"}},
        {{"command", "--to", "file:@OUT@"}, {"missing NAME|CODE..."}},
        {{"print-file", "--to", "file:@OUT@"}, {"missing PATH"}},
        {{"print-file", "@DIR@/a", "@DIR@/b", "--to", "file:@OUT@"}, {"unexpected argument"}},
        {{"self-test", "--to", "com:0"}, {"invalid serial port in 'com:0'"}},
        {{"self-test", "--to", "tcp://192.0.2.1:99999"}, {"PORT 1 to 65535"}},
        {{"self-test", "--to", "serial:1"}, {"unknown channel 'serial:1'", "lpt:N", "com:N", "tcp://HOST[:PORT]", "file:PATH"}},
        {{"self-test", "--to", "lpt:5"}, {"lpt:1, lpt:2, lpt:3 or lpt:4"}},
        {{"self-test", "--to"}, {"--to needs URI: lpt:N, com:N, tcp://HOST[:PORT], spooler:NAME, file:PATH"}},
        {{"store", "--set"}, {"--set needs SETTING=ENTRY"}},
        {{"store", "--to=file:@OUT@", "--set"}, {"--set needs SETTING=ENTRY"}},
        {{"self-test", "--to", "file:@OUT@", "--to", "file:@OUT@"}, {"duplicate target 'file:", "(also given by --to)"}},
        {{"self-test", "--bogus", "--to", "file:@OUT@"}, {"unknown option '--bogus'"}},
        {{"settings", "--to", "file:@OUT@"}, {"unknown option '--to'"}},
        {{"frobnicate", "--to", "file:@OUT@"},
         {"unknown command 'frobnicate'", "settings, printers, store, profile, self-test, print-file, test-page, command"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome run = qvswitch(withPaths(c.arguments));
        // Exit 2 means that the command line was wrong and exit 1 that a valid job failed, so a
        // script can tell the two apart.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        for (const QString &mention : c.mentions)
            EXPECT_TRUE(run.err.contains(mention)) << "missing: " << mention.toStdString() << "\n" << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String("--help' for more information"))) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(outPath()));
        // The default channel is LPT1, so a program that dropped a bad --to and carried on would
        // print there and leave no trace in the output file.
        EXPECT_TRUE(TestEnvironment::nothingSentToParallelPorts());
    }
}

TEST_F(CommandLine, AnArgumentThatIsNotUtf8IsAUsageErrorAndNothingIsMade)
{
    // \377 cannot start a UTF-8 character: the path cannot be taken as text.
    const struct {
        // The shell's printf makes the raw byte, since an argument given to QProcess is a QString
        // and cannot carry a lone 0xFF. The octal \351 is 0xE9, which opens a three-byte UTF-8
        // character; here nothing follows it, so the word is incomplete.
        const char *script;
        // The message must show the bad bytes as visible escapes: octal 377 appears as the four
        // characters \xff.
        const char *mentions;
    } cases[] = {
        {"exec \"$QVSWITCH\" self-test --to \"file:$DIR/out$(printf '\\377').prn\"", "out\\xff.prn"},
        {"exec \"$QVSWITCH\" print-file \"$DIR/data$(printf '\\377\\376')\" --to \"file:$DIR/out.prn\"",
         "data\\xff\\xfe"},
        {"exec \"$QVSWITCH\" store --set \"Paper Width=58$(printf '\\351')\" --to \"file:$DIR/out.prn\"",
         "Paper Width=58\\xe9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        const Outcome run = shell(QString::fromUtf8(c.script), dir.path());
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(u"is not valid UTF-8"_s)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.mentions))) << run.err.toStdString();
        // The whole folder is checked, not just out.prn, because a file made under a converted or
        // shortened name would not be found by its expected path.
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << QDir(dir.path()).entryList().join(u", "_s).toStdString();
        EXPECT_TRUE(TestEnvironment::nothingSentToParallelPorts());
    }
}

// Exit 1 with one line "qvswitch: Error N: ..." that mentions `mentions`.
void expectFailure(const Outcome &run, int number, const QString &mentions)
{
    EXPECT_EQ(run.exitCode, 1);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^qvswitch: Error ([1-9][0-9]*): .+\n$")).match(run.err);
    // The dot does not match a line end, so the pattern accepts a single line only. A failed
    // ASSERT leaves just this function; the calling test goes on with its next check.
    ASSERT_TRUE(m.hasMatch()) << run.err.toStdString();
    if (number != 0) {
        EXPECT_EQ(m.captured(1).toInt(), number) << run.err.toStdString();
    }
    EXPECT_TRUE(run.err.contains(mentions)) << run.err.toStdString();
}

TEST_F(CommandLine, AFailedDeliveryOrUnreadableDataExitsOneWithTheErrorNumber)
{
    // Neither end of this FIFO is ever opened by the test. One row uses it as the data and another
    // as the target, so both directions are tried with no partner.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"fifo"_s)).constData(), 0600), 0);
    const struct {
        Args arguments;
        int number; // 0: any
        const char *mentions;
    } cases[] = {
        {{"store", "--to", "file:@DIR@/no-such-folder/out.prn"}, OrvoError::PathNotFound, "no-such-folder"},
        {{"print-file", "@DIR@/missing.bin", "--to", "file:@OUT@"}, OrvoError::FileNotFound, "missing.bin"},
        {{"print-file", "@DIR@", "--to", "file:@OUT@"}, 0, ""},
        // A FIFO that no program writes to: at once, not a wait for ever.
        {{"print-file", "@DIR@/fifo", "--to", "file:@OUT@"}, OrvoError::DeviceIoError,
         "no program is writing to the FIFO"},
        {{"store", "--to", "file:@DIR@/fifo"}, OrvoError::DeviceIoError, "no program is reading from the FIFO"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // A program that hung on the FIFO would be stopped by the deadline in finished() and
        // reported there.
        expectFailure(qvswitch(withPaths(c.arguments)), c.number, QString::fromUtf8(c.mentions));
        // For the rows that name this file as target, its absence shows that the data was found
        // unreadable before the target was created.
        EXPECT_FALSE(QFileInfo::exists(outPath()));
    }
}

TEST_F(CommandLine, AFileShorterThanItsLengthIsNotSent)
{
    // Attribute files under /sys commonly report a length of one page, such as 4096 bytes, and
    // then give only a few. An empty path means that none was found here, and the test is skipped.
    const QString shortFile = shortReadingFile();
    if (shortFile.isEmpty())
        GTEST_SKIP() << "no kernel attribute file here reads shorter than its length";
    expectFailure(qvswitch({u"print-file"_s, shortFile, u"--to"_s, u"file:"_s + outPath()}),
                  OrvoError::InputPastEndOfFile, u"Input past end of file"_s);
    EXPECT_FALSE(QFileInfo::exists(outPath()));
}

TEST_F(CommandLine, AFifoWhoseWriterWaitsForAReaderGivesItsBytes)
{
    const QString fifo = path(u"fifo"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess writer;
    // With sh -c, the word after the script becomes $0, so the path needs no escaping inside the
    // script. The shell opens the redirection before it runs printf, and that open blocks until a
    // reader comes.
    writer.start(u"/bin/sh"_s, {u"-c"_s, u"exec printf 'JOB 1' > \"$0\""_s, fifo});
    ASSERT_TRUE(writer.waitForStarted());
    // The writer waits in its open of the FIFO for a reader.
    const QString wchan = u"/proc/%1/wchan"_s.arg(writer.processId());
    // On Linux, /proc/PID/wchan names the kernel function in which the process sleeps. Starting
    // qvswitch earlier could let it find a FIFO without a writer, which it refuses with an error,
    // as the failure table above expects.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readWholeFile(wchan) == "wait_for_partner"; }, kRunDeadlineMs))
        << readWholeFile(wchan).toStdString();
    const Outcome run = qvswitch({u"print-file"_s, fifo, u"--to"_s, u"file:"_s + outPath()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(sameBytes("JOB 1", readWholeFile(outPath())));
    // The writer can end only after its open was answered and its bytes were taken, so this also
    // shows that it was not left waiting.
    EXPECT_TRUE(writer.waitForFinished(kRunDeadlineMs));
}

TEST_F(CommandLine, AFileShortenedWhileItIsSentEndsWithErrorSixtyTwoNeverACrash)
{
    // The missing bytes are found two ways: by the program reading them
    // itself (the dump of a dry run) and by the system refusing them to a
    // connection. Larger than what the pipe and the connection hold at once.
    const QString file = path(u"job.bin"_s);
    for (const bool overTcp : {false, true}) {
        SCOPED_TRACE(overTcp ? "over TCP/IP" : "dry run");
        // 32 << 20 is 33,554,432 bytes. The file is written anew in each round because the round
        // before cut it to nothing. As a dump it is far longer still: 16 bytes take a line of 79
        // characters, about 165 million in all.
        writeWholeFile(file, QByteArray(32 << 20, 'Q'));
        QTcpServer printer;
        ASSERT_TRUE(printer.listen(QHostAddress::LocalHost));
        QProcess process;
        QStringList arguments = {u"print-file"_s, file, u"--dry-run"_s};
        if (overTcp) {
            // The list was built for the dry run; over TCP/IP the last word, --dry-run, gives way
            // to a target.
            arguments.removeLast();
            arguments << u"--to"_s << u"tcp://127.0.0.1:%1"_s.arg(printer.serverPort());
        }
        // Started directly and not through qvswitch(), which returns only after the end, whereas
        // the file has to shrink while the program is running.
        process.start(QStringLiteral(QVSWITCH_BINARY), arguments);
        // The job is under way: the dump has begun, or the printer has its
        // first bytes and reads no more for now.
        QTcpSocket *peer = nullptr;
        if (overTcp) {
            ASSERT_TRUE(printer.waitForNewConnection(kRunDeadlineMs));
            // The socket is a child of `printer` and is deleted with it at the end of the round,
            // so it must not be deleted here.
            peer = printer.nextPendingConnection();
            ASSERT_TRUE(peer->waitForReadyRead(kRunDeadlineMs));
        } else {
            // Nothing reads the pipe between this return and the resize, so the program soon
            // stands still with most of the dump unwritten.
            ASSERT_TRUE(process.waitForReadyRead(kRunDeadlineMs));
        }
        QFile shrink(file);
        // Resizing keeps the same file, so the program's open handle sees the loss. Removing or
        // replacing the file would leave the program with the old contents and test nothing.
        ASSERT_TRUE(shrink.resize(0));
        if (peer) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    // Taking the bytes makes room in the connection, so the program moves on to
                    // the part that is gone. qWaitFor also handles events between its polls, which
                    // brings process.state() up to date.
                    peer->readAll();
                    return process.state() == QProcess::NotRunning;
                },
                kRunDeadlineMs));
        }
        // Waits for the end (and reads what is left of the dump) unless it
        // came while the printer read.
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(kRunDeadlineMs))
            process.kill();
        // Touching mapped memory beyond the new end of a file raises SIGBUS on Linux. A program
        // that died of it would fail here, before its message is looked at.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        // The output is left out because the dump is unfinished and no check needs it.
        const Outcome run{process.exitCode(), {}, QString::fromUtf8(process.readAllStandardError())};
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(u"Error 62: Input past end of file: '%1' changed while it was being sent"_s.arg(file)))
            << run.err.toStdString();
    }
}

TEST_F(CommandLine, AHugeFileIsOutOfMemoryAndNothingIsSent)
{
    // In mode 1 the kernel grants any request for memory, so the expected failure would not come.
    // The file ends with a line end, hence trimmed(). Where it cannot be opened, the test goes on.
    QFile overcommit(u"/proc/sys/vm/overcommit_memory"_s);
    if (overcommit.open(QIODevice::ReadOnly) && overcommit.readAll().trimmed() == "1")
        GTEST_SKIP() << "this system promises any amount of memory; the file would be read";
    QFile sparse(path(u"sparse.bin"_s));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // 2 << 40 is 2,199,023,255,552 bytes; the cast is needed because the shift would overflow an
    // int. A sparse file has this length without taking up the space on disk.
    if (!sparse.resize(qint64(2) << 40))
        GTEST_SKIP() << "this file system cannot hold a 2 TiB sparse file";
    sparse.close();
    // The old contents must survive, which shows that the data is loaded before the target is
    // emptied.
    writeWholeFile(outPath(), "old");
    expectFailure(qvswitch({u"print-file"_s, path(u"sparse.bin"_s), u"--to"_s, u"file:"_s + outPath()}),
                  OrvoError::OutOfMemory, u"Out of memory: '%1'"_s.arg(path(u"sparse.bin"_s)));
    EXPECT_TRUE(sameBytes("old", readWholeFile(outPath())));
}

TEST_F(CommandLine, AFileSizeLimitIsAWriteErrorAndTheOldFileStays)
{
    const QByteArray data(200000, 'x');
    writeWholeFile(path(u"data.bin"_s), data);
    writeWholeFile(outPath(), "old contents");
    // The limit is set in the shell and inherited through exec, so the test process itself is not
    // bound by it. 16 blocks are 8 KiB, or 16 KiB in a shell that counts in units of 1024, both
    // far below the 200,000 bytes of data. Passing the limit also raises SIGXFSZ, which kills a
    // process by default, so the clean exit that finished() demands means that the signal was
    // dealt with.
    const Outcome run = shell(u"ulimit -f 16 && exec \"$QVSWITCH\" print-file \"$DIR/data.bin\" "
                              "--to \"file:$DIR/out.prn\""_s,
                              dir.path());
    // The number is that of a full disk, while the text is the system's own reason for this case.
    expectFailure(run, OrvoError::DiskFull, u"File too large"_s);
    EXPECT_TRUE(sameBytes("old contents", readWholeFile(outPath())));
    // Hidden entries are included so that a half-written temporary file left beside the target
    // would show up. Sorting by name gives the list a fixed order to compare with.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{u"data.bin"_s, u"out.prn"_s}));
}

TEST_F(CommandLine, AMapThatCannotBeUsedStopsTheJobNamingItsLine)
{
    TemporaryUserConfig config;
    config.writeDeviceMap(u"# printers\nLPT1=%1/lpt1\nLPT2=\n"_s.arg(config.path()));
    const Outcome run = qvswitch(Args{"store", "--set", "Paper Width=58mm"});
    expectFailure(run, OrvoError::BadFileName,
                  u"device map '%1' line 3: no device path for LPT2"_s.arg(config.deviceMapPath()));
    EXPECT_TRUE(readWholeFile(config.path() + u"/lpt1"_s).isEmpty());
}

TEST_F(CommandLine, OutputThatCannotBeWrittenIsAFailure)
{
    // On Linux a write to /dev/full fails with "No space left on device". An ordinary file of that
    // name would accept the output, and the rows below would then fail for no good reason.
    if (!isCharacterDevice(u"/dev/full"_s))
        GTEST_SKIP() << "/dev/full is not the character device that refuses every byte here";
    const struct {
        const char *script;
        // The rows with >&- start the program with standard output closed. There the number is 0,
        // so any error number passes.
        int number;
        const char *reason;
    } cases[] = {
        {"exec \"$QVSWITCH\" store --dry-run >/dev/full", OrvoError::DiskFull, "No space left on device"},
        {"exec \"$QVSWITCH\" settings >/dev/full", OrvoError::DiskFull, "No space left on device"},
        {"exec \"$QVSWITCH\" --help >/dev/full", OrvoError::DiskFull, "No space left on device"},
        {"exec \"$QVSWITCH\" --version >/dev/full", OrvoError::DiskFull, "No space left on device"},
        {"exec \"$QVSWITCH\" self-test --help >/dev/full", OrvoError::DiskFull, "No space left on device"},
        {"exec \"$QVSWITCH\" test-page --dry-run >&-", 0, "standard output"},
        {"exec \"$QVSWITCH\" settings >&-", 0, "standard output"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        const Outcome run = shell(QString::fromUtf8(c.script), dir.path());
        // Both kinds of row must name standard output as what could not be written; the reason is
        // checked separately because it differs.
        expectFailure(run, c.number, u"cannot write 'standard output'"_s);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.reason))) << run.err.toStdString();
    }
}

// --- TCP/IP -----------------------------------------------------------------------------

// A printer on the loopback interface in this process, read with blocking
// calls and deadlines while qvswitch runs as a child.
struct TcpDelivery {
    Outcome run;
    bool accepted = false;
    // True when the program closed the connection, false when reading stopped for another cause,
    // such as the deadline.
    bool endedByClient = false;
    QByteArray received;
};

// Plays the printer for a single connection: it listens, starts the program, reads until the other
// side closes, then collects the exit. --to is added at the end of the arguments, so they must not
// contain a "--", behind which it would no longer count as an option.
TcpDelivery qvswitchToLoopbackPrinter(QStringList arguments)
{
    TcpDelivery result;
    QTcpServer printer;
    if (!printer.listen(QHostAddress::LocalHost)) {
        ADD_FAILURE() << "cannot listen: " << printer.errorString().toStdString();
        return result;
    }
    arguments << QStringLiteral("--to") << QStringLiteral("tcp://127.0.0.1:%1").arg(printer.serverPort());
    QProcess process;
    process.start(QStringLiteral(QVSWITCH_BINARY), arguments, QIODevice::ReadOnly);
    // One budget of 20 seconds covers connecting, reading and ending together. remainingTime() is
    // 0 once it has run out, so the waits below never get -1, which would mean waiting for ever.
    const QDeadlineTimer deadline(20000);
    result.accepted = printer.waitForNewConnection(int(deadline.remainingTime()));
    if (result.accepted) {
        QTcpSocket *peer = printer.nextPendingConnection();
        // The wait returns false on a close, an error or a timeout, which ends the loop; the read
        // after it picks up bytes that arrived together with the close.
        while (!deadline.hasExpired() && peer->waitForReadyRead(int(deadline.remainingTime())))
            result.received += peer->readAll();
        result.received += peer->readAll();
        result.endedByClient = peer->error() == QAbstractSocket::RemoteHostClosedError;
    }
    if (!process.waitForFinished(int(deadline.remainingTime()))) {
        ADD_FAILURE() << "qvswitch did not finish in time";
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash becomes -1, so no check for an expected exit code can pass by chance.
    result.run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.run.out = process.readAllStandardOutput();
    result.run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

TEST_F(CommandLine, StoreGoesOutOverTcpAndExitsZeroOnceTheConnectionIsClosed)
{
    const TcpDelivery sent = qvswitchToLoopbackPrinter({"store", "--set", "Paper Width=58mm"});
    ASSERT_TRUE(sent.accepted);
    // The close has to come from the program. Without this check, bytes that arrived before a
    // timeout would look like a complete delivery.
    EXPECT_TRUE(sent.endedByClient);
    EXPECT_TRUE(sameBytes(hexBytes("1B 1D 23 2B 32 30 34 30 30 0A 00 1B 1D 23 57 30 30 30 30 30 0A 00"),
                          sent.received));
    EXPECT_EQ(sent.run.exitCode, 0) << sent.run.err.toStdString();
    EXPECT_EQ(sent.run.err.toStdString(), "");
}

TEST_F(CommandLine, AnUnreachableTcpPrinterExitsOneWithTheMessageOnceAndTheSocketError)
{
    quint16 refused = 0;
    {
        // Listening without a port number makes the system pick a free one. The block closes the
        // server again, so the port is known but nobody listens on it and a connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        refused = probe.serverPort();
    }
    const Outcome run = qvswitch({"self-test", "--to", QStringLiteral("tcp://127.0.0.1:%1").arg(refused)});
    EXPECT_EQ(run.exitCode, 1);
    // The whole error text is compared, so a message printed twice fails as well. The 4 bytes are
    // the self-test job, 1B 3F 0A 00. 10061 is the Winsock number for a refused connection, not
    // the one that Linux uses.
    EXPECT_EQ(run.err.toStdString(),
              QStringLiteral("OrvoLink: TCP/IP Error!\n"
                             "qvswitch: Error 10061: Connection refused: cannot connect to 127.0.0.1 port %1; "
                             "0 of 4 bytes sent, 0 acknowledged: the printer took none of the job; sending it again is safe\n")
                  .arg(refused)
                  .toStdString());
}

TEST_F(CommandLine, OnlyASpoolerJobOrThePrinterListTalksToTheSpooler)
{
    // A scheduler that takes connections and never answers costs seconds a
    // request: jobs to every other channel must not go near it.
    SilentScheduler silent;
    ASSERT_TRUE(silent.isListening());
    // Declared after the scheduler, so it is destroyed first and the setting does not outlast the
    // socket that it names.
    const ScopedSpoolerServer server(silent.socketPath());
    TemporaryUserConfig config;
    writeWholeFile(path(u"lpt1.dev"_s), {});
    config.writeDeviceMap(QStringLiteral("LPT1=%1\n").arg(path(u"lpt1.dev"_s)));
    writeWholeFile(path(u"data.bin"_s), allByteValues());

    // The rows cover a file, a dry run, a parallel port, several targets in one job and a command
    // that sends nothing. TCP/IP is tried separately below, as it needs a printer that reads in
    // this process.
    const Args runs[] = {
        {"self-test", "--to", "file:@OUT@"},
        {"self-test", "--dry-run"},
        {"store", "--set", "Paper Width=58mm", "--to", "lpt:1"},
        {"print-file", "@DIR@/data.bin", "--to", "file:@OUT@"},
        {"command", "OC_BEEP", "--to", "file:@OUT@"},
        {"test-page", "--to", "file:@OUT@"},
        {"store", "--to", "file:@DIR@/a.prn", "--to", "file:@DIR@/b.prn", "--to", "file:@DIR@/c.prn"},
        {"settings"},
    };
    for (const Args &arguments : runs) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome run = qvswitch(withPaths(arguments));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // The count runs on over all rows and is not reset, so the first row that fails is the one
        // that made the connection.
        EXPECT_EQ(silent.connectionsSoFar(), 0);
    }
    {
        SCOPED_TRACE("tcp");
        const TcpDelivery sent = qvswitchToLoopbackPrinter({u"self-test"_s});
        EXPECT_EQ(sent.run.exitCode, 0) << sent.run.err.toStdString();
        EXPECT_EQ(silent.connectionsSoFar(), 0);
    }
    // The printer list does ask, and says why it got nothing.
    const Outcome listed = qvswitch({u"printers"_s});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_TRUE(listed.err.contains(u"did not answer"_s)) << listed.err.toStdString();
    // This also gives the zeros above their worth: the program does reach this scheduler when it
    // asks, so they do not come from a wrong address.
    EXPECT_GE(silent.connectionsSoFar(), 1);
}

// --- Help and the settings list -------------------------------------------------------

TEST_F(CommandLine, HelpShowsUsageAndOptionsForEveryCommand)
{
    const struct {
        Args arguments;
        const char *usage;
        // Tells whether the command accepts a target. The checks below compare with it in both
        // directions, so a command that sends nothing must not offer --to or --dry-run.
        bool sends;
    } cases[] = {
        {{"settings", "--help"}, "Usage: qvswitch settings\n", false},
        {{"printers", "--help"}, "Usage: qvswitch printers\n", false},
        {{"store", "-h"},
         "Usage: qvswitch store [--profile PATH] [--set SETTING=ENTRY]... [--to URI]... [--targets PATH] [--dry-run]\n",
         true},
        {{"profile", "--help"}, "Usage: qvswitch profile [--profile PATH] [--set SETTING=ENTRY]...\n", false},
        {{"self-test", "--help"}, "Usage: qvswitch self-test [--to URI]... [--targets PATH] [--dry-run]\n", true},
        {{"print-file", "--help"}, "Usage: qvswitch print-file PATH [--to URI]... [--targets PATH] [--dry-run]\n", true},
        {{"test-page", "--help"}, "Usage: qvswitch test-page [--to URI]... [--targets PATH] [--dry-run]\n", true},
        {{"command", "--help"}, "Usage: qvswitch command NAME|CODE... [--to URI]... [--targets PATH] [--dry-run]\n", true},
        // Help wins over mistakes in the rest of the line.
        {{"store", "--set", "nonsense", "--to", "com:1", "--help"}, "Usage: qvswitch store ", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome run = qvswitch(c.arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.err.isEmpty());
        const QString out = QString::fromUtf8(run.out);
        // Most usage texts end in a line end, so an option added to the program but not to this
        // table fails here. The last row stops after the command name because it is about the exit
        // code and the empty error output.
        EXPECT_TRUE(out.startsWith(QLatin1String(c.usage))) << out.toStdString();
        EXPECT_TRUE(out.contains(QLatin1String("\nOptions:\n")));
        EXPECT_TRUE(out.contains(QLatin1String("-h, --help")));
        EXPECT_EQ(out.contains(QLatin1String("--to URI")), c.sends);
        EXPECT_EQ(out.contains(QLatin1String("lpt:N")), c.sends);
        EXPECT_EQ(out.contains(QLatin1String("--dry-run")), c.sends);
        if (c.sends) {
            // Every channel form, and each line of its meaning, in one column.
            const QString channels = QStringLiteral(
                "  --to URI              the channel to send over:\n"
                "                          lpt:N              parallel port N, 1 to 4 (default lpt:1)\n"
                "                          com:N              serial port N or com:/dev/PATH, with optional\n"
                "                                             ?baud=9600&parity=none&bits=8\n"
                "                          tcp://HOST[:PORT]  raw TCP/IP printer, port 9100 by default\n"
                "                          spooler:NAME       printer NAME of the print spooler\n"
                "                                             ('qvswitch printers' lists them)\n"
                "                          file:PATH          the file PATH, created or emptied\n");
            // The block is searched for as one piece, so a change in the order, the wording or the
            // column of any line in it fails.
            EXPECT_TRUE(out.contains(channels)) << out.toStdString();
        }
    }

    for (const QStringList &arguments : {QStringList{u"--help"_s}, QStringList{u"-h"_s}}) {
        const Outcome run = qvswitch(arguments);
        EXPECT_EQ(run.exitCode, 0);
        const QString out = QString::fromUtf8(run.out);
        EXPECT_TRUE(out.startsWith(QLatin1String("Usage: qvswitch COMMAND"))) << out.toStdString();
        // The line end and two blanks in front and the blank behind pin the name to the start of a
        // list line; a mention elsewhere in the text does not count.
        for (const char *command : {"settings", "printers", "store", "profile", "self-test", "print-file PATH", "test-page", "command NAME|CODE..."})
            EXPECT_TRUE(out.contains(QStringLiteral("\n  %1 ").arg(QLatin1String(command)))) << command;
    }
}

TEST_F(CommandLine, VersionNamesTheProgramAndTheLoadedLibraryAndTakesNothingElse)
{
    // The versions set in the top CMakeLists.txt, the library's as loaded.
    const Outcome run = qvswitch({u"--version"_s});
    EXPECT_EQ(run.exitCode, 0);
    // The two version macros are string literals that the compiler joins with their neighbours, so
    // they must be defined with their quotes.
    EXPECT_EQ(run.out, "qvswitch " EXPECTED_PROGRAM_VERSION " (liborvolink " EXPECTED_LIBRARY_VERSION ")\n");
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    // Help wins over other mistakes, but not over --version, which must stand alone. With a value
    // attached it is not recognised as an option and is taken for a command name.
    const struct {
        QStringList arguments;
        const char *mention;
    } usageErrors[] = {
        {{u"--version"_s, u"store"_s}, "--version takes no other arguments"},
        {{u"--version"_s, u"--help"_s}, "--version takes no other arguments"},
        {{u"store"_s, u"--version"_s}, "--version"},
        {{u"--version=1"_s}, "unknown command '--version=1'"},
    };
    for (const auto &c : usageErrors) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Outcome failed = qvswitch(c.arguments);
        EXPECT_EQ(failed.exitCode, 2);
        EXPECT_TRUE(failed.out.isEmpty());
        EXPECT_TRUE(failed.err.contains(QLatin1String(c.mention))) << failed.err.toStdString();
    }
}

TEST_F(CommandLine, WithoutADisplayTheWindowSaysSoAndEveryCommandStillWorks)
{
    QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go along with the display variables, because a value such as
    // "offscreen" would let Qt open a window with no display at all.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        headless.remove(QString::fromLatin1(name));

    // No arguments opens the window, which needs a display.
    const Outcome window = qvswitch({}, headless);
    EXPECT_EQ(window.exitCode, 2);
    EXPECT_TRUE(window.out.isEmpty());
    EXPECT_TRUE(window.err.startsWith(QLatin1String("qvswitch: no display to open the window on")))
        << window.err.toStdString();
    EXPECT_TRUE(window.err.contains(QLatin1String("qvswitch --help")));

    // The same environment is used again, so this shows that a job does not need what the window
    // needs.
    const Outcome store = qvswitch(withPaths({"store", "--set", "Paper Width=58mm", "--to", "file:@OUT@"}), headless);
    EXPECT_EQ(store.exitCode, 0) << store.err.toStdString();
    EXPECT_TRUE(sameBytes(hexBytes("1B 1D 23 2B 32 30 34 30 30 0A 00 1B 1D 23 57 30 30 30 30 30 0A 00"),
                          readWholeFile(outPath())));
    const Outcome help = qvswitch({"--help"}, headless);
    EXPECT_EQ(help.exitCode, 0);
}

TEST_F(CommandLine, SettingsListsEverySettingWithItsEntries)
{
    const Outcome run = qvswitch(Args{"settings"});
    EXPECT_EQ(run.exitCode, 0);
    const QString out = QString::fromUtf8(run.out);
    EXPECT_TRUE(out.startsWith(QLatin1String("Form Feed Command Action  [cmbFFAction, tab General]\n"
                                             "    0  \"No Change\"\n"
                                             "    1  \"Form Feed\"\n")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("Code Page  [cmbCodePage, tab Characters]\n")));
    EXPECT_TRUE(out.contains(QLatin1String("    2  \"437(USA,std. Europe) \"\n")));
    // The index is what --set accepts in place of the name: the job table above uses CODE PAGE=41
    // for this entry. Indexes are aligned to the right, so two digits take one blank less in
    // front.
    EXPECT_TRUE(out.contains(QLatin1String("   41  \"3041 (Maltese)\"\n")));
    EXPECT_TRUE(out.contains(QLatin1String(
        "Print Position Adjust After Cut (Top Search?)  [cmbPrintPosAdj, tab Tickets, not shown]\n")));
    // This text occurs once per heading, which makes it a count of the settings, including those
    // marked "not shown".
    EXPECT_EQ(out.count(QLatin1String(", tab ")), 17);
    // 17 headings, 17 "No Change" entries and the 92 others.
    EXPECT_EQ(out.count(QLatin1Char('\n')), 17 + 17 + 92);
}

} // namespace
