// The print job buffer, the thirty printer commands and the test page.
#include "enumerations.h"
#include "fakechannels.h"
#include "orvocomm.h"
#include "printercommandtable.h"
#include "printersource.h"
#include "testsupport.h"

namespace {

// Each call builds a control of its own, so a buffer filled in one test or table row cannot show
// up in the next.
std::unique_ptr<OrvoComm> newControl()
{
    return std::make_unique<OrvoComm>(std::make_shared<FixedPrinterSource>());
}

struct CommandRow {
    qint32 code;
    const char *name;
    // Pairs of hex digits that hexBytes() turns into the raw command bytes.
    const char *hex;
};

// The codes run from 0 to 29 without a gap, and the code outside tests rely on that end. The size
// rows end in the ASCII digit one below the factor: OC_WIDTH_X3 ends in 32, the character "2".
// Names are stored in the exact letters that name() must return.
const CommandRow kCommands[] = {
    {0, "OC_FULL_CUT", "1B 64 30"},
    {1, "OC_PARTIAL_CUT", "1B 64 31"},
    {2, "OC_FEED_FULL_CUT", "1B 64 32"},
    {3, "OC_FEED_PARTIAL_CUT", "1B 64 33"},
    {4, "OC_OPEN_CASH_DRAWER_1", "1C"},
    {5, "OC_OPEN_CASH_DRAWER_2", "19"},
    {6, "OC_EMPHASIZE_ON", "1B 45"},
    {7, "OC_EMPHASIZE_OFF", "1B 46"},
    {8, "OC_INVERT_ON", "0F"},
    {9, "OC_INVERT_OFF", "12"},
    {10, "OC_UNDERLINE_ON", "1B 2D 31"},
    {11, "OC_UNDERLINE_OFF", "1B 2D 30"},
    {12, "OC_UPPERLINE_ON", "1B 5F 31"},
    {13, "OC_UPPERLINE_OFF", "1B 5F 30"},
    {14, "OC_FORM_FEED", "0C"},
    {15, "OC_INITIALISE", "1B 40"},
    {16, "OC_RESET", "1B 3F 0A 00"},
    {17, "OC_BEEP", "1E"},
    {18, "OC_WIDTH_X1", "1B 57 30"},
    {19, "OC_WIDTH_X2", "1B 57 31"},
    {20, "OC_WIDTH_X3", "1B 57 32"},
    {21, "OC_WIDTH_X4", "1B 57 33"},
    {22, "OC_WIDTH_X5", "1B 57 34"},
    {23, "OC_WIDTH_X6", "1B 57 35"},
    {24, "OC_HEIGHT_X1", "1B 68 30"},
    {25, "OC_HEIGHT_X2", "1B 68 31"},
    {26, "OC_HEIGHT_X3", "1B 68 32"},
    {27, "OC_HEIGHT_X4", "1B 68 33"},
    {28, "OC_HEIGHT_X5", "1B 68 34"},
    {29, "OC_HEIGHT_X6", "1B 68 35"},
};

} // namespace

TEST(PrinterCommands, EachCodeAppendsItsBytesAloneAfterWhatIsThere)
{
    for (const CommandRow &row : kCommands) {
        SCOPED_TRACE(row.name);
        auto c = newControl();
        // A byte already in the buffer tells appending from replacing: for OC_BEEP the job must
        // read 58 1E, not 1E.
        c->OrvoComm_Output("X");
        c->OrvoComm_Command(row.code);
        EXPECT_TRUE(sameBytes("X" + hexBytes(row.hex), c->printJob()));
        EXPECT_EQ(PrinterCommandTable::name(row.code), QString::fromLatin1(row.name));
        // Lowering the name first shows that the lookup does not depend on letter case.
        EXPECT_EQ(PrinterCommandTable::codeFromName(QString::fromLatin1(row.name).toLower()),
                  row.code);
    }
}

TEST(PrinterCommands, CodesOutsideTheTableAppendNothing)
{
    auto c = newControl();
    c->OrvoComm_Output("AB");
    // 30 and -1 lie just past either end of the table, and the two extremes would expose an index
    // calculation that wraps. One control takes all the calls, so a stray byte from any of them
    // spoils the final comparison.
    for (qint32 code : {30, -1, 1000, std::numeric_limits<qint32>::min(),
                        std::numeric_limits<qint32>::max()}) {
        c->OrvoComm_Command(code);
    }
    EXPECT_TRUE(sameBytes("AB", c->printJob()));
    EXPECT_FALSE(PrinterCommandTable::codeFromName(QStringLiteral("OC_NOTHING")).has_value());
}

