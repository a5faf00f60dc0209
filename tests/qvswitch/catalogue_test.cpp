// The settings catalogue against the printer's documented commands: every
// setting, every entry and the bytes that each entry makes Store Settings send.
#include "qvswitchtestsupport.h"

#include "orvocomm.h"
#include "printersource.h"
#include "settingscatalogue.h"
#include "switchcommands.h"
#include "switchutility.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace SettingsCatalogue;

namespace {

// --- The seventeen settings ---------------------------------------------------

struct SettingRow {
    // Counts from 1, while settings() and a SettingsSelection are indexed from 0. Paper Width has
    // order 2 and stands at position 1, so a position is the order less one.
    int order;
    // The key that joins this table to kEntryRows, and one of the two names that findSetting()
    // accepts. The labelName next to it is not such a key.
    const char *listName;
    const char *labelName;
    const char *caption;
    const char *tab;
    // False for cmbPrintPosAdj alone. Such a setting keeps its entries and still composes
    // commands, and the settings command lists it with "not shown" after its tab.
    bool shown;
    int entryCount; // "No Change" included
};

// The rows stand in the order in which settings() returns them, and the test compares by position.
// That order is also the order of commands in a job, so moving a row here means claiming that the
// printer gets its commands in another order.
const SettingRow kSettingRows[] = {
    {1, "cmbFFAction", "Label5", "Form Feed Command Action", "General", true, 4},
    {2, "cmbPaperWidth", "Label6", "Paper Width", "General", true, 3},
    {3, "cmbNESensor", "Label7", "Near End Sensor", "General", true, 4},
    {4, "cmbContextCut", "Label8", "Contextual Auto Cut", "General", true, 3},
    {5, "cmbBufferSize", "Label9", "Buffer Size", "General", true, 3},
    {6, "cmbASB", "Label10", "ASB Status", "General", true, 3},
    {7, "cmbNSB", "Label11", "NSB Status", "General", true, 3},
    {8, "cmbLoadOnline", "Label15", "'On Line' State After Paper Loading", "General", true, 3},
    {9, "cmbRewinder", "Label16", "Paper Rewinder", "General", true, 3},
    {10, "cmbCR", "Label17", "Treatment of <CR> Character", "General", true, 3},
    {11, "cmbZeroStyle", "Label1", "Zero Character Style", "Characters", true, 3},
    {12, "cmbIntCharSet", "Label2", "International Character Set", "Characters", true, 17},
    {13, "cmbCodePage", "Label3", "Code Page", "Characters", true, 42},
    {14, "cmb2ColEmu", "Label4", "Second Colour Emulation", "Characters", true, 5},
    {15, "cmbStartPosDetect", "Label12", "Start Position Detect", "Tickets", true, 3},
    {16, "cmbPrintPosAdj", "Label13", "Print Position Adjust After Cut (Top Search?)", "Tickets", false, 3},
    {17, "cmbLoadDetect", "Label14", "Detect Start Pos After Paper Loading", "Tickets", true, 4},
};

TEST(SettingsCatalogue, HoldsTheSeventeenSettingsInProcessingOrder)
{
    const auto all = settings();
    // The loop below runs to all.size() and indexes kSettingRows with the same number. The test
    // has to stop on a size mismatch, or a longer catalogue would read past the end of the table.
    ASSERT_EQ(all.size(), std::size(kSettingRows));
    for (size_t i = 0; i < all.size(); ++i) {
        const SettingRow &row = kSettingRows[i];
        const Setting &s = all[i];
        // Adds the list name to each failure in this pass, since the checks themselves would show
        // two values without saying which setting they belong to.
        SCOPED_TRACE(row.listName);
        EXPECT_EQ(s.order, row.order);
        EXPECT_EQ(s.listNameText(), QLatin1String(row.listName));
        // Compares the characters. EXPECT_EQ on two plain C strings would compare their addresses
        // and could fail on equal text.
        EXPECT_STREQ(s.labelName, row.labelName);
        EXPECT_EQ(s.captionText(), QLatin1String(row.caption));
        EXPECT_EQ(tabName(s.tab), QLatin1String(row.tab));
        EXPECT_EQ(s.shown, row.shown);
        EXPECT_EQ(s.entryCount(), row.entryCount);
        // Entry 0 has no row in kEntryRows, so its text is checked here for each setting.
        EXPECT_EQ(s.entryText(0), QLatin1String("No Change"));
    }
}

// --- Every entry and its commands --------------------------------------------

struct EntryRow {
    const char *listName;
    // The position in the list, counted with "No Change" as 0, so the rows of a setting start at
    // 1. The same number goes into a SettingsSelection.
    int index;
    const char *text;
    // "-0 000C +0 0004": clear switch 0 mask 000C, then set switch 0 mask 0004.
    const char *commands;
};

// A setting that covers several bits first clears those that must be 0 and then sets those that
// must be 1. Code page 1252 clears FF00 on switch 3 and then sets 2000, so no bit of the former
// page is left. Where all bits end up equal, one command is enough: Feed And Partial Cut just sets
// 000C. Character sets and code pages send both commands even when the second sets nothing, as USA
// does with "+1 0000". The texts are compared character for character, including the space that
// ends code page entry 2.
const EntryRow kEntryRows[] = {
    {"cmbFFAction", 1, "Form Feed", "-0 000C"},
    {"cmbFFAction", 2, "Feed And Full Cut", "-0 000C +0 0004"},
    {"cmbFFAction", 3, "Feed And Partial Cut", "+0 000C"},
    {"cmbPaperWidth", 1, "76mm", "-2 0400"},
    {"cmbPaperWidth", 2, "58mm", "+2 0400"},
    {"cmbNESensor", 1, "Disable", "-2 0003"},
    {"cmbNESensor", 2, "Enable - Stay On Line", "-2 0001 +2 0002"},
    {"cmbNESensor", 3, "Enable - Go Off Line", "+2 0003"},
    {"cmbContextCut", 1, "Disable", "-2 0008"},
    {"cmbContextCut", 2, "Enable", "+2 0008"},
    {"cmbBufferSize", 1, "Large (2 k)", "-4 0200"},
    {"cmbBufferSize", 2, "Small (256 bytes)", "+4 0200"},
    {"cmbASB", 1, "Enable", "+4 0100"},
    {"cmbASB", 2, "Disable", "-4 0100"},
    {"cmbNSB", 1, "Enable", "+4 0080"},
    {"cmbNSB", 2, "Disable", "-4 0080"},
    {"cmbLoadOnline", 1, "Wait for user to press ON LINE", "-2 4000"},
    {"cmbLoadOnline", 2, "Automatic", "+2 4000"},
    {"cmbRewinder", 1, "Enable", "+2 0080"},
    {"cmbRewinder", 2, "Disable", "-2 0080"},
    {"cmbCR", 1, "Ignore", "-3 0003"},
    {"cmbCR", 2, "Same as <LF>", "-3 0003 +3 0002"},
    {"cmbZeroStyle", 1, "Not Slashed", "-1 0010"},
    {"cmbZeroStyle", 2, "Slashed", "+1 0010"},

    {"cmbIntCharSet", 1, "USA", "-1 000F +1 0000"},
    {"cmbIntCharSet", 2, "France", "-1 000F +1 0001"},
    {"cmbIntCharSet", 3, "Germany", "-1 000F +1 0002"},
    {"cmbIntCharSet", 4, "UK", "-1 000F +1 0003"},
    {"cmbIntCharSet", 5, "Denmark #1", "-1 000F +1 0004"},
    {"cmbIntCharSet", 6, "Sweden", "-1 000F +1 0005"},
    {"cmbIntCharSet", 7, "Italy", "-1 000F +1 0006"},
    {"cmbIntCharSet", 8, "Spain #1", "-1 000F +1 0007"},
    {"cmbIntCharSet", 9, "Japan", "-1 000F +1 0008"},
    {"cmbIntCharSet", 10, "Norway", "-1 000F +1 0009"},
    {"cmbIntCharSet", 11, "Denmark #2", "-1 000F +1 000A"},
    {"cmbIntCharSet", 12, "Spain #2", "-1 000F +1 000B"},
    {"cmbIntCharSet", 13, "Latin America", "-1 000F +1 000C"},
    {"cmbIntCharSet", 14, "Korea", "-1 000F +1 000D"},
    {"cmbIntCharSet", 15, "Ireland", "-1 000F +1 000E"},
    {"cmbIntCharSet", 16, "Legal", "-1 000F +1 000F"},

    {"cmbCodePage", 1, "Normal", "-3 FF00 +3 0000"},
    {"cmbCodePage", 2, "437(USA,std. Europe) ", "-3 FF00 +3 0100"},
    {"cmbCodePage", 3, "Katakana", "-3 FF00 +3 0200"},
    {"cmbCodePage", 4, "437(USA,std. Europe)", "-3 FF00 +3 0300"},
    {"cmbCodePage", 5, "858 (Multilingual)", "-3 FF00 +3 0400"},
    {"cmbCodePage", 6, "852 (Latin-2)", "-3 FF00 +3 0500"},
    {"cmbCodePage", 7, "860 (Portuguese)", "-3 FF00 +3 0600"},
    {"cmbCodePage", 8, "861 (Icelandic)", "-3 FF00 +3 0700"},
    {"cmbCodePage", 9, "863 (Canadian Frence)", "-3 FF00 +3 0800"},
    {"cmbCodePage", 10, "865 (Nordic)", "-3 FF00 +3 0900"},
    {"cmbCodePage", 11, "866 (Cyrillic Russian)", "-3 FF00 +3 0A00"},
    {"cmbCodePage", 12, "855 (Cyrillic Bulgarian)", "-3 FF00 +3 0B00"},
    {"cmbCodePage", 13, "857 (Turkish)", "-3 FF00 +3 0C00"},
    {"cmbCodePage", 14, "862 (Hebrew)", "-3 FF00 +3 0D00"},
    {"cmbCodePage", 15, "864 (Arabic)", "-3 FF00 +3 0E00"},
    {"cmbCodePage", 16, "737 (Greek)", "-3 FF00 +3 0F00"},
    {"cmbCodePage", 17, "851 (Greek)", "-3 FF00 +3 1000"},
    {"cmbCodePage", 18, "869 (Greek)", "-3 FF00 +3 1100"},
    {"cmbCodePage", 19, "928 (Greek)", "-3 FF00 +3 1200"},
    {"cmbCodePage", 20, "772 (Lithuanian)", "-3 FF00 +3 1300"},
    {"cmbCodePage", 21, "774 (Lithuanian)", "-3 FF00 +3 1400"},
    {"cmbCodePage", 22, "874 (Thai)", "-3 FF00 +3 1500"},
    {"cmbCodePage", 23, "1252 (Windows Latin-1)", "-3 FF00 +3 2000"},
    {"cmbCodePage", 24, "1250 (Windows Latin-2)", "-3 FF00 +3 2100"},
    {"cmbCodePage", 25, "1251 (Windows Cyrillic)", "-3 FF00 +3 2200"},
    {"cmbCodePage", 26, "3840 (IBM-Russian)", "-3 FF00 +3 4000"},
    {"cmbCodePage", 27, "3841 (Gost)", "-3 FF00 +3 4100"},
    {"cmbCodePage", 28, "3843 (Polish)", "-3 FF00 +3 4200"},
    {"cmbCodePage", 29, "3844 (CS2)", "-3 FF00 +3 4300"},
    {"cmbCodePage", 30, "3845 (Hungarian)", "-3 FF00 +3 4400"},
    {"cmbCodePage", 31, "3846 (Turkish)", "-3 FF00 +3 4500"},
    {"cmbCodePage", 32, "3847 (Brazil-ABNT)", "-3 FF00 +3 4600"},
    {"cmbCodePage", 33, "3848 (Brazil-ABICOMP)", "-3 FF00 +3 4700"},
    {"cmbCodePage", 34, "1001 (Arabic)", "-3 FF00 +3 4800"},
    {"cmbCodePage", 35, "2001 (Lithuaninan-KBL)", "-3 FF00 +3 4900"},
    {"cmbCodePage", 36, "3001 (Estonian-1)", "-3 FF00 +3 4A00"},
    {"cmbCodePage", 37, "3002 (Estonian-2)", "-3 FF00 +3 4B00"},
    {"cmbCodePage", 38, "3011 (Latvian-1)", "-3 FF00 +3 4C00"},
    {"cmbCodePage", 39, "3012 (Latvian-2)", "-3 FF00 +3 4D00"},
    {"cmbCodePage", 40, "3021 (Bulgarian)", "-3 FF00 +3 4E00"},
    {"cmbCodePage", 41, "3041 (Maltese)", "-3 FF00 +3 4F00"},

    {"cmb2ColEmu", 1, "Default (Hilight)", "-0 0C00"},
    {"cmb2ColEmu", 2, "Option 1 (5x7 Hilight)", "-0 0C00 +0 0400"},
    {"cmb2ColEmu", 3, "Option 2 (Upper/Under Line)", "-0 0C00 +0 0800"},
    {"cmb2ColEmu", 4, "Option 3 (Upper/Under Line Scaled)", "+0 0C00"},
    {"cmbStartPosDetect", 1, "Enable", "+1 0100"},
    {"cmbStartPosDetect", 2, "Disable", "-1 0100"},
    {"cmbPrintPosAdj", 1, "Enable", "-1 0800"},
    {"cmbPrintPosAdj", 2, "Disable", "+1 0800"},
    {"cmbLoadDetect", 1, "Do Not Detect", "-1 C000"},
    {"cmbLoadDetect", 2, "Detect After Loading", "-1 4000 +1 8000"},
    {"cmbLoadDetect", 3, "Detect After 'On Line'", "-1 8000 +1 4000"},
};

// GoogleTest finds this function by its name through the namespace of EntryRow, so it has to stay
// in the same namespace. Without it a failing case would be reported as the raw bytes of the
// struct, which are mostly pointers.
void PrintTo(const EntryRow &row, std::ostream *os)
{
    *os << row.listName << " " << row.index << " \"" << row.text << "\": " << row.commands;
}

// Carries nothing but the parameter type. One instance is made for each row of kEntryRows, so a
// wrong entry fails under its own test name and the other rows still run.
class CatalogueEntry : public ::testing::TestWithParam<EntryRow>
{
};

TEST_P(CatalogueEntry, HasItsTextAndStoreSettingsSendsItsCommandsThenTheWriteCommand)
{
    const EntryRow &row = GetParam();
    const std::optional<int> position = findSetting(QLatin1String(row.listName));
    // Must be fatal, because the lines below dereference the position.
    ASSERT_TRUE(position.has_value());
    EXPECT_EQ(settings()[size_t(*position)].entryText(row.index), QLatin1String(row.text));

    // Starting from no changes keeps the other sixteen settings out of the job. What is left is
    // the commands of this one entry and the write command that closes it.
    SettingsSelection selection = noChanges();
    selection[size_t(*position)] = qint16(row.index);
    // switchCommandBytes() turns the notation of the table into what goes over the line. For 58mm,
    // "+2 0400" is 1B 1D 23, then the characters + 2 0 4 0 0 as 2B 32 30 34 30 30, then 0A 00.
    EXPECT_TRUE(sameBytes(switchCommandBytes(row.commands) + writeCommandBytes(),
                          composedStoreSettings(selection)));
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, CatalogueEntry, ::testing::ValuesIn(kEntryRows),
                         [](const ::testing::TestParamInfo<EntryRow> &param) {
                             // Test names must be unique and may hold just letters, digits and
                             // underscores. The entry texts have spaces and brackets, so the name
                             // is built from list name and index, such as cmbCodePage_41.
                             return std::string(param.param.listName) + "_" + std::to_string(param.param.index);
                         });

// The reverse of the parameterized test, which checks the rows that exist but cannot notice one
// that is absent. Here a new catalogue entry without a row makes the counts differ: Code Page has
// 42 entries and so needs 41 rows.
TEST(SettingsCatalogue, EveryEntryPastNoChangeIsInTheTableOfEntries)
{
    // Keyed by std::string so that equal names meet by their characters, not by the address of the
    // literal. Looking up a setting that has no rows gives 0, which then fails against its entry
    // count.
    std::map<std::string, int> rows;
    for (const EntryRow &row : kEntryRows)
        ++rows[row.listName];
    for (const Setting &s : settings())
        EXPECT_EQ(rows[s.listName], s.entryCount() - 1) << s.listName;
}

// --- Store Settings as a whole ----------------------------------------------

TEST(StoreSettings, WithEveryListAtNoChangeSendsExactlyTheWriteCommand)
{
    // The bytes are written out here, so this case does not depend on writeCommandBytes(). After
    // the prefix 1B 1D 23 come the characters W and 00000, then 0A 00.
    EXPECT_TRUE(sameBytes(hexBytes("1B 1D 23 57 30 30 30 30 30 0A 00"), composedStoreSettings(noChanges())));
}

TEST(StoreSettings, FeedAndFullCutAloneIsClearSetAndWrite)
{
    SettingsSelection selection = noChanges();
    // Position 0 is Form Feed Command Action and entry 2 is Feed And Full Cut, the row "-0 000C +0
    // 0004".
    selection[0] = 2;
    // 2D is the minus sign that clears and 2B the plus sign that sets; the switch number and four
    // hex digits follow as characters. The clear has to come first: mask 000C covers bit 0004, so
    // the other order would wipe the bit just set. The write command, with 57 for W, comes last.
    EXPECT_TRUE(sameBytes(hexBytes("1B 1D 23 2D 30 30 30 30 43 0A 00"
                                   "1B 1D 23 2B 30 30 30 30 34 0A 00"
                                   "1B 1D 23 57 30 30 30 30 30 0A 00"),
                          composedStoreSettings(selection)));
}

TEST(StoreSettings, SendsChangedSettingsInProcessingOrderWhateverTheOrderOfChoosing)
{
    // Chosen last to first; the job still runs from order 2 to order 17.
    SettingsSelection selection = noChanges();
    // The index is the position, one less than the order: 16 here is the setting with order 17.
    selection[16] = 3;  // Detect Start Pos After Paper Loading: Detect After 'On Line'
    selection[15] = 2;  // Print Position Adjust After Cut: Disable
    selection[12] = 23; // Code Page: 1252 (Windows Latin-1)
    selection[11] = 16; // International Character Set: Legal
    selection[5] = 1;   // ASB Status: Enable
    selection[1] = 2;   // Paper Width: 58mm
    // The order is that of the settings and not of the switch numbers. The job goes to switches 2,
    // 4, 1, 3, 1 and 1, so commands for one switch need not stand together. The write command
    // appears once, after the last setting.
    EXPECT_TRUE(sameBytes(switchCommandBytes("+2 0400 +4 0100 -1 000F +1 000F -3 FF00 +3 2000 "
                                             "+1 0800 -1 8000 +1 4000")
                              + writeCommandBytes(),
                          composedStoreSettings(selection)));
}

// An index outside the list counts like "No Change": composing the job does not fail, and the
// write command is still sent.
TEST(StoreSettings, AnIndexTheListDoesNotHaveSendsNothingForThatSetting)
{
    // Valid indexes run from 0 to entryCount() - 1, so Code Page with its 42 entries takes 0 to
    // 41. The cases step over both ends of that range, and 32767 is the largest value that a
    // qint16 can hold.
    const struct {
        size_t position;
        qint16 index;
    } cases[] = {
        {0, -1},  // nothing selected
        {1, 3},   // one past Paper Width's last entry
        {11, 17}, // one past the last character set
        {12, 42}, // one past the last code page
        {12, -1},
        {16, 32767},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position << " index " << c.index);
        SettingsSelection selection = noChanges();
        selection[c.position] = c.index;
        EXPECT_TRUE(sameBytes(writeCommandBytes(), composedStoreSettings(selection)));
    }
}

