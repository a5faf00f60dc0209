// The reports: the JSON line written out in full for the utility's own
// example, the words report, and large jobs that spill to disk.
#include "qvprintertestsupport.h"

#include "jsonreportwriter.h"
#include "filesizelimit.h"
#include "spool.h"
#include "switchstatefile.h"
#include "testsupport.h"
#include "virtualprinter.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// What one job left behind. The report holds exactly the bytes the printer wrote to its output
// device, the messages hold what a user would be told, and the flag is endJob's answer, so a test
// can check the three apart.
struct JobRun {
    QByteArray report;
    QString messages;
    bool reported = false;
};

// Drives a fresh printer through the order a job needs: beginJob, receive, endJob. The state path
// is empty, and `stored` seeds the switches, all 0000 unless a test passes others. The source name
// "file job.prn" is fixed here, and the tests expect it in the reports.
JobRun runJob(const QByteArray &job, ReportWriter::Format format, const JobEnding &ending = {JobEnding::EndOfFile, {}},
           const SwitchBank::Words &stored = {})
{
    // Declared before the buffer and the stream because both write through pointers into it;
    // locals go in reverse order, so their targets outlive them.
    JobRun run;
    QBuffer out(&run.report);
    out.open(QIODevice::WriteOnly);
    QTextStream messages(&run.messages);
    VirtualPrinter printer(stored, QString(), format, out, messages);
    printer.beginJob(QStringLiteral("file job.prn"));
    // The job goes in as one piece. An EXPECT rather than an ASSERT, since ASSERT needs a void
    // function and this one returns a value.
    EXPECT_TRUE(printer.receive(job));
    run.reported = printer.endJob(ending);
    return run;
}

// "Paper Width" at "58mm", then the write command: the 22-byte job.
TEST(JsonReport, IsOneLineInTheDocumentedShape)
{
    // Two commands of 11 bytes each, so the bytes appended in the next statement start at offset
    // 22.
    const QByteArray job = hexBytes("1B 1D 23 2B 32 30 34 30 30 0A 00 1B 1D 23 57 30 30 30 30 30 0A 00");
    // The 14 extra bytes bring the job to 36: FF is text at 22, 00 is unknown at 23, 1B 64 30 is
    // the cut at 24, "A" and line feed are text at 27, 1B 3F 0A 00 is the self-test at 29, and 1B
    // 61 0A ends the job at 33. The unknown byte goes into its own list, so the events step from
    // 22 to 24.
    const JobRun run = runJob(job + hexBytes("FF 00 1B 64 30 41 0A 1B 3F 0A 00 1B 61 0A"), ReportWriter::Format::Json);
    ASSERT_TRUE(run.reported);
    // Compared as text, not parsed, because a JSON reader would hide a change in key order,
    // spacing or the closing newline. Changing any job byte also means a new digest here.
    EXPECT_EQ(run.report.toStdString(),
              "{\"job\": 1, \"bytes\": 36, "
              "\"sha256\": \"86264f7e7efe099d40ed9389a1cce17ee7717af9898d3e84b90f250962116fd4\", \"unread\": 0, "
              "\"source\": \"file job.prn\", \"ending\": \"end-of-file\", \"faults\": [], \"events\": ["
              "{\"offset\": 0, \"event\": \"set\", \"switch\": \"2\", \"mask\": \"0400\"}, "
              "{\"offset\": 11, \"event\": \"write\"}, "
              "{\"offset\": 22, \"event\": \"text\", \"text\": \"\\u00ff\"}, "
              "{\"offset\": 24, \"event\": \"OC_FULL_CUT\"}, "
              "{\"offset\": 27, \"event\": \"text\", \"text\": \"A\\n\"}, "
              "{\"offset\": 29, \"event\": \"self-test\"}, "
              "{\"offset\": 33, \"event\": \"ESC a\", \"parameter\": \"0A\"}], "
              "\"working\": [\"0000\", \"0000\", \"0400\", \"0000\", \"0000\"], "
              "\"stored\": [\"0000\", \"0000\", \"0400\", \"0000\", \"0000\"], "
              "\"settings\": {\"Form Feed Command Action\": \"Form Feed\", \"Paper Width\": \"58mm\", "
              "\"Near End Sensor\": \"Disable\", \"Contextual Auto Cut\": \"Disable\", "
              "\"Buffer Size\": \"Large (2 k)\", \"ASB Status\": \"Disable\", \"NSB Status\": \"Disable\", "
              "\"'On Line' State After Paper Loading\": \"Wait for user to press ON LINE\", "
              "\"Paper Rewinder\": \"Disable\", \"Treatment of <CR> Character\": \"Ignore\", "
              "\"Zero Character Style\": \"Not Slashed\", \"International Character Set\": \"USA\", "
              "\"Code Page\": \"Normal\", \"Second Colour Emulation\": \"Default (Hilight)\", "
              "\"Start Position Detect\": \"Disable\", "
              "\"Print Position Adjust After Cut (Top Search?)\": \"Enable\", "
              "\"Detect Start Pos After Paper Loading\": \"Do Not Detect\"}, "
              "\"unknown\": [{\"offset\": 23, \"hex\": \"00\"}]}\n");
}

