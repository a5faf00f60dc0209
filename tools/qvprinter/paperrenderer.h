#pragma once

#include "codepages.h"
#include "papergeometry.h"
#include "printerfont.h"
#include "protocoldecoder.h"
#include "switchbank.h"

#include <QByteArray>

#include <vector>

// Rows of paper, one byte a dot: 255 paper, 170 light grey, 85 dark grey,
// 0 print.
struct PaperRows {
    const uchar *data = nullptr;
    int width = 0;
    int height = 0;
    qsizetype stride = 0;

    const uchar *row(int y) const { return data + y * stride; }
};

// Where the rendered paper goes, top to bottom, as it is printed.
class PaperSink
{
public:
    virtual ~PaperSink() = default;
    // The next rows: a strip as wide as the paper and at most
    // PaperRenderer::maxStripRows high, valid only during the call.
    virtual void rows(const PaperRows &strip) = 0;
    // The next `count` rows are blank paper (a feed).
    virtual void blankRows(qint64 count) = 0;
};

// The paper the printer would print: turns a job's decoded events into rows of
// dots at 8 dots a millimetre, one text line at a time, so a job of any size
// takes the memory of one line. It draws into plain bytes with the printer
// font, so the virtual printer needs no windowing toolkit and every machine
// draws the same dots.
//
// The job prints at the stored settings it starts with: paper width, code
// page, the treatment of CR, the zero style and the form feed action.
class PaperRenderer : public DecoderSink
{
public:
    static constexpr int dotsPerMm = PaperGeometry::dotsPerMm;
    // Dot rows between text lines, below the characters.
    static constexpr int lineGap = 6;
    // Blank paper that a feed before a cut adds: from the print head to the cutter.
    static constexpr int cutterFeedRows = 12 * dotsPerMm;
    static constexpr int cutRows = 16;
    // The tallest strip: a line of characters at height x6, and its gap.
    static constexpr int maxStripRows = PrinterFont::cellHeight * 6 + lineGap;
    // A job prints at most 100 m of paper.
    static constexpr qint64 defaultMaxRows = 100LL * 1000 * dotsPerMm;

    // What the stored switches select for printing.
    struct Setup {
        int paperMm = 76;
        int widthDots = 0;      // the paper
        int printDots = 0;      // the printable width, centred on the paper
        int codePageNumber = 0;
        const CodePages::Table *codePage = nullptr;  // nullptr: not drawn
        bool crIsLf = false;
        bool slashedZero = false;
        bool formFeedCuts = false;
        bool formFeedPartial = false;
    };
    static Setup setupFor(const SwitchBank::Words &stored);

    explicit PaperRenderer(PaperSink &sink);

    // A new job at the stored settings of `switches`. The self-test slip
    // shows the stored switches of `switches` as they are when it prints.
    void begin(const SwitchBank &switches);
    // The job has ended: the last line prints.
    void finish();

    const Setup &setup() const { return m_setup; }
    // The self-test slip's firmware line: this program and its version.
    void setFirmwareLine(const QByteArray &line) { m_firmwareLine = line; }
    static QByteArray defaultFirmwareLine();
    void setMaxRows(qint64 rows) { m_maxRows = rows; }
    qint64 maxRows() const { return m_maxRows; }
    // Rows the job has printed so far, and whether it reached the limit.
    qint64 rowsPrinted() const { return m_rows; }
    bool reachedLimit() const { return m_limited; }
    // Text bytes that the job's code page has no character for (boxes).
    qint64 bytesWithoutCharacter() const { return m_withoutCharacter; }

    // DecoderSink: the decoded job.
    void printerCommand(qint64 offset, qint32 code) override;
    void selfTest(qint64 offset) override;
    void switchCommand(qint64 offset, SettingsCatalogue::SwitchOp op, int switchNumber, quint16 mask) override;
    void writeSwitches(qint64 offset) override;
    void escA(qint64 offset, unsigned char parameter) override;
    void text(qint64 offset, QByteArrayView bytes, bool continues) override;
    void unknown(qint64 offset, QByteArrayView bytes, const Malformation &why, bool continues) override;

    // What the printer does with text, for the self-test slip.
    enum class Align { Left, Centre, Right };
    void setAlignment(Align align) { m_align = align; }
    void setEmphasis(bool on) { m_mode.bold = on; }
    void setSize(int width, int height);
    void printText(QByteArrayView ascii);
    void lineFeed();
    void feedRows(qint64 rows);
    void cut(bool partial);
    // The columns of a line at width x1.
    int columns() const { return m_setup.printDots / PrinterFont::cellWidth; }

private:
    struct Mode {
        int width = 1;
        int height = 1;
        bool bold = false;
        bool invert = false;
        bool underline = false;
        bool upperline = false;
    };
    struct Cell {
        enum Kind : quint8 { Glyph, Unknown, NoGlyph };
        Kind kind;
        unsigned char byte;
        const PrinterFont::Glyph *glyph;
        Mode mode;
    };
    enum class Mark : quint8 { Bell, Drawer1, Drawer2 };

    void putByte(unsigned char byte);
    void putCell(const Cell &cell);
    void putMark(Mark mark);
    void endLine();
    // The rows of the characters of the line being filled.
    int lineTextRows() const;
    void printLine();
    uchar *stripRow(int y) { return m_strip.data() + qsizetype(y) * m_setup.widthDots; }
    void clearStrip(int rows);
    void drawCell(int x, int textRows, const Cell &cell);
    void drawMark(int slot, Mark mark);
    void drawBits(int x, int y, const quint16 *rows, int count, int bitWidth);
    void drawCut(bool partial);
    void printSlip();
    void emitStrip(int rows);
    void emitBlank(qint64 rows);
    int cellWidth(const Cell &cell) const;

    PaperSink &m_sink;
    const SwitchBank *m_switches = nullptr;
    Setup m_setup;
    // Glyphs of the job's code page, by byte; nullptr: no character.
    std::array<const PrinterFont::Glyph *, 256> m_glyphs{};
    Mode m_mode;
    Align m_align = Align::Left;
    // The line being filled.
    std::vector<Cell> m_line;
    std::vector<Mark> m_marks;
    int m_lineDots = 0;
    Align m_lineAlign = Align::Left;
    std::vector<uchar> m_strip;
    QByteArray m_firmwareLine = defaultFirmwareLine();
    qint64 m_rows = 0;
    qint64 m_maxRows = defaultMaxRows;
    bool m_limited = false;
    qint64 m_withoutCharacter = 0;
};
