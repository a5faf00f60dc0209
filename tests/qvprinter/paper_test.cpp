// The virtual printer's paper, without the program: golden pictures of small
// jobs compared dot for dot, code pages, garbage, a job of 100 MB in bands,
// the PNG files as Qt's own reader sees them, and the report beside them.
//
// QVPRINTER_WRITE_GOLDEN=1 writes the golden pictures anew (then look at
// them before committing); a normal run compares and, on a difference, says
// where and leaves the picture it drew and a map of the differences in the
// temporary folder.
#include "qvprintertestsupport.h"

#include "orvolink_c.h"
#include "paperfiles.h"
#include "paperprinter.h"
#include "paperrenderer.h"
#include "printerfont.h"
#include "protocoldecoder.h"
#include "testsupport.h"
#include "virtualprinter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <vector>

namespace {

// Stored switch words, written out from the settings table.
SwitchBank::Words switches(quint16 s0, quint16 s1, quint16 s2, quint16 s3, quint16 s4)
{
    return {s0, s1, s2, s3, s4};
}
// Each of these constants belongs in the argument of switches() for the switch its comment names.
// Constants for the same switch are combined with |, and nothing checks that a word sits in the
// right place.
constexpr quint16 paper58 = 0x0400;     // switch 2
constexpr quint16 crAsLf = 0x0002;      // switch 3
constexpr quint16 page437 = 0x0100;     // switch 3: code page 1
constexpr quint16 page1252 = 0x2000;    // switch 3: code page 32

// Keeps every row it is given, for pictures of small jobs.
class PaperCollector : public PaperSink
{
public:
    // Blank rows arrive as a bare count, so the width must be known before the first of them.
    // While it is 0, blankRows() adds nothing and those rows are missing from the picture.
    int width = 0;
    // One byte per dot, 0 for ink and 255 for bare paper, row after row with no padding between
    // rows.
    std::vector<uchar> dots;
    int strips = 0;

    void rows(const PaperRows &strip) override
    {
        // The last strip's width is the one image() divides by, so the strips of a job must all
        // have the same width.
        width = strip.width;
        ++strips;
        for (int y = 0; y < strip.height; ++y)
            dots.insert(dots.end(), strip.row(y), strip.row(y) + strip.width);
    }
    // Both factors are widened before the multiplication, so a long feed is not computed in int.
    // Three blank rows on paper of 464 dots add 1392 white bytes.
    void blankRows(qint64 count) override { dots.insert(dots.end(), size_t(count) * size_t(width), 255); }

    QImage image() const
    {
        // The height follows from the number of dots kept. A width of 0 gives an empty image
        // instead of a division by zero.
        const int height = width ? int(dots.size() / size_t(width)) : 0;
        QImage image(width, height, QImage::Format_Grayscale8);
        // Copied row by row because QImage pads its scan lines to four bytes, while the collected
        // rows are packed.
        for (int y = 0; y < height; ++y)
            std::copy_n(dots.data() + size_t(y) * size_t(width), width, image.scanLine(y));
        return image;
    }
};

// Checks each strip and counts rows without keeping them.
class BandChecker : public PaperSink
{
public:
    // The test sets this after begin(), once the renderer knows its paper, and before it feeds any
    // bytes.
    int expectedWidth = 0;
    qint64 rowCount = 0;
    qint64 strips = 0;
    int tallest = 0;
    // Holds the first bad strip only; later ones do not overwrite it, so the message points to
    // where the trouble began.
    QString problem;