// The set command alone changes switch 0 to 000C in the working copy; with no write command after
// it, the stored copy stays at 0000.
TEST(JsonReport, KeepsSetWithoutWriteInTheWorkingCopyOnly)
{
    const JobRun run = runJob(hexBytes("1B 1D 23 2B 30 30 30 30 43 0A 00"), ReportWriter::Format::Json);
    EXPECT_TRUE(run.report.contains("\"working\": [\"000C\", \"0000\", \"0000\", \"0000\", \"0000\"], "
                                    "\"stored\": [\"0000\", \"0000\", \"0000\", \"0000\", \"0000\"]"))
        << run.report.toStdString();
    // The settings are read from the stored copy: a 000C in switch 0 would read as "Feed And
    // Partial Cut", so "Form Feed" shows that the working copy was not used.
    EXPECT_TRUE(run.report.contains("\"Form Feed Command Action\": \"Form Feed\"")) << run.report.toStdString();
}

TEST(JsonReport, GivesTextOneCharacterPerByteInValidJson)
{
    // The values from 20 to FF hold no ESC (1B), so no command can start and the whole job must
    // stay text.
    QByteArray text;
    // The counter is an int because an unsigned char would wrap from FF to 00 and never end the
    // loop.
    for (int b = 0x20; b < 0x100; ++b)
        text.append(char(b));
    // Characters that JSON must escape inside a string, and the two line-end bytes, which must not
    // split the text.
    text += "\r\n\"\\";
    const JobRun run = runJob(text, ReportWriter::Format::Json);
    const QJsonObject report = QJsonDocument::fromJson(run.report).object();
    const QJsonArray events = report.value(QLatin1String("events")).toArray();
    // One event for all 228 bytes (224 from the loop and 4 added). The ASSERT also guards the
    // access to events[0] below.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].toObject().value(QLatin1String("text")).toString(), QString::fromLatin1(text));
}

// Checks the layout meant for people with one job that holds a good set command, a long text, a
// broken set command, stray bytes and a write.
TEST(WordsReport, ListsEventsUnknownBytesSwitchesAndSettings)
{
    // The second set command starts at 111 and breaks at the ninth byte, a lower-case "c" in the
    // mask. The 8 bytes before it become unknown, and decoding resumes at the "c" itself, which
    // gives the text "c\n" at 119. The bytes 00 01 02 follow at 121 and the write at 124, for 135
    // bytes in all.
    const QByteArray job = hexBytes("1B 1D 23 2B 32 30 34 30 30 0A 00") + QByteArray(100, 'x')
                           + hexBytes("1B 1D 23 2B 32 30 34 30 63 0A 00 01 02 1B 1D 23 57 30 30 30 30 30 0A 00");
    // The detail "10 s" comes back in the report's first line and in the message, both as "cut off
    // after 10 s without data".
    const JobRun run = runJob(job, ReportWriter::Format::Words, {JobEnding::IdleTimeout, QStringLiteral("10 s")});
    const QString report = QString::fromUtf8(run.report);
    // A selection, not the whole report: three of the settings stand for the list, the first, a
    // changed one, and the longest caption shown, which fixes the dotted column.
    const QStringList expectedLines{
        "Job 1: 135 bytes from file job.prn, cut off after 10 s without data",
        "  Events (offset, event):",
        "               0  set switch 2 mask 0400",
        "              11  text, 100 bytes: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\" ...",
        "             119  text, 2 bytes: \"c\\n\"",
        "             124  write: the working switches go to non-volatile memory",
        "  Unknown bytes: 11 in 2 places (offset, length: bytes):",
        "             111  8 bytes: 1b 1d 23 2b 32 30 34 30 (63 ('c') where an upper-case hexadecimal mask digit belongs)",
        "             121  3 bytes: 00 01 02 (no command starts with these bytes)",
        "  Working switches: 0000 0000 0400 0000 0000",
        "  Stored switches:  0000 0000 0400 0000 0000",
        "  Stored settings:",
        "    Form Feed Command Action ...................... Form Feed",
        "    Paper Width ................................... 58mm",
        "    Print Position Adjust After Cut (Top Search?) . Enable",
    };
    // Each line is looked for on its own with its newline, so extra text at a line's end fails,
    // while the order of the lines is not checked.
    for (const QString &line : expectedLines)
        EXPECT_TRUE(report.contains(line + QLatin1Char('\n'))) << "missing: " << line.toStdString() << "\n" << report.toStdString();
    // An abnormal end is told on the messages too, but is not an error.
    EXPECT_EQ(run.messages.toStdString(), "qvprinter: job 1 from file job.prn: cut off after 10 s without data\n");
}

