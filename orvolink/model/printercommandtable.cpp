/*
 * Maps the printer command codes to their bytes and names through one constant table, where a
 * command's position is its code. bytes and name check the code before indexing, and codeFromName
 * searches the table the other way.
 */
#include "printercommandtable.h"

namespace PrinterCommandTable {
namespace {

struct Command {
    const char *name;
    // A view keeps its length, which lets a sequence contain a zero byte. Literals are split after
    // \x1b because a hex escape takes every hex digit that follows: "\x1bd0" would be one escape,
    // not ESC, d, 0.
    QByteArrayView bytes;
};

// Indexed by code. Each sequence is appended alone: no separator, no line end.
const Command kCommands[commandCount] = {
    {"OC_FULL_CUT", "\x1b" "d0"},
    {"OC_PARTIAL_CUT", "\x1b" "d1"},
    {"OC_FEED_FULL_CUT", "\x1b" "d2"},
    {"OC_FEED_PARTIAL_CUT", "\x1b" "d3"},
    {"OC_OPEN_CASH_DRAWER_1", "\x1c"},
    {"OC_OPEN_CASH_DRAWER_2", "\x19"},
    {"OC_EMPHASIZE_ON", "\x1b" "E"},
    {"OC_EMPHASIZE_OFF", "\x1b" "F"},
    {"OC_INVERT_ON", "\x0f"},
    {"OC_INVERT_OFF", "\x12"},
    {"OC_UNDERLINE_ON", "\x1b" "-1"},
    {"OC_UNDERLINE_OFF", "\x1b" "-0"},
    {"OC_UPPERLINE_ON", "\x1b" "_1"},
    {"OC_UPPERLINE_OFF", "\x1b" "_0"},
    {"OC_FORM_FEED", "\x0c"},
    {"OC_INITIALISE", "\x1b" "@"},
    // Ends in a zero byte, which a C string literal would drop: give the length.
    {"OC_RESET", QByteArrayView("\x1b?\n\0", 4)},
    {"OC_BEEP", "\x1e"},
    {"OC_WIDTH_X1", "\x1b" "W0"},
    {"OC_WIDTH_X2", "\x1b" "W1"},
    {"OC_WIDTH_X3", "\x1b" "W2"},
    {"OC_WIDTH_X4", "\x1b" "W3"},
    {"OC_WIDTH_X5", "\x1b" "W4"},
    {"OC_WIDTH_X6", "\x1b" "W5"},
    {"OC_HEIGHT_X1", "\x1b" "h0"},
    {"OC_HEIGHT_X2", "\x1b" "h1"},
    {"OC_HEIGHT_X3", "\x1b" "h2"},
    {"OC_HEIGHT_X4", "\x1b" "h3"},
    {"OC_HEIGHT_X5", "\x1b" "h4"},
    {"OC_HEIGHT_X6", "\x1b" "h5"},
};

bool inRange(qint32 code) { return code >= 0 && code < commandCount; }

} // namespace

std::optional<QByteArray> bytes(qint32 code)
{
    if (!inRange(code))
        return std::nullopt;
    // Copies by length, so OC_RESET gives all four bytes with the final zero.
    return kCommands[code].bytes.toByteArray();
}

QString name(qint32 code)
{
    return inRange(code) ? QString::fromLatin1(kCommands[code].name) : QString();
}

// "oc_beep" gives 17, but surrounding spaces are not trimmed and prevent a match.
std::optional<qint32> codeFromName(const QString &name)
{
    for (qint32 code = 0; code < commandCount; ++code) {
        if (name.compare(QLatin1String(kCommands[code].name), Qt::CaseInsensitive) == 0)
            return code;
    }
    return std::nullopt;
}

} // namespace PrinterCommandTable