    void rows(const PaperRows &strip) override
    {
        // Counted before the check, so the strip number in the message starts at 1.
        ++strips;
        tallest = std::max(tallest, strip.height);
        if (problem.isEmpty() && (strip.width != expectedWidth || strip.height < 1))
            problem = QStringLiteral("strip %1 is %2 x %3").arg(strips).arg(strip.width).arg(strip.height);
        rowCount += strip.height;
    }
    // Blank rows count towards the paper's length but are no strip, so they touch neither the
    // strip count nor the tallest height.
    void blankRows(qint64 count) override { rowCount += count; }
};

// Runs a job through decoder, renderer and collector in memory. Every call starts from its own
// switch bank, so no setting carries over from one picture to the next.
QImage render(const QByteArray &job, const SwitchBank::Words &stored = {})
{
    PaperCollector collector;
    PaperRenderer renderer(collector);
    // A fixed version, so that a new release leaves the pictures alone.
    renderer.setFirmwareLine("Firmware: qvprinter 1.3.0 (virtual printer)");
    SwitchBank bank(stored);
    renderer.begin(bank);
    // The width is read after begin(), which is given the stored switches that choose the paper,
    // and before the job is fed, so that a job starting with blank rows collects them at full
    // width.
    collector.width = renderer.setup().widthDots;
    ProtocolDecoder decoder(renderer);
    decoder.feed(job);
    // Finished in the direction the data flows: the decoder first, then the renderer that it
    // feeds, and only then is the picture taken.
    decoder.finish();
    renderer.finish();
    return collector.image();
}

QString goldenPath(const QString &name)
{
    return QStringLiteral(QVPRINTER_GOLDEN_DIR "/%1.png").arg(name);
}

::testing::AssertionResult matchesGolden(const QImage &actual, const QString &name)
{
    const QString path = goldenPath(name);
    // Being set is enough: QVPRINTER_WRITE_GOLDEN=0 writes too. After writing, the function
    // carries on and compares with the file it reads back, so a picture that does not survive the
    // PNG round trip still fails.
    if (qEnvironmentVariableIsSet("QVPRINTER_WRITE_GOLDEN")) {
        if (!actual.save(path))
            return ::testing::AssertionFailure() << "cannot write " << path.toStdString();
    }
    QImage golden;
    if (!golden.load(path))
        return ::testing::AssertionFailure() << "no golden picture " << path.toStdString()
                                             << " (QVPRINTER_WRITE_GOLDEN=1 makes it)";
    // The PNG reader chooses its own pixel format, and the loop below reads exactly one grey byte
    // per dot.
    golden = golden.convertToFormat(QImage::Format_Grayscale8);
    const QString keep = QDir::temp().filePath(QStringLiteral("qvprinter-paper-%1-drawn.png").arg(name));
    // This must return before the dot comparison, which walks the golden picture by the drawn
    // one's size and would read past the end of a smaller one. No map of differences is made in
    // this case.
    if (golden.size() != actual.size()) {
        actual.save(keep);
        return ::testing::AssertionFailure() << name.toStdString() << ": the picture is " << actual.width() << " x "
                                             << actual.height() << " dots, the golden one " << golden.width()
                                             << " x " << golden.height() << "; drawn: " << keep.toStdString();
    }
    QImage diff(actual.size(), QImage::Format_RGB32);
    diff.fill(Qt::white);
    qint64 differing = 0;
    // Starts as a null rectangle, which a union ignores, so the first differing dot alone sets the
    // box. Its right and bottom are inclusive: one dot at x 5 is reported as x 5-5.
    QRect box;
    std::string first;
    for (int y = 0; y < actual.height(); ++y) {
        const uchar *a = actual.constScanLine(y);
        const uchar *g = golden.constScanLine(y);
        for (int x = 0; x < actual.width(); ++x) {
            if (a[x] == g[x])
                continue;
            ++differing;
            box |= QRect(x, y, 1, 1);
            // A lower value is darker. Drawn 0 against golden 255 is ink that should not be there
            // and turns red; the reverse is missing ink and turns blue.
            diff.setPixel(x, y, a[x] < g[x] ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
            // Only the first eight dots are spelled out, which keeps the message readable when a
            // whole line has shifted; the count and the box cover the rest.
            if (differing <= 8)
                first += " (" + std::to_string(x) + "," + std::to_string(y) + "): " + std::to_string(g[x]) + " -> "
                         + std::to_string(a[x]) + ";";
        }
    }
    if (!differing)
        return ::testing::AssertionSuccess();
    const QString diffPath = QDir::temp().filePath(QStringLiteral("qvprinter-paper-%1-diff.png").arg(name));
    // Both pictures are written only on a difference, under names made from the golden name, so
    // the next failing run replaces them.
    actual.save(keep);
    diff.save(diffPath);
    return ::testing::AssertionFailure()
           << name.toStdString() << ": " << differing << " dots differ, within x " << box.left() << "-"
           << box.right() << ", y " << box.top() << "-" << box.bottom() << "; first (x,y): golden -> drawn:" << first
           << "\n  drawn: " << keep.toStdString() << "\n  differences (red: more ink, blue: less): "
           << diffPath.toStdString();
}

// The dots a glyph of the printer font prints at size x1, from its bits.
QImage glyphCell(char32_t character)
{
    // Expected cells are built straight from the font's bits, without the renderer, so a drawing
    // fault cannot hide by appearing on both sides of a comparison.
    QImage cell(PrinterFont::cellWidth, PrinterFont::cellHeight, QImage::Format_Grayscale8);
    cell.fill(255);
    const PrinterFont::Glyph *glyph = PrinterFont::find(character);
    if (!glyph) {
        // Records the failure without ending the test; the blank cell returned lets the caller's
        // comparison go on.
        ADD_FAILURE() << "the font has no U+" << std::hex << unsigned(character);
        return cell;
    }
    for (int y = 0; y < PrinterFont::cellHeight; ++y) {
        for (int x = 0; x < PrinterFont::cellWidth; ++x) {
            // The leftmost dot is the highest of the cellWidth bits: x 0 shifts by cellWidth - 1,
            // the last x by 0. The shift binds tighter than the &, so no brackets are needed.
            if (glyph->rows[size_t(y)] >> (PrinterFont::cellWidth - 1 - x) & 1)
                cell.scanLine(y)[x] = 0;
        }
    }
    return cell;
}

// The cell of column `column` of the first line of a picture of 76 mm paper.
QImage firstLineCell(const QImage &page, int column)
{
    // Text starts 16 dots in from the left edge, so column 0 begins at x 16 and column 1 one cell
    // width later. This holds only for left-aligned text at size x1.
    return page.copy(16 + column * PrinterFont::cellWidth, 0, PrinterFont::cellWidth, PrinterFont::cellHeight);
}

bool sameDots(const QImage &a, const QImage &b)
{
    // QImage finds two images of different formats unequal even where their dots match, and a
    // picture loaded from PNG need not have the format of a drawn one.
    return a.convertToFormat(QImage::Format_Grayscale8) == b.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

TEST(PaperGolden, TextWithEmphasisInvertLinesSizesAndWrapping)
{
    // A hex escape swallows every hex digit after it, so "\x1b" must be a literal of its own
    // before E, F, a or d. Before W, h, - or _ it can stay joined.
    const QByteArray job = QByteArray("Receipt 0042  16.12.2026\n")
                           + "\x1b" "E" "Emphasised" "\x1b" "F" " plain " "\x0f" "inverted" "\x12" "\n"
                           + "\x1b-1" "underlined" "\x1b-0" " " "\x1b_1" "upper line" "\x1b_0" "\n"
                           + "\x1bW1\x1bh1" "Wide&Tall" "\x1bW0\x1bh0" " x1\n"
                           + "A line longer than the paper is wide goes on on the next line.\n"
                           + "\n"
                           + "CR\ris ignored at the factory settings\r\n";
    EXPECT_TRUE(matchesGolden(render(job), QStringLiteral("text-76")));
}

TEST(PaperGolden, AlignmentOn58mm)
{
    // Alignment is given both as a raw byte (01) and as ASCII digits. The invalid 0A must leave
    // the right alignment in force, and the last line switches back to left after its text but
    // before its line feed.
    const QByteArray job = QByteArray("\x1b" "a" "\x01" "Centred\n")
                           + "\x1b" "a" "2" "Right\n"
                           + "\x1b" "a" "\x0a" "still right: 0A is no alignment\n"
                           + "\x1b" "a" "0" "Left again\n"
                           + "\x1b" "a" "1" "centred: set before its text" "\x1b" "a" "0" "\n";
    const QImage page = render(job, switches(0, 0, paper58, 0, 0));
    // 58 mm at 8 dots per mm is 464 dots. Checked apart from the golden picture, because a run
    // that writes the pictures anew would accept any width.
    EXPECT_EQ(page.width(), 58 * 8);
    EXPECT_TRUE(matchesGolden(page, QStringLiteral("align-58")));
}

TEST(PaperGolden, CutsFeedsAndMarks)
{
    // The form feed comes in the middle of a line and the job ends without a line feed, so the
    // picture also depends on finishing a line left open.
    const QByteArray job = QByteArray("Full cut\n\x1b" "d0" "Partial cut\n\x1b" "d1")
                           + "Feed, then cut\n\x1b" "d2"
                           + "\x1e" "Bell" "\x1c" " and drawers" "\x19" "\n"
                           + "Form feed\x0c" "after";
    EXPECT_TRUE(matchesGolden(render(job), QStringLiteral("cut-76")));
}

TEST(PaperGolden, SelfTestSlipAt58And76mm)
{
    // The slip lists the stored switches and what they select, so the
    // settings show: 1252, CR as LF, feed and partial cut on form feed.
    const QByteArray selfTest = hexBytes("1B 3F 0A 00");
    // The code page and the CR setting share switch 3, hence the combined word 0x2002. The second
    // slip has every word at 0 and shows the factory settings.
    EXPECT_TRUE(matchesGolden(render(selfTest, switches(0x000C, 0x0010, paper58, page1252 | crAsLf, 0x0200)),
                              QStringLiteral("selftest-58")));
    EXPECT_TRUE(matchesGolden(render(selfTest, switches(0, 0, 0, 0, 0)), QStringLiteral("selftest-76")));
}

TEST(PaperGolden, GarbageIsBoxesAndTheTextAfterItPrints)
{
    // Given as hex because the job holds 00 bytes, at which a QByteArray made from a plain string
    // literal would end.
    const QByteArray job = hexBytes("41 00 01 1B 5A 1B 1D 23 2B 32 30 34 30 63 0A 00 7F 81 42 0A");
    EXPECT_TRUE(matchesGolden(render(job, switches(0, 0, 0, page1252, 0)), QStringLiteral("garbage-76")));
}

// Marks are placed while their line grows: ten bells beside an empty line
// at height x6, then a character of height x1, must all stay in sight.
TEST(PaperMarks, MarksPlacedBesideATallEmptyLineStayInSight)
{
    // The height digit is one less than the factor: h5 is x6 and h0 is x1. The final x is the
    // character that gets printed.
    const QImage page = render("\x1bh5" + QByteArray(10, '\x1e') + "\x1bh0x\n");
    int marks = 0;
    bool inMark = false;
    for (int y = 0; y < page.height(); ++y) {
        bool ink = false;
        // Looks only at the 16 dots left of the text, so the ink of the character itself is not
        // counted.
        for (int x = 0; x < 16; ++x)
            ink = ink || qGray(page.pixel(x, y)) < 128;
        // Adds one where ink begins below a row without any. Marks that overlapped or touched
        // would merge into one run, and marks off the picture would be missing; either lowers the
        // count.
        marks += ink && !inMark;
        inMark = ink;
    }
    EXPECT_EQ(marks, 10 * 2) << "a bell is two pieces of ink: its body and its clapper";
}

// The byte's character in the stored code page, each written out from the
// code page's published table.
TEST(PaperCodePages, AByteTakesTheGlyphOfTheStoredCodePage)
{
    struct Row {
        const char *page;
        // The code page number is the upper byte of the word: 0x0400 is page 4 and 0x2200 is page
        // 34.
        quint16 switch3;
        uchar byte;
        char32_t character;
    };
    const Row rows[] = {
        {"Normal", 0x0000, 0x82, 0x00E9},
        {"437", page437, 0x82, 0x00E9},
        {"437", page437, 0x80, 0x00C7},
        {"437", page437, 0xC9, 0x2554},
        {"437 (the second entry)", 0x0300, 0xE1, 0x00DF},
        {"858", 0x0400, 0xD5, 0x20AC},
        {"1252", page1252, 0x82, 0x201A},
        {"1252", page1252, 0x80, 0x20AC},
        {"1252", page1252, 0xE9, 0x00E9},
        {"866", 0x0A00, 0xE1, 0x0441},
        {"1251", 0x2200, 0xC0, 0x0410},
        {"1250", 0x2100, 0x8A, 0x0160},
        {"1252 with the slashed zero", page1252, '0', PrinterFont::slashedZero},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.page) + " byte " + std::to_string(row.byte));
        // Only the slashed zero row needs this bit of switch 1. The other rows leave it clear, so
        // they print under otherwise factory settings.
        const quint16 switch1 = row.character == PrinterFont::slashedZero ? 0x0010 : 0;
        const QImage page = render(QByteArray(1, char(row.byte)) + '\n', switches(0, switch1, 0, row.switch3, 0));
        EXPECT_TRUE(sameDots(firstLineCell(page, 0), glyphCell(row.character)));
    }
    // And the same byte prints differently in two pages.
    EXPECT_FALSE(sameDots(firstLineCell(render("\x82\n", switches(0, 0, 0, page437, 0)), 0),
                          firstLineCell(render("\x82\n", switches(0, 0, 0, page1252, 0)), 0)));
}

TEST(PaperCodePages, APageWithoutATablePrintsBoxesAndSaysSo)
{
    // Katakana (2): the upper half has no drawn characters; ASCII still prints.
    QTemporaryDir folder;
    PaperPrinter paper(folder.path());
    SwitchBank bank(switches(0, 0, 0, 0x0200, 0));
    paper.beginJob(1, bank);
    const QByteArray job = "A\xb1\xb2\n";
    // The text goes straight to the sink, with no decoder in between. Of its four bytes only B1
    // and B2 lack a character, which gives the 2 in the note.
    paper.sink().text(0, job, false);
    OrvoError error;
    const PaperReport report = paper.endJob(error);
    EXPECT_FALSE(error);
    EXPECT_TRUE(report.notes.contains(
        QStringLiteral("2 text bytes without a character in code page 2, drawn as outlined boxes")))
        << report.notes.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(report.files.size(), 1);
    QImage page(report.files[0]);
    EXPECT_TRUE(sameDots(firstLineCell(page, 0), glyphCell(U'A')));
    // Shows only that something was drawn for B1; the note above is what says it is a box.
    EXPECT_FALSE(sameDots(firstLineCell(page, 1), glyphCell(U' ')));
}

// Random bytes hold every kind of broken command; the picture goes on to
// the end, where the last line prints as in a job of its own.
TEST(PaperGarbage, RandomBytesNeverStopThePicture)
{
    // The random bytes may stop inside a command or leave emphasis, size or alignment changed. The
    // line feed and ESC @ come first so that END prints as it does on a fresh printer.
    const QByteArray tail = "\n\x1b@END\n";
    for (const quint32 seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const QImage page = render(randomBytes(32 * 1024, seed) + tail);
        const QImage alone = render("END\n");
        // Must hold before the copy below, whose top edge is the difference of the two heights.
        ASSERT_GT(page.height(), alone.height());
        EXPECT_TRUE(page.copy(0, page.height() - alone.height(), page.width(), alone.height()) == alone);
    }
}

// 100 MB of text in 1 MB pieces: every strip is at most one line high and as
// wide as the paper, and the rows add up to the lines exactly.
TEST(PaperLargeJobs, A100MegabyteTextJobPrintsInLineBands)
{
    QByteArray piece;
    const QByteArray line = "0123456789 The quick brown fox jumps ove\n";  // 41 bytes
    // Adds whole lines only: 25575 lines of 41 bytes make 1048575 bytes, one short of the limit.
    // Pieces therefore break between lines, and 100 of them hold 2557500 lines.
    while (piece.size() + line.size() <= 1024 * 1024)
        piece += line;
    const qint64 pieces = 100;
    const qint64 lines = pieces * (piece.size() / line.size());

    BandChecker bands;
    PaperRenderer renderer(bands);
    SwitchBank bank;
    renderer.begin(bank);
    // Lifts the row limit so that every line reaches the checker; reachedLimit() at the end
    // confirms that nothing was cut off.
    renderer.setMaxRows(std::numeric_limits<qint64>::max());
    bands.expectedWidth = renderer.setup().widthDots;
    ProtocolDecoder decoder(renderer);
    for (qint64 i = 0; i < pieces; ++i)
        decoder.feed(piece);
    decoder.finish();
    renderer.finish();
    EXPECT_TRUE(bands.problem.isEmpty()) << bands.problem.toStdString();
    // One strip per line holds only because the 40 characters fit the 48 columns of 76 mm paper. A
    // longer test line would wrap and break this count.
    EXPECT_EQ(bands.strips, lines);
    EXPECT_EQ(bands.tallest, PrinterFont::cellHeight + PaperRenderer::lineGap);
    EXPECT_EQ(bands.rowCount, lines * (PrinterFont::cellHeight + PaperRenderer::lineGap));
    EXPECT_FALSE(renderer.reachedLimit());
}

TEST(PaperLargeJobs, TheLimitEndsThePictureAndTheReportSaysSo)
{
    QTemporaryDir folder;
    PaperPrinter paper(folder.path());
    // Set before beginJob(), so the limit has to survive the start of a job.
    paper.renderer().setMaxRows(1000);
    SwitchBank bank;
    paper.beginJob(7, bank);
    ProtocolDecoder decoder(paper.sink());
    // A hundred lines pass 1000 dot rows as soon as a line takes more than ten of them.
    for (int i = 0; i < 100; ++i)
        decoder.feed("a line of text\n");
    decoder.finish();
    OrvoError error;
    const PaperReport report = paper.endJob(error);
    // The picture ends on exactly the limit, not at the next whole line. At 8 dots per mm, 1000
    // rows are 125 mm, the 0.125 m of the note.
    EXPECT_EQ(report.rows, 1000);
    EXPECT_TRUE(report.notes.contains(
        QStringLiteral("the job reached the paper limit of 1000 dot rows (0.125 m); the rest is not drawn")))
        << report.notes.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(report.files.size(), 1);
    EXPECT_EQ(QImage(report.files[0]).height(), 1000);
}

// The PNG files as Qt's reader sees them: the same dots as drawn, split into
// pictures of at most the file height, with nothing left when one fails.
TEST(PaperFiles, PicturesReadBackDotForDotAndSplitAtTheFileHeight)
{
    QByteArray job;
    for (int i = 0; i < 40; ++i)
        job += "Line " + QByteArray::number(i) + " \x0f inverted \x12 \xb0\xb1\xb2 \x1b" "d0";
    job += "\x1b" "d2" "\x01\x02";
    // The same job drawn in memory is the reference that each set of files is compared with.
    const QImage drawn = render(job);

    for (const int fileRows : {PaperFiles::defaultMaxFileRows, 300, PaperRenderer::maxStripRows}) {
        SCOPED_TRACE(fileRows);
        QTemporaryDir folder;
        PaperFiles files(folder.path());
        files.setMaxFileRows(fileRows);
        PaperRenderer renderer(files);
        SwitchBank bank;
        renderer.begin(bank);
        // The files need the paper's width, which is asked of the renderer once it has begun. At
        // the end the order matters too: the renderer finishes first, so its last rows reach the
        // files before they are closed.
        files.begin(12, renderer.setup().widthDots);
        ProtocolDecoder decoder(renderer);
        decoder.feed(job);
        decoder.finish();
        renderer.finish();
        const PaperFiles::Outcome outcome = files.finish();
        ASSERT_FALSE(outcome.error) << outcome.error.toString().toStdString();
        ASSERT_FALSE(outcome.files.isEmpty());
        // The job number is padded to four digits. The first file carries no part number, and the
        // second, at index 1, is job-0012-2.png.
        EXPECT_EQ(outcome.files[0], folder.filePath(QStringLiteral("job-0012.png")));
        // The row of the whole drawing at which the current file must start. Each file moves it on
        // by its own height, so a row lost or repeated at a split shifts everything after it.
        int y = 0;
        for (qsizetype part = 0; part < outcome.files.size(); ++part) {
            if (part > 0) {
                EXPECT_EQ(outcome.files[part], folder.filePath(QStringLiteral("job-0012-%1.png").arg(part + 1)));
            }
            QImage picture;
            ASSERT_TRUE(picture.load(outcome.files[part])) << outcome.files[part].toStdString();
            EXPECT_LE(picture.height(), fileRows);
            EXPECT_TRUE(sameDots(picture, drawn.copy(0, y, drawn.width(), picture.height())));
            y += picture.height();
        }
        EXPECT_EQ(y, drawn.height());
        // The folder holds the reported files and nothing else, so no temporary file was left
        // behind.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), outcome.files.size());
    }
}

TEST(PaperFiles, AFolderThatCannotTakeThePictureIsAnErrorAndLeavesNothing)
{
    QTemporaryDir folder;
    // A plain file stands where the folder should be, so creating a picture inside it fails
    // whatever rights the user running the test has.
    const QString notAFolder = folder.filePath(QStringLiteral("plain-file"));
    writeWholeFile(notAFolder, "x");
    PaperPrinter paper(notAFolder);
    SwitchBank bank;
    paper.beginJob(1, bank);
    paper.sink().text(0, "hello\n", false);
    OrvoError error;
    // The failure is collected here, at the end of the job, and must name the picture's full path
    // both in the error and as the report's last note.
    const PaperReport report = paper.endJob(error);
    EXPECT_EQ(error.number(), OrvoError::PathNotFound);
    EXPECT_TRUE(error.toString().contains(notAFolder + QStringLiteral("/job-0001.png"))) << error.toString().toStdString();
    EXPECT_TRUE(report.files.isEmpty());
    EXPECT_EQ(report.notes.last(), error.toString());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{QStringLiteral("plain-file")});
}