TEST(Report, ListsAJobLargerThanTheMemorySpoolInFull)
{
    // Every second byte unknown: several megabytes of report, past the
    // memory part of the spools and into their temporary files.
    QByteArray job;
    // Even offsets hold 01 and odd ones "A". No two neighbours can merge, so 262144 bytes give
    // 131072 text events and as many unknown entries, the largest report for a job of this size
    // that these two kinds allow.
    for (int i = 0; i < 256 * 1024; ++i)
        job += (i % 2) ? 'A' : '\x01';
    const JobRun run = runJob(job, ReportWriter::Format::Json);
    ASSERT_TRUE(run.reported);
    // Guards the premise of the test: should the memory limit be raised far enough, this fails
    // instead of letting the spill to disk go untested.
    EXPECT_GT(run.report.size(), 2 * Spool::memoryLimit);
    const QJsonObject report = QJsonDocument::fromJson(run.report).object();
    EXPECT_EQ(report.value(QLatin1String("unknown")).toArray().size(), 128 * 1024);
    EXPECT_EQ(report.value(QLatin1String("events")).toArray().size(), 128 * 1024);
    // The counts above would not notice a wrong or repeated offset; tiling does.
    EXPECT_TRUE(reportTilesJob(report));
}

TEST(Report, StopsTakingBytesAtTheJobSizeLimit)
{
    QByteArray report;
    QBuffer out(&report);
    out.open(QIODevice::WriteOnly);
    QString messages;
    QTextStream messageStream(&messages);
    VirtualPrinter printer({}, QString(), ReportWriter::Format::Json, out, messageStream);
    // With 29 bytes already in, only the first byte of the next command, 1B, still fits under a
    // limit of 30.
    printer.setMaxJobBytes(30);
    printer.beginJob(QStringLiteral("test"));
    EXPECT_TRUE(printer.receive(QByteArray(29, 'x')));
    // A set command across the limit: the part past it is not taken.
    EXPECT_FALSE(printer.receive(hexBytes("1B 1D 23 2B 32 30 34 30 30 0A 00")));
    // Ending at the limit is still a delivered report, hence true. The printer itself supplies the
    // ending, which carries the limit named in the message.
    EXPECT_TRUE(printer.endJob(printer.tooLarge()));
    const QJsonObject json = QJsonDocument::fromJson(report).object();
    EXPECT_EQ(json.value(QLatin1String("bytes")).toInt(), 30);
    // The lone 1B at offset 29 begins a command that never completes, so it is listed as unknown
    // rather than dropped.
    EXPECT_EQ(json.value(QLatin1String("unknown")).toArray().size(), 1);
    EXPECT_EQ(messages.toStdString(), "qvprinter: job 1 from test: cut off at the job size limit of 30 bytes; the rest was not read\n");
}

TEST(Spool, CopiesOutWhatSpilledToDiskInOrder)
{
    Spool spool;
    QByteArray all;
    for (int i = 0; i < 300; ++i) {
        // Seeding with the index makes each piece repeatable yet different, so swapped pieces
        // show. The sizes run from 9000 to 9299, 2744850 bytes in all, so the pieces do not line
        // up with any one block size.
        const QByteArray piece = randomBytes(9000 + i, quint32(i));
        spool.append(piece);
        all += piece;
    }
    QByteArray copied;
    QBuffer out(&copied);
    out.open(QIODevice::WriteOnly);
    // A false result means no error, here and wherever these tests wrap an error in ASSERT_FALSE.
    ASSERT_FALSE(spool.copyTo(out));
    EXPECT_EQ(spool.size(), all.size());
    EXPECT_TRUE(copied == all);
}

TEST(Spool, TellsWhenItCannotSpill)
{
    const QByteArray old = qgetenv("TMPDIR");
    // Qt takes its temporary folder from TMPDIR on Unix, so a folder that does not exist makes the
    // spill fail.
    qputenv("TMPDIR", "/nonexistent-folder-for-qvprinter-tests");
    Spool spool;
    // One byte more than memory may hold, the least that forces a spill. The append returns
    // nothing to check; the failure is kept and read through error().
    spool.append(QByteArray(Spool::memoryLimit + 1, 'x'));
    // Done before the first ASSERT, which returns from the test when it fails and would leave
    // later tests with the unusable folder.
    qputenv("TMPDIR", old);
    ASSERT_TRUE(spool.error().isError());
    EXPECT_EQ(spool.error().number(), OrvoError::PathNotFound);
    EXPECT_TRUE(spool.error().description().contains(QLatin1String("/nonexistent-folder-for-qvprinter-tests")))
        << spool.error().toString().toStdString();

    // The report says so instead of coming out short.
    QByteArray copied;
    QBuffer out(&copied);
    out.open(QIODevice::WriteOnly);
    EXPECT_TRUE(spool.copyTo(out).isError());
    // Not even the part that fitted in memory is copied, so a caller never gets a shortened result
    // that looks complete.
    EXPECT_TRUE(copied.isEmpty());
}

