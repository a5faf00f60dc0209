// The hex dump that --dry-run shows, against texts written out by hand.
#include "hexdump.h"
#include "testsupport.h"

namespace {

// Gives the values from 0 up to count - 1: firstBytes(17) ends with 10 hex, the first byte of a
// second line. Above 256 the values would start again at 0.
QByteArray firstBytes(int count)
{
    QByteArray bytes;
    for (int b = 0; b < count; ++b)
        bytes.append(char(b));
    return bytes;
}

// The cases sit on the edges of the 16-byte line. No input gives no offset line, only the total. A
// short line is padded so that its text column stays in place. 1F, 7F and values from 80 up show
// as dots, while the space and ~ show as themselves.
TEST(HexDump, ShowsOffsetsHexAndPrintableCharactersExactly)
{
    const struct {
        const char *what;
        QByteArray bytes;
        const char *text;
    } cases[] = {
        {"nothing", QByteArray(), "0 bytes\n"},
        {"a partial line with 7F and bytes from 80 up",
         QByteArray("Hi\x7f\x80\xff ~\x1f", 8),
         "00000000  48 69 7f 80 ff 20 7e 1f                           |Hi... ~.|\n"
         "8 bytes\n"},
        {"one whole line",
         QByteArray("0123456789abcdef"),
         "00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
         "16 bytes\n"},
        {"one byte past a whole line",
         firstBytes(17),
         "00000000  00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f  |................|\n"
         "00000010  10                                                |.|\n"
         "17 bytes\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hexDump(c.bytes).toStdString(), std::string(c.text));
    }
}

// 100000 bytes are 6250 full lines, and the last one starts at 99984, which is 18690 hex.
TEST(HexDump, ComesInWholeLinesAndStopsWhenTheSinkDoes)
{
    const QByteArray job = QByteArray(100000, '\xA5');
    QByteArray whole;
    int pieces = 0;
    EXPECT_TRUE(writeHexDump(job, [&](QByteArrayView text) {
        ++pieces;
        EXPECT_TRUE(text.endsWith('\n'));
        whole += text;
        return true;
    }));
    EXPECT_GT(pieces, 1);
    // 6250 lines of 16 bytes and the total.
    EXPECT_EQ(whole.count('\n'), 6251);
    EXPECT_TRUE(whole.startsWith("00000000  a5 a5 a5 a5 a5 a5 a5 a5  a5 a5 a5 a5 a5 a5 a5 a5  |................|\n"));
    EXPECT_TRUE(whole.endsWith("00018690  a5 a5 a5 a5 a5 a5 a5 a5  a5 a5 a5 a5 a5 a5 a5 a5  |................|\n"
                               "100000 bytes\n"));

    int calls = 0;
    // The sink says true at call 1 and false at call 2. A third call would mean that its refusal
    // was ignored.
    EXPECT_FALSE(writeHexDump(job, [&](QByteArrayView) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

} // namespace
