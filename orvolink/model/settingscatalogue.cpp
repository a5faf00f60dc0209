/*
 * Describes the printer settings a user can choose and turns a choice into switch commands. Each
 * setting has a list of entries; most entries carry their commands, while the character set and
 * code page compute theirs from the entry's index. findSetting and findEntry turn texts into
 * positions, and commandsFor turns a setting and an entry position into the commands to send.
 * Commands are kept in the order they must be applied, since a clear often prepares the bits for
 * the set after it.
 */
#include "settingscatalogue.h"

#include "switchcommands.h"

namespace SettingsCatalogue {
namespace {

// The array reference admits only literals of four characters plus the terminator, so a mask of
// the wrong length does not compile. The terminator is not copied.
constexpr SwitchCommand command(SwitchOp op, char switchNumber, const char (&mask)[5])
{
    return {op, switchNumber, {mask[0], mask[1], mask[2], mask[3]}};
}
constexpr SwitchCommand clear(char switchNumber, const char (&mask)[5])
{
    return command(SwitchOp::Clear, switchNumber, mask);
}
constexpr SwitchCommand set(char switchNumber, const char (&mask)[5])
{
    return command(SwitchOp::Set, switchNumber, mask);
}

// Without commands of its own, an entry either changes nothing or belongs to a list whose commands
// are computed from the index.
constexpr Entry entry(const char *text)
{
    return {text, {}, 0};
}
// The second slot is only filler; the count of 1 keeps commandsFor from returning it.
constexpr Entry entry(const char *text, SwitchCommand first)
{
    return {text, {first, {}}, 1};
}
// The order of the arguments is the order in which commandsFor returns the commands.
constexpr Entry entry(const char *text, SwitchCommand first, SwitchCommand second)
{
    return {text, {first, second}, 2};
}

// Stands first in every list, because commandsFor treats index 0 as nothing to do. An entry with
// commands placed there would never have them returned.
constexpr Entry noChange = entry("No Change");

// --- General ---------------------------------------------------------------

constexpr Entry kFFAction[] = {
    noChange,
    entry("Form Feed", clear('0', "000C")),
    entry("Feed And Full Cut", clear('0', "000C"), set('0', "0004")),
    entry("Feed And Partial Cut", set('0', "000C")),
};

// Settings that share a switch use separate bits of it: on switch 2 this one has 0400, the near
// end sensor 0003 and contextual cut 0008. A new entry must keep to bits no other setting uses, or
// choosing it would alter that setting.
constexpr Entry kPaperWidth[] = {
    noChange,
    entry("76mm", clear('2', "0400")),
    entry("58mm", set('2', "0400")),
};

constexpr Entry kNESensor[] = {
    noChange,
    entry("Disable", clear('2', "0003")),
    entry("Enable - Stay On Line", clear('2', "0001"), set('2', "0002")),
    entry("Enable - Go Off Line", set('2', "0003")),
};

// "Disable" comes first on this list only.
constexpr Entry kContextCut[] = {
    noChange,
    entry("Disable", clear('2', "0008")),
    entry("Enable", set('2', "0008")),
};

// The set bit means the smaller buffer, and the cleared bit the larger one.
constexpr Entry kBufferSize[] = {
    noChange,
    entry("Large (2 k)", clear('4', "0200")),
    entry("Small (256 bytes)", set('4', "0200")),
};

constexpr Entry kASB[] = {
    noChange,
    entry("Enable", set('4', "0100")),
    entry("Disable", clear('4', "0100")),
};

constexpr Entry kNSB[] = {
    noChange,
    entry("Enable", set('4', "0080")),
    entry("Disable", clear('4', "0080")),
};

// Mask 4000 also occurs in kLoadDetect, but there on switch 1. A bit is identified by switch
// number and mask together.
constexpr Entry kLoadOnline[] = {
    noChange,
    entry("Wait for user to press ON LINE", clear('2', "4000")),
    entry("Automatic", set('2', "4000")),
};

constexpr Entry kRewinder[] = {
    noChange,
    entry("Enable", set('2', "0080")),
    entry("Disable", clear('2', "0080")),
};

// Same as LF must clear first: 0003 cleared and 0002 set leaves 2, while the reverse order would
// end at 0, which is Ignore.
constexpr Entry kCR[] = {
    noChange,
    entry("Ignore", clear('3', "0003")),
    entry("Same as <LF>", clear('3', "0003"), set('3', "0002")),
};

// --- Characters ------------------------------------------------------------

constexpr Entry kZeroStyle[] = {
    noChange,
    entry("Not Slashed", clear('1', "0010")),
    entry("Slashed", set('1', "0010")),
};

// The commands follow from the index (MaskRule::CharacterSetValue).
constexpr Entry kIntCharSet[] = {
    noChange,
    entry("USA"),
    entry("France"),
    entry("Germany"),
    entry("UK"),
    entry("Denmark #1"),
    entry("Sweden"),
    entry("Italy"),
    entry("Spain #1"),
    entry("Japan"),
    entry("Norway"),
    entry("Denmark #2"),
    entry("Spain #2"),
    entry("Latin America"),
    entry("Korea"),
    entry("Ireland"),
    entry("Legal"),
};

// The commands follow from the index (MaskRule::CodePageValue). Entries 2
// and 4 differ only in the trailing space of entry 2; they are two code
// pages. The misspellings are the printer maker's and stay.
constexpr Entry kCodePage[] = {
    noChange,
    entry("Normal"),
    entry("437(USA,std. Europe) "),
    entry("Katakana"),
    entry("437(USA,std. Europe)"),
    entry("858 (Multilingual)"),
    entry("852 (Latin-2)"),
    entry("860 (Portuguese)"),
    entry("861 (Icelandic)"),
    entry("863 (Canadian Frence)"),
    entry("865 (Nordic)"),
    entry("866 (Cyrillic Russian)"),
    entry("855 (Cyrillic Bulgarian)"),
    entry("857 (Turkish)"),
    entry("862 (Hebrew)"),
    entry("864 (Arabic)"),
    entry("737 (Greek)"),
    entry("851 (Greek)"),
    entry("869 (Greek)"),
    entry("928 (Greek)"),
    entry("772 (Lithuanian)"),
    entry("774 (Lithuanian)"),
    entry("874 (Thai)"),
    entry("1252 (Windows Latin-1)"),
    entry("1250 (Windows Latin-2)"),
    entry("1251 (Windows Cyrillic)"),
    entry("3840 (IBM-Russian)"),
    entry("3841 (Gost)"),
    entry("3843 (Polish)"),
    entry("3844 (CS2)"),
    entry("3845 (Hungarian)"),
    entry("3846 (Turkish)"),
    entry("3847 (Brazil-ABNT)"),
    entry("3848 (Brazil-ABICOMP)"),
    entry("1001 (Arabic)"),
    entry("2001 (Lithuaninan-KBL)"),
    entry("3001 (Estonian-1)"),
    entry("3002 (Estonian-2)"),
    entry("3011 (Latvian-1)"),
    entry("3012 (Latvian-2)"),
    entry("3021 (Bulgarian)"),
    entry("3041 (Maltese)"),
};

// The field 0C00 holds 0, 0400, 0800 or 0C00 for the four choices. Options 1 and 2 clear the whole
// field before setting one bit; option 3 sets both bits and needs no clear.
constexpr Entry k2ColEmu[] = {
    noChange,
    entry("Default (Hilight)", clear('0', "0C00")),
    entry("Option 1 (5x7 Hilight)", clear('0', "0C00"), set('0', "0400")),
    entry("Option 2 (Upper/Under Line)", clear('0', "0C00"), set('0', "0800")),
    entry("Option 3 (Upper/Under Line Scaled)", set('0', "0C00")),
};

// --- Tickets ---------------------------------------------------------------

constexpr Entry kStartPosDetect[] = {
    noChange,
    entry("Enable", set('1', "0100")),
    entry("Disable", clear('1', "0100")),
};

// The one Enable/Disable setting whose bit means "disabled".
constexpr Entry kPrintPosAdj[] = {
    noChange,
    entry("Enable", clear('1', "0800")),
    entry("Disable", set('1', "0800")),
};

// The two detecting entries clear each other's bit, so switching from one to the other never
// leaves both bits of C000 set.
constexpr Entry kLoadDetect[] = {
    noChange,
    entry("Do Not Detect", clear('1', "C000")),
    entry("Detect After Loading", clear('1', "4000"), set('1', "8000")),
    entry("Detect After 'On Line'", clear('1', "8000"), set('1', "4000")),
};

constexpr bool Shown = true;
constexpr bool Hidden = false;
// Rows with this rule give 0 and nullptr as their last two columns, which commandsFor does not
// read for them.
constexpr MaskRule PerEntry = MaskRule::PerEntry;

// Processing order. It is not the order on screen: the hidden
// cmbPrintPosAdj is processed between the two lists that the Tickets tab shows.
constexpr Setting kSettings[settingCount] = {
    {1, "cmbFFAction", "Label5", "Form Feed Command Action", Tab::General, Shown, kFFAction, PerEntry, 0, nullptr},
    {2, "cmbPaperWidth", "Label6", "Paper Width", Tab::General, Shown, kPaperWidth, PerEntry, 0, nullptr},
    {3, "cmbNESensor", "Label7", "Near End Sensor", Tab::General, Shown, kNESensor, PerEntry, 0, nullptr},
    {4, "cmbContextCut", "Label8", "Contextual Auto Cut", Tab::General, Shown, kContextCut, PerEntry, 0, nullptr},
    {5, "cmbBufferSize", "Label9", "Buffer Size", Tab::General, Shown, kBufferSize, PerEntry, 0, nullptr},
    {6, "cmbASB", "Label10", "ASB Status", Tab::General, Shown, kASB, PerEntry, 0, nullptr},
    {7, "cmbNSB", "Label11", "NSB Status", Tab::General, Shown, kNSB, PerEntry, 0, nullptr},
    {8, "cmbLoadOnline", "Label15", "'On Line' State After Paper Loading", Tab::General, Shown, kLoadOnline, PerEntry, 0, nullptr},
    {9, "cmbRewinder", "Label16", "Paper Rewinder", Tab::General, Shown, kRewinder, PerEntry, 0, nullptr},
    {10, "cmbCR", "Label17", "Treatment of <CR> Character", Tab::General, Shown, kCR, PerEntry, 0, nullptr},
    {11, "cmbZeroStyle", "Label1", "Zero Character Style", Tab::Characters, Shown, kZeroStyle, PerEntry, 0, nullptr},
    {12, "cmbIntCharSet", "Label2", "International Character Set", Tab::Characters, Shown, kIntCharSet, MaskRule::CharacterSetValue, '1', "000F"},
    {13, "cmbCodePage", "Label3", "Code Page", Tab::Characters, Shown, kCodePage, MaskRule::CodePageValue, '3', "FF00"},
    {14, "cmb2ColEmu", "Label4", "Second Colour Emulation", Tab::Characters, Shown, k2ColEmu, PerEntry, 0, nullptr},
    {15, "cmbStartPosDetect", "Label12", "Start Position Detect", Tab::Tickets, Shown, kStartPosDetect, PerEntry, 0, nullptr},
    {16, "cmbPrintPosAdj", "Label13", "Print Position Adjust After Cut (Top Search?)", Tab::Tickets, Hidden, kPrintPosAdj, PerEntry, 0, nullptr},
    {17, "cmbLoadDetect", "Label14", "Detect Start Pos After Paper Loading", Tab::Tickets, Shown, kLoadDetect, PerEntry, 0, nullptr},
};

// Does at run time what command does for literals, for masks that are computed.
SwitchCommand valueCommand(SwitchOp op, char switchNumber, const QByteArray &mask)
{
    // The length is checked only where assertions are enabled, so callers must supply exactly four
    // characters.
    Q_ASSERT(mask.size() == 4);
    return {op, switchNumber, {mask[0], mask[1], mask[2], mask[3]}};
}

} // namespace

QString tabName(Tab tab)
{
    switch (tab) {
    case Tab::General:
        return QStringLiteral("General");
    case Tab::Characters:
        return QStringLiteral("Characters");
    case Tab::Tickets:
        return QStringLiteral("Tickets");
    }
    // No default above, so a compiler can warn when a tab is added without a name. A value outside
    // the enumeration must not get here, as that is undefined behaviour.
    Q_UNREACHABLE();
}

// The span covers the constant table in processing order, so a caller that shows settings on
// screen has to filter by tab and skip hidden ones itself.
std::span<const Setting> settings()
{
    return kSettings;
}

QList<SwitchCommand> commandsFor(const Setting &setting, int index)
{
    // Covers "No Change" at 0, a negative index such as the -1 of an empty selection, and anything
    // past the end. It also guards the array access below.
    if (index <= 0 || index >= setting.entryCount())
        return {};

    switch (setting.rule) {
    case MaskRule::PerEntry: {
        const Entry &e = setting.entries[size_t(index)];
        // Copies only the slots that are in use, none, one or two, and leaves the filler behind.
        return QList<SwitchCommand>(e.commands.begin(), e.commands.begin() + e.commandCount);
    }
    case MaskRule::CharacterSetValue:
    case MaskRule::CodePageValue: {
        // A row with one of these two rules must have a four-character valueField; it is the full
        // width of the field that the value is written into.
        const QByteArray field(setting.valueField);
        const QByteArray value = setting.rule == MaskRule::CharacterSetValue
                                     ? SwitchCommands::characterSetMask(index)
                                     : SwitchCommands::codePageMask(index);
        // A set can only add bits, so the whole field is cleared first. For the code page that is
        // FF00 on switch 3, followed by the bits for the chosen index; without the clear, bits of
        // the previous page would remain.
        return {valueCommand(SwitchOp::Clear, setting.valueSwitch, field),
                valueCommand(SwitchOp::Set, setting.valueSwitch, value)};
    }
    }
    Q_UNREACHABLE();
}

// Accepts either the caption or the list name. The result is a position counted from 0, while the
// first column of the table counts from 1: Code Page has 13 there and sits at position 12.
std::optional<int> findSetting(const QString &name)
{
    for (int i = 0; i < settingCount; ++i) {
        const Setting &s = kSettings[i];
        if (name.compare(s.captionText(), Qt::CaseInsensitive) == 0
            || name.compare(s.listNameText(), Qt::CaseInsensitive) == 0)
            return i;
    }
    return std::nullopt;
}

std::optional<int> findEntry(const Setting &setting, const QString &text)
{
    for (qsizetype i = 0; i < setting.entryCount(); ++i) {
        // The comparison is exact, trailing space included, because that space is all that
        // separates code page entries 2 and 4. With trimming, the text of entry 4 would find entry
        // 2.
        if (setting.entryText(i) == text)
            return int(i);
    }
    return std::nullopt;
}

} // namespace SettingsCatalogue
