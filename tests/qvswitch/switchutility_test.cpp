// The utility's commands and actions through a real control that delivers
// to files in a temporary folder.
#include "qvswitchtestsupport.h"

#include "datafile.h"
#include "enumerations.h"
#include "orvocomm.h"
#include "switchcommands.h"
#include "switchutility.h"
#include "testsupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The job is compared whole after each command, so a command that disturbs the bytes before it
// fails at its own step and not only at the end.
TEST(SwitchCommands, SetAndClearAppendOneElevenByteCommandEach)
{
    const struct {
        bool set;
        const char *switchNumber;
        const char *mask;
        const char *bytes;
    } cases[] = {
        {true, "2", "0400", "1B 1D 23 2B 32 30 34 30 30 0A 00"},
        {false, "1", "000F", "1B 1D 23 2D 31 30 30 30 46 0A 00"},
        // A mask without bits is still sent in full.
        {true, "0", "0000", "1B 1D 23 2B 30 30 30 30 30 0A 00"},
        {false, "4", "FF00", "1B 1D 23 2D 34 46 46 30 30 0A 00"},
        // The texts go in as given, unchecked.
        {true, "12", "abcde", "1B 1D 23 2B 31 32 61 62 63 64 65 0A 00"},
    };
    const auto control = hostedControl();
    SwitchUtility utility(*control);
    QByteArray expected;
    // The expected bytes start out empty, so the job has to start empty too.
    control->OrvoComm_InitialisePrintJob();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        if (c.set)
            utility.SetSwitchBits(c.switchNumber, c.mask);
        else
            utility.ClearSwitchBits(c.switchNumber, c.mask);
        // Each command simply follows the one before it.
        expected += hexBytes(c.bytes);
        EXPECT_TRUE(sameBytes(expected, control->printJob()));
    }
}

TEST(SwitchCommands, WriteAndSelfTestHaveTheirFixedBytes)
{
    // The write command keeps the 11-byte frame of the set and clear commands, with 57 as its op
    // and five 30 bytes for switch and mask. The self test is a shorter command of four bytes.
    EXPECT_TRUE(sameBytes(hexBytes("1B 1D 23 57 30 30 30 30 30 0A 00"), SwitchCommands::writeSwitches()));
    EXPECT_TRUE(sameBytes(hexBytes("1B 3F 0A 00"), SwitchCommands::selfTest()));
}

TEST(SwitchUtility, HostsTheControlWithSpoolerAndFileOffered)
{
    const auto control = hostedControl();
    EXPECT_TRUE(control->ShowSpooler());
    EXPECT_TRUE(control->ShowFileOutput());
    EXPECT_FALSE(control->ShowTCPIP());
    EXPECT_EQ(control->Protocol(), OC_DirectParallel);
    EXPECT_EQ(control->ParallelPortNum(), 1);
    // The order of the entries counts here as well as their texts. TCP/IP is not shown, so it has
    // no entry.
    EXPECT_EQ(control->panel().protocolEntries,
              QStringList({QStringLiteral("Direct Parallel"), QStringLiteral("Direct Serial"), QStringLiteral("Windows Spooler"),
                           QStringLiteral("Print To File")}));
}

// A hosted control that prints to `out.prn` in a temporary folder.
class SwitchUtilityToFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its folder.
        ASSERT_TRUE(dir.isValid());
        control->setProtocol(OC_File);
        control->setOutputFile(outPath());
    }

    QString outPath() const { return dir.filePath(QStringLiteral("out.prn")); }
    QString dataPath(const QString &name) const { return dir.filePath(name); }

    // Members are built in this order and destroyed in reverse. The utility holds on to the
    // control, so it must be declared after it, and the folder outlives both.
    QTemporaryDir dir;
    std::unique_ptr<OrvoComm> control = hostedControl();
    SwitchUtility utility{*control};
};