// --- Finding settings and entries by name ----------------------------------------

TEST(SettingsCatalogue, FindsASettingByCaptionOrListNameWithoutRegardToCase)
{
    // Both names match whole and in any case, but nothing is trimmed or shortened: "Paper Width "
    // with a space at its end finds nothing. The label name Label6 and the empty text find nothing
    // either.
    const struct {
        const char *name;
        int position; // -1: none
    } cases[] = {
        {"Paper Width", 1},
        {"paper width", 1},
        {"cmbPaperWidth", 1},
        {"CMBPAPERWIDTH", 1},
        {"'on line' state after paper loading", 7},
        {"Treatment of <CR> Character", 9},
        {"cmbPrintPosAdj", 15},
        {"Print Position Adjust After Cut (Top Search?)", 15},
        {"Paper Width ", -1},
        {"PaperWidth", -1},
        {"Label6", -1},
        {"", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<int> found = findSetting(QLatin1String(c.name));
        // A position cannot be negative, so -1 can stand for "not found" and one comparison serves
        // both kinds of case.
        EXPECT_EQ(found.value_or(-1), c.position);
    }
}

// Entries are matched more strictly than settings. Code Page has two entries that differ just in a
// space at the end, and they send different masks, 0100 and 0300. Trimming the text would make one
// of them impossible to choose by name.
TEST(SettingsCatalogue, FindsAnEntryOnlyByItsExactText)
{
    const Setting &codePage = settings()[12];
    EXPECT_EQ(findEntry(codePage, QStringLiteral("437(USA,std. Europe) ")), 2);
    EXPECT_EQ(findEntry(codePage, QStringLiteral("437(USA,std. Europe)")), 4);
    EXPECT_EQ(findEntry(codePage, QStringLiteral("No Change")), 0);
    // Case counts here, unlike in findSetting(): the entry is "Normal", and likewise "58mm" is not
    // found as "58MM".
    EXPECT_EQ(findEntry(codePage, QStringLiteral("normal")), std::nullopt);
    EXPECT_EQ(findEntry(settings()[1], QStringLiteral("58MM")), std::nullopt);
}

// --- Code page numbers --------------------------------------------------------

TEST(CodePageHex, GivesThePrintersNumberInHexAndTheMaskBuiltFromIt)
{
    // The printer's numbers do not follow the index all the way. Up to index 22 the number is the
    // index less one, so 22 gives hex 15. Index 23 jumps to 20 and index 26 to 40. The cases stand
    // on both sides of each jump, and at 16 and 17, where the number grows from one hex digit to
    // two.
    const struct {
        int index;
        const char *hex;
        const char *mask;
    } cases[] = {
        {1, "0", "0000"},   {2, "1", "0100"},   {16, "F", "0F00"},  {17, "10", "1000"},
        {22, "15", "1500"}, {23, "20", "2000"}, {24, "21", "2100"}, {25, "22", "2200"},
        {26, "40", "4000"}, {40, "4E", "4E00"}, {41, "4F", "4F00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        // The number has no leading zero, while the mask pads it to two digits and puts it in the
        // high byte: F becomes 0F00 and 10 becomes 1000. That is the byte which the FF00 command
        // clears beforehand.
        EXPECT_EQ(SwitchCommands::CodePageHex(c.index), QByteArray(c.hex));
        EXPECT_EQ(SwitchCommands::codePageMask(c.index), QByteArray(c.mask));
    }
}

} // namespace