TEST(Report, AReportThatCannotBeWrittenStopsThePrinter)
{
    // A buffer open only for reading refuses each write, which stands in for an output that fails.
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    QString messages;
    QTextStream messageStream(&messages);
    VirtualPrinter printer({}, QString(), ReportWriter::Format::Json, readOnly, messageStream);
    printer.beginJob(QStringLiteral("test"));
    // Taking the byte still succeeds; the output's failure shows when the job ends.
    EXPECT_TRUE(printer.receive("x"));
    EXPECT_FALSE(printer.endJob({JobEnding::EndOfFile, {}}));
    EXPECT_TRUE(printer.hadErrors());
    EXPECT_TRUE(messages.contains(QLatin1String("Error 57"))) << messages.toStdString();
}

TEST(Report, ShowsTheSwitchesTheStateFileHoldsWhenSavingThemFailed)
{
    // When the save fails, the report, the printer's stored copy and the file must agree on the
    // old switches, while the working copy keeps the change. Run once for each report format.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString statePath = dir.filePath(QStringLiteral("switches"));
    const QByteArray setPaperWidth = hexBytes("1B 1D 23 2B 32 30 34 30 30 0A 00");
    const QByteArray write = hexBytes("1B 1D 23 57 30 30 30 30 30 0A 00");
    const QByteArray factory = SwitchStateFile::format({});
    const struct {
        ReportWriter::Format format;
        const char *storedNow;   // what the report of the failed job shows
        const char *storedLater; // ... and of the next write command's job
    } formats[] = {
        {ReportWriter::Format::Words, "Stored switches:  0000 0000 0000 0000 0000",
         "Stored switches:  0000 0000 0400 0000 0000"},
        {ReportWriter::Format::Json, R"("stored": ["0000", "0000", "0000", "0000", "0000"])",
         R"("stored": ["0000", "0000", "0400", "0000", "0000"])"},
    };
    for (const auto &f : formats) {
        SCOPED_TRACE(f.storedNow);
        // Puts the factory state back for each format, since the round before left 0400 in the
        // file.
        ASSERT_FALSE(SwitchStateFile::save(statePath, {}));
        QByteArray report;
        QBuffer out(&report);
        out.open(QIODevice::WriteOnly);
        QString messages;
        QTextStream messageStream(&messages);
        VirtualPrinter printer({}, statePath, f.format, out, messageStream);
        {
            // The state file cannot take a byte: the write command is lost.
            const FileSizeLimit noRoom(0);
            // Without an active limit the save would succeed and the checks below would fail for a
            // misleading reason. The limit lasts to the end of this block, so the second job can
            // save again.
            ASSERT_TRUE(noRoom.active());
            printer.beginJob(QStringLiteral("test"));
            EXPECT_TRUE(printer.receive(setPaperWidth + write));
            // True although the switches were not saved: the result tells of the report, which
            // goes to a memory buffer and is complete. The lost save is told in the messages.
            EXPECT_TRUE(printer.endJob({JobEnding::EndOfFile, {}}));
        }
        EXPECT_TRUE(messages.contains(QLatin1String("the stored switches are not saved"))) << messages.toStdString();
        EXPECT_TRUE(sameBytes(factory, readWholeFile(statePath)));
        EXPECT_TRUE(report.contains(f.storedNow)) << report.toStdString();
        EXPECT_EQ(printer.switches().stored(), SwitchBank::Words{});
        EXPECT_EQ(printer.switches().working()[2], 0x0400);

        // The next write command stores the working copy.
        report.clear();
        // Clearing the array does not move the buffer's position, so without this the second
        // report would start behind a gap.
        out.seek(0);
        printer.beginJob(QStringLiteral("test"));
        // No set command this time, so the 0400 that reaches the file can only come from the
        // working copy kept since the failed job.
        EXPECT_TRUE(printer.receive(write));
        EXPECT_TRUE(printer.endJob({JobEnding::EndOfFile, {}}));
        EXPECT_TRUE(report.contains(f.storedLater)) << report.toStdString();
        EXPECT_TRUE(sameBytes(SwitchStateFile::format({0, 0, 0x0400, 0, 0}), readWholeFile(statePath)));
    }
}

} // namespace