TEST_F(SwitchUtilityToFile, StoreSettingsDeliversTheSameJobEachTime)
{
    // Only entry 1 departs from the unchanged selection, so the job is one set command, switch 2
    // mask 0400, followed by the write command: 22 bytes in all.
    SettingsSelection selection = noChanges();
    selection[1] = 2; // Paper Width: 58mm
    const QByteArray expected = hexBytes("1B 1D 23 2B 32 30 34 30 30 0A 00 1B 1D 23 57 30 30 30 30 30 0A 00");
    // The second run shows that neither the job nor the output file keeps anything from the first;
    // leftovers would make it longer than 22 bytes.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_FALSE(utility.StoreSettings(selection));
        EXPECT_TRUE(sameBytes(expected, readWholeFile(outPath())));
    }
}

TEST_F(SwitchUtilityToFile, PrintSelfTestPageDeliversTheFourSelfTestBytesAlone)
{
    // Text already waiting in the control must not reach the output along with the self test.
    control->OrvoComm_Output("left over from before");
    ASSERT_FALSE(utility.PrintSelfTestPage());
    EXPECT_TRUE(sameBytes(hexBytes("1B 3F 0A 00"), readWholeFile(outPath())));
}

TEST_F(SwitchUtilityToFile, PrintExternalDataFileDeliversTheFileUnchanged)
{
    // Every byte value occurs once, so a text conversion, or a stop at NUL, would change the
    // output.
    QByteArray allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes.append(char(b));
    // 3145745 bytes: the odd 17 at the end leave a partial last block for any copy made in
    // power-of-two blocks.
    QByteArray large(3 * 1024 * 1024 + 17, '\0');
    // The product alone repeats every 256 bytes. The shifted index changes every 1024, so
    // neighbouring blocks differ: byte 0 is 0 and byte 1024 is 1. A block lost or swapped with its
    // neighbour then shows.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 7) ^ (i >> 10));

    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty.bin", QByteArray()},
        {"all-bytes.bin", allBytes},
        {"large.bin", large},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeWholeFile(dataPath(QLatin1String(c.name)), c.bytes);
        ASSERT_FALSE(utility.PrintExternalDataFile(dataPath(QLatin1String(c.name))));
        // Matters most for the empty file, which comes first: it must still produce an output
        // file, though one without bytes.
        ASSERT_TRUE(QFileInfo::exists(outPath()));
        EXPECT_TRUE(sameBytes(c.bytes, readWholeFile(outPath())));
    }
}

TEST_F(SwitchUtilityToFile, ADataFileThatCannotBeReadWholeSendsNothing)
{
    // A pending job is set up first, so that the end of the test can tell whether a failed call
    // touched it.
    control->OrvoComm_InitialisePrintJob();
    control->OrvoComm_Output("job before");

    const OrvoError missing = utility.PrintExternalDataFile(dataPath(QStringLiteral("missing.bin")));
    EXPECT_EQ(missing.number(), OrvoError::FileNotFound);
    EXPECT_TRUE(missing.description().contains(QStringLiteral("missing.bin")));

    const OrvoError folder = utility.PrintExternalDataFile(dir.path());
    // For a folder only the fact of an error is checked, not its number.
    EXPECT_TRUE(folder.isError());

    EXPECT_FALSE(QFileInfo::exists(outPath()));
    EXPECT_EQ(control->printJob(), QByteArray("job before"));
}

TEST_F(SwitchUtilityToFile, AFileShorterThanItsLengthIsNotSent)
{
    const QString shortFile = shortReadingFile();
    if (shortFile.isEmpty())
        GTEST_SKIP() << "no file here reads shorter than its length";

    // The bytes that could be read are not delivered as a partial job: the call reports the early
    // end and no output file appears.
    const OrvoError error = utility.PrintExternalDataFile(shortFile);
    EXPECT_EQ(error.number(), OrvoError::InputPastEndOfFile);
    EXPECT_FALSE(QFileInfo::exists(outPath()));
}

} // namespace