// The report names the pictures, and the pictures add nothing to what the
// decoder counts: the report is the same with and without them.
TEST(PaperReport, NamesThePicturesAndLeavesTheByteAccountingAlone)
{
    const QByteArray job = storeJob({{QStringLiteral("Paper Width"), QStringLiteral("58mm")}})
                           + hexBytes("1B 3F 0A 00") + "Text\r\n\x1b" "d2" + randomBytes(3000, 9) + hexBytes("1B 1D 23");
    QTemporaryDir folder;
    // Each run builds a new printer, so job numbers start at 1 again and the settings stored by
    // one run do not reach the next. Runs with paper share the folder and write the same file
    // names.
    const auto run = [&](bool withPaper, ReportWriter::Format format) {
        QByteArray report;
        QBuffer out(&report);
        out.open(QIODevice::WriteOnly);
        QString messages;
        QTextStream messageStream(&messages);
        VirtualPrinter printer({}, QString(), format, out, messageStream);
        if (withPaper)
            printer.setPaperFolder(folder.path());
        // The first job prints nothing but still uses up a number, which is why the picture of the
        // second is job-0002.png.
        for (const QByteArray &storeOnly : {storeJob({}), job}) {
            printer.beginJob(QStringLiteral("file job.prn"));
            // Fed in pieces of 1000 bytes, the last one shorter, so piece ends may fall inside a
            // command.
            for (qsizetype at = 0; at < storeOnly.size(); at += 1000)
                EXPECT_TRUE(printer.receive(storeOnly.mid(at, 1000)));
            EXPECT_TRUE(printer.endJob({JobEnding::EndOfFile, {}}));
        }
        EXPECT_FALSE(printer.hadErrors()) << messages.toStdString();
        return report;
    };

    // The JSON report is one line per job. Without trimming, the final line feed would add an
    // empty third entry to the split.
    const QList<QByteArray> plain = run(false, ReportWriter::Format::Json).trimmed().split('\n');
    const QList<QByteArray> drawn = run(true, ReportWriter::Format::Json).trimmed().split('\n');
    ASSERT_EQ(plain.size(), 2);
    ASSERT_EQ(drawn.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QJsonObject withPaper = QJsonDocument::fromJson(drawn[i]).object();
        // take() also removes the entry, so what remains must equal the report made without paper.
        const QJsonObject paper = withPaper.take(QStringLiteral("paper")).toObject();
        EXPECT_EQ(withPaper, QJsonDocument::fromJson(plain[i]).object());
        EXPECT_TRUE(reportTilesJob(withPaper));
        if (i == 0) {
            EXPECT_EQ(paper.value(QStringLiteral("files")).toArray(), QJsonArray{});
            EXPECT_EQ(paper.value(QStringLiteral("notes")).toArray(), QJsonArray{QStringLiteral("nothing printed")});
        } else {
            EXPECT_EQ(paper.value(QStringLiteral("files")).toArray(),
                      QJsonArray{folder.filePath(QStringLiteral("job-0002.png"))});
            // Still 76 although this very job stores 58mm: a width stored during a job does not
            // change the paper that job is printed on.
            EXPECT_EQ(paper.value(QStringLiteral("width_mm")).toInt(), 76);
            EXPECT_EQ(QImage(folder.filePath(QStringLiteral("job-0002.png"))).height(),
                      paper.value(QStringLiteral("rows")).toInteger());
        }
    }

    const QByteArray words = run(true, ReportWriter::Format::Words);
    EXPECT_TRUE(words.contains("  Paper: " + folder.filePath(QStringLiteral("job-0002.png")).toUtf8() + "\n"))
        << words.toStdString();
    EXPECT_TRUE(words.contains("  Paper note: nothing printed\n"));
}

