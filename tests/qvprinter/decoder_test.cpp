// The decoder: every command the project sends, the malformed and cut
// commands a careless sender makes, any split of a job into pieces, and the
// accounting of every byte exactly once.
#include "qvprintertestsupport.h"

#include "orvocomm.h"
#include "printercommandtable.h"
#include "printersource.h"
#include "switchcommands.h"
#include "testsupport.h"

#include <random>

namespace {

// Gives one string per decoded job, an item per line, so that a failed comparison shows both
// listings whole. An empty list gives an empty string, which is what the empty job has to match.
// Text items can hold line feeds of their own, so a line of the listing is not always a whole
// item.
QString lines(const QStringList &items)
{
    return items.join(QLatin1Char('\n'));
}

// A job in the hex notation, with "'...'" for ASCII text, for table rows.
QByteArray job(const char *hex)
{
    return hexBytes(hex);
}

// A row has a label for the failure trace, the bytes of one job and the items they must decode to,
// in order. An item begins with the decimal offset of its first byte. An unknown item lists its
// bytes in hex and, after the slash, the reason; for a broken command that is the part which was
// due and the byte found instead.
struct Row {
    const char *name;
    QByteArray input;
    QStringList expected;
};

// The offsets tile the job: an item starts where the one before it ended. The 11-byte set command
// at 0 therefore puts the next command at 11. Whoever changes the bytes of a row must recount
// every offset after them.
QList<Row> decodingRows()
{
    // A broken command ends before the byte that did not fit, and that byte is decoded afresh.
    // With mask 040c the item covers bytes 0 to 7, the 63 at 8 opens the text "c" plus LF, and the
    // 00 at 10 is left as a stray byte. In the missing-NUL row the 1B at 10 starts the write
    // command in the same way. A job that ends while its bytes still fit a command gives
    // cut-short, not broken. Neighbouring stray bytes join into one item but never join a broken
    // command before them.
    return {
        // --- what the control and the utility send --------------------------
        {"set bits", job("1B 1D 23 2B 32 30 34 30 30 0A 00"), {"0 set 2 0400"}},
        {"clear bits, letters in the mask", job("1B 1D 23 2D 31 30 30 30 46 0A 00"), {"0 clear 1 000F"}},
        {"set with mask 0000 changes nothing but is a command", job("1B 1D 23 2B 34 30 30 30 30 0A 00"), {"0 set 4 0000"}},
        {"every mask digit", job("1B 1D 23 2B 33 46 46 30 30 0A 00 1B 1D 23 2D 30 41 42 43 44 0A 00"),
         {"0 set 3 FF00", "11 clear 0 ABCD"}},
        {"write", job("1B 1D 23 57 30 30 30 30 30 0A 00"), {"0 write"}},
        {"self test, the same bytes as OC_RESET", job("1B 3F 0A 00"), {"0 self-test"}},
        {"one-byte commands", job("1C 19 0F 12 0C 1E"),
         {"0 OC_OPEN_CASH_DRAWER_1", "1 OC_OPEN_CASH_DRAWER_2", "2 OC_INVERT_ON", "3 OC_INVERT_OFF",
          "4 OC_FORM_FEED", "5 OC_BEEP"}},
        {"escape commands", job("1B 64 30 1B 64 33 1B 45 1B 46 1B 2D 31 1B 2D 30 1B 5F 31 1B 5F 30 1B 40"),
         {"0 OC_FULL_CUT", "3 OC_FEED_PARTIAL_CUT", "6 OC_EMPHASIZE_ON", "8 OC_EMPHASIZE_OFF",
          "10 OC_UNDERLINE_ON", "13 OC_UNDERLINE_OFF", "16 OC_UPPERLINE_ON", "19 OC_UPPERLINE_OFF",
          "22 OC_INITIALISE"}},
        {"width and height", job("1B 57 30 1B 57 35 1B 68 30 1B 68 35"),
         {"0 OC_WIDTH_X1", "3 OC_WIDTH_X6", "6 OC_HEIGHT_X1", "9 OC_HEIGHT_X6"}},
        {"ESC a and its parameter byte, even a zero", job("1B 61 0A 1B 61 00"), {"0 ESC a 0a", "3 ESC a 00"}},
        {"text keeps CR, LF and the bytes 7F to FF", job("41 0D 0A 7F 80 FF 20"),
         {"0 text A\r\n\x7f\xc2\x80\xc3\xbf "}},
        {"text on both sides of a command is two texts", job("41 42 1B 45 43"),
         {"0 text AB", "2 OC_EMPHASIZE_ON", "4 text C"}},
        {"empty job", QByteArray(), {}},

        // --- malformed memory switch commands ---------------------------------
        {"lower-case mask digit", job("1B 1D 23 2B 32 30 34 30 63 0A 00"),
         {"0 unknown 1b 1d 23 2b 32 30 34 30 / broken mask-digit 63", "8 text c\n", "10 unknown 00 / no-command"}},
        {"non-hex mask digit", job("1B 1D 23 2B 32 47 30 30 30 0A 00"),
         {"0 unknown 1b 1d 23 2b 32 / broken mask-digit 47", "5 text G000\n", "10 unknown 00 / no-command"}},
        {"mask one digit short", job("1B 1D 23 2B 32 30 34 30 0A 00"),
         {"0 unknown 1b 1d 23 2b 32 30 34 30 / broken mask-digit 0a", "8 text \n", "9 unknown 00 / no-command"}},
        {"mask one digit long", job("1B 1D 23 2B 32 30 34 30 30 30 0A 00"),
         {"0 unknown 1b 1d 23 2b 32 30 34 30 30 / broken lf 30", "9 text 0\n", "11 unknown 00 / no-command"}},
        {"switch 5 is out of range", job("1B 1D 23 2B 35 30 34 30 30 0A 00"),
         {"0 unknown 1b 1d 23 2b / broken switch-digit 35", "4 text 50400\n", "10 unknown 00 / no-command"}},
        {"switch below '0'", job("1B 1D 23 2D 2F 30 30 30 31 0A 00"),
         {"0 unknown 1b 1d 23 2d / broken switch-digit 2f", "4 text /0001\n", "10 unknown 00 / no-command"}},
        {"missing LF", job("1B 1D 23 2B 32 30 34 30 30 00"),
         {"0 unknown 1b 1d 23 2b 32 30 34 30 30 / broken lf 00", "9 unknown 00 / no-command"}},
        {"missing NUL does not swallow the next command", job("1B 1D 23 2B 32 30 34 30 30 0A 1B 1D 23 57 30 30 30 30 30 0A 00"),
         {"0 unknown 1b 1d 23 2b 32 30 34 30 30 0a / broken nul 1b", "10 write"}},
        {"missing NUL at the end of the job", job("1B 1D 23 2B 32 30 34 30 30 0A"),
         {"0 unknown 1b 1d 23 2b 32 30 34 30 30 0a / cut-short"}},
        {"write with a switch number", job("1B 1D 23 57 31 30 30 30 30 0A 00"),
         {"0 unknown 1b 1d 23 57 / broken write-zero 31", "4 text 10000\n", "10 unknown 00 / no-command"}},
        {"write with a mask", job("1B 1D 23 57 30 30 34 30 30 0A 00"),
         {"0 unknown 1b 1d 23 57 30 30 / broken write-zero 34", "6 text 400\n", "10 unknown 00 / no-command"}},
        {"unknown operation", job("1B 1D 23 2A 32 30 34 30 30 0A 00"),
         {"0 unknown 1b 1d 23 / broken operation 2a", "3 text *20400\n", "10 unknown 00 / no-command"}},
        {"no '#'", job("1B 1D 24 2B"), {"0 unknown 1b 1d / broken hash 24", "2 text $+"}},
        {"cut after the switch number", job("1B 1D 23 2B 32 30"), {"0 unknown 1b 1d 23 2b 32 30 / cut-short"}},

        // --- other commands cut or broken ---------------------------------------
        {"lone ESC at the end", job("41 1B"), {"0 text A", "1 unknown 1b / cut-short"}},
        {"ESC and a byte no command has", job("1B 5A 41"), {"0 unknown 1b / broken command-byte 5a", "1 text ZA"}},
        {"ESC ESC: the second starts again", job("1B 1B 64 30"), {"0 unknown 1b / broken command-byte 1b", "1 OC_FULL_CUT"}},
        {"cut command out of range", job("1B 64 34"), {"0 unknown 1b 64 / broken command-byte 34", "2 text 4"}},
        {"width 7 does not exist", job("1B 57 36"), {"0 unknown 1b 57 / broken command-byte 36", "2 text 6"}},
        {"self test without its NUL", job("1B 3F 0A 01"),
         {"0 unknown 1b 3f 0a / broken command-byte 01", "3 unknown 01 / no-command"}},
        {"ESC a at the end", job("1B 61"), {"0 unknown 1b 61 / cut-short"}},
        {"stray control bytes are one run", job("00 01 02 41 03"),
         {"0 unknown 00 01 02 / no-command", "3 text A", "4 unknown 03 / no-command"}},
        {"a broken command and stray bytes stay apart", job("1B 64 00 01"),
         {"0 unknown 1b 64 / broken command-byte 00", "2 unknown 00 01 / no-command"}},
    };
}

TEST(Decoder, DecodesEveryRowTheSameInOnePieceAndInAnySplit)
{
    // The fixed seed makes the random second cuts the same on each run, so a failing split can be
    // repeated.
    std::mt19937 generator(11);
    for (const Row &row : decodingRows()) {
        SCOPED_TRACE(row.name);
        // The expected text items above hold UTF-8 for bytes 80 to FF; the
        // recorder gives them as Latin-1 characters: compare like with like.
        const QString expected = lines(row.expected);
        const Recorder whole = decodeInPieces(row.input);
        EXPECT_EQ(lines(whole.items).toStdString(), expected.toStdString());
        EXPECT_TRUE(whole.tilingProblem.isEmpty()) << whole.tilingProblem.toStdString();

        // Byte by byte, and every split into two and a few into three.
        QList<qsizetype> everyByte;
        // Cuts run from 1 to size - 1, because a cut at 0 or at the end would divide nothing. A
        // three-byte job gets the cuts 1 and 2, and an empty job gets none.
        for (qsizetype i = 1; i < row.input.size(); ++i)
            everyByte << i;
        QList<QList<qsizetype>> splits{everyByte};
        for (qsizetype i = 1; i < row.input.size(); ++i) {
            splits.append(QList<qsizetype>{i});
            // The second cut falls anywhere from i to the size, both included, and the test below
            // drops those two ends since they add no third piece. With size 3 and i = 1, j can be
            // 1, 2 or 3 and just 2 is kept. For the last i no value passes, so that position is
            // tried with two pieces alone.
            const qsizetype j = i + qsizetype(generator() % quint32(row.input.size() - i + 1));
            if (j > i && j < row.input.size())
                splits.append(QList<qsizetype>{i, j});
        }
        for (const auto &cuts : splits) {
            const Recorder pieces = decodeInPieces(row.input, cuts);
            EXPECT_EQ(lines(pieces.items).toStdString(), expected.toStdString())
                << "split at " << QString::number(cuts.first()).toStdString();
            EXPECT_TRUE(pieces.tilingProblem.isEmpty()) << pieces.tilingProblem.toStdString();
        }
    }
}

TEST(Decoder, DecodesEachOfTheThirtyCommandsAsTheControlSendsIt)
{
    for (qint32 code = 0; code < PrinterCommandTable::commandCount; ++code) {
        SCOPED_TRACE(code);
        // A new control for each code keeps earlier commands out of the job, which is why the
        // expected offset is always 0.
        OrvoComm control(std::make_shared<FixedPrinterSource>());
        control.OrvoComm_Command(code);
        const Recorder r = decodeInPieces(control.printJob());
        // OC_RESET has the same bytes as the self test, 1B 3F 0A 00, so the decoder cannot tell
        // them apart and reports the self test. The other codes must come back under their name in
        // the command table.
        const QString name = code == OC_RESET ? QStringLiteral("self-test") : PrinterCommandTable::name(code);
        // Comparing the whole list also fails if the command leaves bytes behind as a second item.
        EXPECT_EQ(r.items, QStringList{QStringLiteral("0 ") + name});
    }
}

TEST(Decoder, DecodesTheControlsTestPageWithNothingLeftOver)
{
    OrvoComm control(std::make_shared<FixedPrinterSource>());
    control.buildTestPage();
    QByteArray characterSet;
    // The counter is an int because a char could not reach 256 to end the loop. It yields 224
    // bytes, 7F to FF among them, and the decoder must keep them as a single text.
    for (int b = 32; b < 256; ++b)
        characterSet.append(char(b));
    // The offsets follow from the lengths: the heading at 8 is 17 bytes with its three leading
    // spaces and two line ends, so the next command is at 25. The 224 characters from 51 end at
    // 275. Latin-1 gives one character per byte, as the recorder does.
    const QStringList expected{
        "0 OC_INITIALISE", "2 OC_WIDTH_X3", "5 OC_HEIGHT_X2", "8 text    Test Print\r\n\r\n",
        "25 OC_WIDTH_X1", "28 OC_HEIGHT_X1", "31 OC_EMPHASIZE_ON", "33 text Character Set:\r\n",
        "49 OC_EMPHASIZE_OFF", "51 text " + QString::fromLatin1(characterSet), "275 ESC a 0a",
        "278 OC_FEED_FULL_CUT", "281 OC_BEEP",
    };
    const Recorder r = decodeInPieces(control.printJob());
    EXPECT_EQ(lines(r.items).toStdString(), lines(expected).toStdString());
    // The beep at 281 is one byte long, so the last item must end at 282.
    EXPECT_EQ(r.end, 282);
}

TEST(Decoder, DecodesTheUtilitysCommandsAndSelfTest)
{
    const QByteArray input = SwitchCommands::setBits("2", "0400") + SwitchCommands::clearBits("1", "000F")
                             + SwitchCommands::writeSwitches() + SwitchCommands::selfTest();
    const Recorder r = decodeInPieces(input);
    // The three switch commands take 11 bytes each, hence 0, 11, 22 and 33.
    EXPECT_EQ(r.items, (QStringList{"0 set 2 0400", "11 clear 1 000F", "22 write", "33 self-test"}));
}

// Random bytes with now and then a real command in them, fed in random
// pieces: every byte is in exactly one item, and the items do not depend on
// where the pieces were cut.
TEST(Decoder, AccountsForEveryByteOfRandomJobsExactlyOnce)
{
    for (const quint32 seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 generator(seed);
        QByteArray input;
        // The size is checked once per round, so a job may run somewhat past 256 KiB.
        while (input.size() < 256 * 1024) {
            input += randomBytes(qsizetype(generator() % 200), generator());
            switch (generator() % 4) {
            case 0: input += SwitchCommands::setBits("3", "2000"); break;
            // Keeps 0 to 10 of the 11 bytes, so the write command is never whole here; the bytes
            // of the next round decide where it breaks.
            case 1: input += SwitchCommands::writeSwitches().left(qsizetype(generator() % 11)); break;
            case 2: input += hexBytes("1B 68 31"); break;
            default: input += hexBytes("1B"); break;
            }
        }
        QList<qsizetype> cuts;
        // The step of 1 to 5000 is added inside the condition, before the comparison. The cuts
        // therefore rise strictly and stay between 1 and size - 1, and no piece is empty.
        for (qsizetype at = 0; (at += qsizetype(generator() % 5000) + 1) < input.size();)
            cuts << at;
        const Recorder whole = decodeInPieces(input);
        const Recorder pieces = decodeInPieces(input, cuts);
        EXPECT_TRUE(whole.tilingProblem.isEmpty()) << whole.tilingProblem.toStdString();
        EXPECT_TRUE(pieces.tilingProblem.isEmpty()) << pieces.tilingProblem.toStdString();
        // The last item must reach the end of the job, so bytes still held back when the job
        // finishes cannot go missing unnoticed.
        EXPECT_EQ(whole.end, input.size());
        EXPECT_EQ(whole.items, pieces.items);
        // Shows that whole commands were recognised amid the noise; without it, a decoder that
        // called everything unknown could pass the checks above.
        EXPECT_TRUE(whole.items.filter(QLatin1String(" set 3 2000")).size() > 0);
    }
}

// One decoder takes two jobs, with finish() as the border. The first ends inside a switch command,
// and the 2B 32 that follows would continue exactly that command if any state were kept. It must
// come out as the text "+2", with offsets counted from 0 again.
TEST(Decoder, StartsEachJobAfresh)
{
    Recorder r;
    ProtocolDecoder decoder(r);
    decoder.feed(hexBytes("41 1B 1D 23"));
    decoder.finish();
    decoder.feed(hexBytes("2B 32"));
    decoder.finish();
    EXPECT_EQ(r.items, (QStringList{"0 text A", "1 unknown 1b 1d 23 / cut-short", "0 text +2"}));
}

// The wording depends on the kind first. For NoCommand and CutShort the expected part and the byte
// do not appear in the text, so those rows hold mere fillers. For a broken command the byte is
// given in hex, with the character in quotes for 'c' and '5' but not for 1B or the space, 20.
TEST(Decoder, DescribesWhyBytesCouldNotBePlaced)
{
    const struct {
        Malformation why;
        const char *text;
    } cases[] = {
        {{Malformation::NoCommand, Malformation::CommandByte, 0}, "no command starts with these bytes"},
        {{Malformation::CutShort, Malformation::CommandByte, 0}, "the job ends inside this command"},
        {{Malformation::BrokenCommand, Malformation::MaskDigit, 'c'},
         "63 ('c') where an upper-case hexadecimal mask digit belongs"},
        {{Malformation::BrokenCommand, Malformation::SwitchDigit, '5'}, "35 ('5') where a switch number '0' to '4' belongs"},
        {{Malformation::BrokenCommand, Malformation::Nul, 0x1B}, "1b where NUL (00) belongs"},
        {{Malformation::BrokenCommand, Malformation::Lf, 0x20}, "20 where LF (0a) belongs"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.why.describe().toStdString(), c.text);
}

} // namespace