TEST(PrintJob, OutputAppendsBytesUnchanged)
{
    auto c = newControl();
    EXPECT_TRUE(c->printJob().isEmpty());
    c->OrvoComm_Output(hexBytes("41 42"));
    c->OrvoComm_Output(hexBytes("43"));
    c->OrvoComm_Output(QByteArray());
    EXPECT_TRUE(sameBytes(hexBytes("41 42 43"), c->printJob()));

    // Zero bytes and bytes above 7F are ordinary bytes.
    QByteArray all;
    // The counter is an int because an 8-bit one could not reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // Clears the 41 42 43 from above, so the job starts with the zero byte of the new data.
    c->OrvoComm_InitialisePrintJob();
    c->OrvoComm_Output(all);
    // This command ends in a zero byte itself. The job must come to 256 + 4 = 260 bytes, which
    // fails if the buffer is handled as a zero-terminated string anywhere.
    c->OrvoComm_Command(OC_RESET);
    EXPECT_TRUE(sameBytes(all + hexBytes("1B 3F 0A 00"), c->printJob()));
}

TEST(PrintJob, UnknownProtocolFreezesTheBufferUntilAKnownOneReturns)
{
    auto c = newControl();
    // Written while the protocol is still a known one; after the switch to 5 this call would be
    // ignored too.
    c->OrvoComm_Output("old");
    c->setProtocol(5);
    // Each of the three calls would leave a different trace if it got through: an emptied buffer,
    // an added "new" or a trailing 1E.
    c->OrvoComm_InitialisePrintJob();
    c->OrvoComm_Output("new");
    c->OrvoComm_Command(OC_BEEP);
    EXPECT_TRUE(sameBytes("old", c->printJob()));
    // Printing the test page under an unknown code builds nothing and fails.
    EXPECT_EQ(c->OrvoComm_PrintTestPage().number(), OrvoError::InvalidPropertyValue);
    EXPECT_TRUE(sameBytes("old", c->printJob()));

    // The calls made under code 5 are dropped, not queued, so after clearing, the buffer holds
    // just what is written from here on.
    c->setProtocol(OC_DirectParallel);
    c->OrvoComm_InitialisePrintJob();
    EXPECT_TRUE(c->printJob().isEmpty());
    c->OrvoComm_Output("new");
    EXPECT_TRUE(sameBytes("new", c->printJob()));
}

TEST(TestPage, IsThe282BytesAndStaysInTheBuffer)
{
    // The test and the fake channels share this record, which is how the delivered bytes can be
    // read back after the print.
    auto record = std::make_shared<FakeDeliveries>();
    auto c = controlWithFakeChannels(record);
    c->setProtocol(OC_File);
    // The test page starts a job of its own, so this text must appear neither in the delivery nor
    // in the buffer.
    c->OrvoComm_Output("discarded");

    // Initialise, width x3, height x2. The later groups return to normal size with emphasis on,
    // then turn emphasis off before the character set.
    QByteArray expected = hexBytes("1B 40 1B 57 32 1B 68 31");
    expected += "   Test Print\r\n\r\n";
    expected += hexBytes("1B 57 30 1B 68 30 1B 45");
    expected += "Character Set:\r\n";
    expected += hexBytes("1B 46");
    for (int b = 32; b <= 255; ++b)
        expected.append(char(b));
    expected += hexBytes("1B 61 0A 1B 64 32 1E");
    // Checks the expected bytes before the control is asked for anything: 8 + 17 + 8 + 16 + 2 +
    // 224 + 7 = 282, where 224 is the characters 32 to 255.
    ASSERT_EQ(expected.size(), 282);
    ASSERT_TRUE(expected.startsWith(hexBytes("1B 40 1B 57 32 1B 68 31 20 20 20 54")));
    ASSERT_TRUE(expected.endsWith(hexBytes("FD FE FF 1B 61 0A 1B 64 32 1E")));

    const OrvoError err = c->OrvoComm_PrintTestPage();
    ASSERT_FALSE(err.isError()) << err.toString().toStdString();
    // Must stop the test on failure, since the next lines index the first delivery.
    ASSERT_EQ(record->deliveries.size(), 1);
    EXPECT_EQ(record->deliveries[0].protocol, OC_File);
    EXPECT_TRUE(sameBytes(expected, record->deliveries[0].bytes));
    EXPECT_TRUE(sameBytes(expected, c->printJob()));
}

TEST(TestPage, AFailingPrintReachesTheCallerAndKeepsTheBytes)
{
    auto record = std::make_shared<FakeDeliveries>();
    record->failWith = {OrvoError::PathNotFound, QStringLiteral("Path not found")};
    auto c = controlWithFakeChannels(record);
    c->setProtocol(OC_File);
    const OrvoError err = c->OrvoComm_PrintTestPage();
    EXPECT_EQ(err.number(), OrvoError::PathNotFound);
    // The page is built before delivery is tried, and a failed delivery does not clear it.
    EXPECT_EQ(c->printJob().size(), 282);
}