// The columns the C interface gives the hosts' layouts are the characters
// the paper holds: a line of that many prints as one line, one more
// character wraps onto a second.
TEST(PaperColumns, TheLibrarysColumnsFillALineExactly)
{
    for (const auto &[paperMm, stored] : {std::pair{58, switches(0, 0, paper58, 0, 0)}, std::pair{76, switches(0, 0, 0, 0, 0)}}) {
        for (const bool doubleWidth : {false, true}) {
            const int columns = orvo_paper_columns(paperMm, doubleWidth ? ORVO_TRUE : ORVO_FALSE);
            SCOPED_TRACE(testing::Message() << paperMm << " mm, double width " << doubleWidth << ": " << columns);
            const QByteArray width = doubleWidth ? "\x1bW1" : "";
            // The reference height is measured at the same paper and character width, so the two
            // checks below depend on wrapping alone.
            const int oneLine = render(width + "x\n", stored).height();
            EXPECT_EQ(render(width + QByteArray(columns, 'x') + "\n", stored).height(), oneLine);
            EXPECT_GT(render(width + QByteArray(columns + 1, 'x') + "\n", stored).height(), oneLine);
        }
    }
    // The loop only shows that the library and the paper agree; these two fix the actual numbers.
    EXPECT_EQ(orvo_paper_columns(58, ORVO_FALSE), 32);
    EXPECT_EQ(orvo_paper_columns(76, ORVO_FALSE), 48);
    // Paper widths other than 58 and 76 give 0 columns, and so does a flag that is neither
    // ORVO_TRUE nor ORVO_FALSE. A plain 1 is among those refused.
    for (const auto &[paperMm, doubleWidth] : {std::pair{80, ORVO_FALSE}, std::pair{0, ORVO_FALSE}, std::pair{-58, ORVO_FALSE},
                                               std::pair{58, 1}, std::pair{58, 2}})
        EXPECT_EQ(orvo_paper_columns(paperMm, doubleWidth), 0) << paperMm << " " << doubleWidth;
}
