/*
 * Lays out decoded job events as lines of character cells and margin marks and draws them as
 * strips of grey dots for a sink. begin fixes the settings, resolves the glyphs and allocates one
 * strip buffer. Text and unknown bytes then fill m_line, and printLine draws and empties it at a
 * line end, when it is full, or before a feed, a cut or the self-test slip. All rows leave through
 * emitStrip or emitBlank, which count them and hold the job to its limit. finish flushes the last
 * line, so it comes after the job's last event.
 */
#include "paperrenderer.h"

#include "enumerations.h"
#include "settingscatalogue.h"
#include "storedsettings.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int cellWidth = PrinterFont::cellWidth;
constexpr int cellHeight = PrinterFont::cellHeight;
constexpr uchar paper = 255;
constexpr uchar ink = 0;
constexpr uchar lightGrey = 170;
constexpr uchar darkGrey = 85;
// Rows a marginal mark takes, with the space below it.
constexpr int markPitch = 14;

// Hexadecimal digits 4 dots wide and 7 high for the boxes; bit 3 is the left dot.
constexpr std::array<std::array<quint16, 7>, 16> hexDigits = {{
    {0x6, 0x9, 0x9, 0x9, 0x9, 0x9, 0x6},  // 0
    {0x2, 0x6, 0x2, 0x2, 0x2, 0x2, 0x7},  // 1
    {0x6, 0x9, 0x1, 0x2, 0x4, 0x8, 0xF},  // 2
    {0xE, 0x1, 0x1, 0x6, 0x1, 0x1, 0xE},  // 3
    {0x9, 0x9, 0x9, 0xF, 0x1, 0x1, 0x1},  // 4
    {0xF, 0x8, 0xE, 0x1, 0x1, 0x9, 0x6},  // 5
    {0x6, 0x8, 0x8, 0xE, 0x9, 0x9, 0x6},  // 6
    {0xF, 0x1, 0x2, 0x2, 0x4, 0x4, 0x4},  // 7
    {0x6, 0x9, 0x9, 0x6, 0x9, 0x9, 0x6},  // 8
    {0x6, 0x9, 0x9, 0x7, 0x1, 0x1, 0x6},  // 9
    {0x6, 0x9, 0x9, 0xF, 0x9, 0x9, 0x9},  // A
    {0xE, 0x9, 0x9, 0xE, 0x9, 0x9, 0xE},  // B
    {0x6, 0x9, 0x8, 0x8, 0x8, 0x9, 0x6},  // C
    {0xE, 0x9, 0x9, 0x9, 0x9, 0x9, 0xE},  // D
    {0xF, 0x8, 0x8, 0xE, 0x8, 0x8, 0xF},  // E
    {0xF, 0x8, 0x8, 0xE, 0x8, 0x8, 0x8},  // F
}};

// Marks 12 dots wide; bit 11 is the left dot.
constexpr std::array<quint16, 12> bellMark = {
    0x060, 0x0F0, 0x1F8, 0x3FC, 0x3FC, 0x3FC, 0x3FC, 0x7FE, 0xFFF, 0x000, 0x060, 0x060,
};
// drawMark puts the drawer's digit in columns 4 to 7 of rows 2 to 8, so those dots stay clear here
// and the handle sits below them in row 9.
constexpr std::array<quint16, 12> drawerMark = {
    0xFFF, 0x801, 0x801, 0x801, 0x801, 0x801, 0x801, 0x801, 0x801, 0x8F1, 0x801, 0xFFF,
};
constexpr std::array<quint16, 11> scissorsMark = {
    0x610, 0x920, 0x940, 0x780, 0x1F0, 0x0C0, 0x1F0, 0x780, 0x940, 0x920, 0x610,
};

// Each nibble of a glyph row as four dots, bit 3 first.
const std::array<std::array<uchar, 4>, 16> nibbleDots = [] {
    std::array<std::array<uchar, 4>, 16> table{};
    for (int n = 0; n < 16; ++n) {
        for (int b = 0; b < 4; ++b)
            table[size_t(n)][size_t(b)] = (n >> (3 - b)) & 1 ? ink : paper;
    }
    return table;
}();

// The name has to be one the catalogue holds, since the search result is dereferenced directly.
const SettingsCatalogue::Setting &settingNamed(const char *listName)
{
    return SettingsCatalogue::settings()[size_t(*SettingsCatalogue::findSetting(QLatin1String(listName)))];
}

// False also when the stored words match no entry of the setting, so callers fall back to their
// default.
bool selects(const char *listName, const char *entry, const SwitchBank::Words &stored)
{
    const SettingsCatalogue::Setting &setting = settingNamed(listName);
    const std::optional<int> index = StoredSettings::entryFor(setting, stored);
    return index && setting.entryText(*index) == QLatin1String(entry);
}

// Words of `text` in lines of at most `columns` characters; a word longer
// than a line is cut.
QList<QByteArray> wrapWords(const QByteArray &text, int columns)
{
    // With 5 columns, "abcdefg hi" gives "abcde" and "fg hi": the rest of a cut word goes on
    // filling the next line. `columns` must be at least 1, or the cutting loop would never shorten
    // the word.
    QList<QByteArray> lines;
    QByteArray line;
    for (QByteArray word : text.split(' ')) {
        while (word.size() > columns) {
            if (!line.isEmpty())
                lines.append(std::exchange(line, {}));
            lines.append(word.left(columns));
            word = word.mid(columns);
        }
        if (!line.isEmpty() && line.size() + 1 + word.size() > columns)
            lines.append(std::exchange(line, {}));
        line += (line.isEmpty() ? "" : " ") + word;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

} // namespace

PaperRenderer::Setup PaperRenderer::setupFor(const SwitchBank::Words &stored)
{
    Setup setup;
    setup.paperMm = selects("cmbPaperWidth", "58mm", stored) ? 58 : 76;
    setup.widthDots = setup.paperMm * dotsPerMm;
    setup.printDots = PaperGeometry::printableMm(setup.paperMm) * dotsPerMm;
    // The code page number fills the field the Code Page setting sets.
    const SettingsCatalogue::Setting &codePage = settingNamed("cmbCodePage");
    const quint16 field = quint16(QByteArray(codePage.valueField).toUShort(nullptr, 16));
    const quint16 word = stored[size_t(codePage.valueSwitch - '0')] & field;
    // field & -field is the lowest bit of the field, so the division shifts the value down to bit
    // 0: field 0x00F0 and word 0x0050 give 0x50 / 0x10 = 5. The field must have at least one bit
    // set.
    setup.codePageNumber = word / (field & -field);
    setup.codePage = CodePages::find(setup.codePageNumber);
    setup.crIsLf = selects("cmbCR", "Same as <LF>", stored);
    setup.slashedZero = selects("cmbZeroStyle", "Slashed", stored);
    setup.formFeedCuts = selects("cmbFFAction", "Feed And Full Cut", stored)
                         || selects("cmbFFAction", "Feed And Partial Cut", stored);
    setup.formFeedPartial = selects("cmbFFAction", "Feed And Partial Cut", stored);
    return setup;
}

QByteArray PaperRenderer::defaultFirmwareLine()
{
    return QByteArrayLiteral("Firmware: qvprinter " QVPRINTER_VERSION " (virtual printer)");
}

PaperRenderer::PaperRenderer(PaperSink &sink)
    : m_sink(sink)
{
}

void PaperRenderer::begin(const SwitchBank &switches)
{
    // Only the pointer is kept, so the bank has to outlive the job's events: printSlip reads it
    // again, while m_setup stays as it is taken here.
    m_switches = &switches;
    m_setup = setupFor(switches.stored());
    // Each byte's glyph is looked up once a job, which leaves putByte a plain table access. The
    // slashed zero is swapped in here, so nothing later needs to know of the setting.
    for (int b = 0; b < 256; ++b) {
        char32_t character = CodePages::character(m_setup.codePage, uchar(b));
        if (character == U'0' && m_setup.slashedZero)
            character = PrinterFont::slashedZero;
        m_glyphs[size_t(b)] = character ? PrinterFont::find(character) : nullptr;
    }
    m_mode = {};
    m_align = Align::Left;
    m_line.clear();
    m_line.reserve(size_t(columns()));
    m_marks.clear();
    m_lineDots = 0;
    // Allocated for the tallest strip at this job's width. Later strips reuse it and clear just
    // the rows they need.
    m_strip.assign(size_t(m_setup.widthDots) * maxStripRows, paper);
    m_rows = 0;
    m_limited = false;
    m_withoutCharacter = 0;
}

void PaperRenderer::finish()
{
    // The test matters: printLine on an empty line still feeds a line's height, which would add
    // blank paper to each job that ends with a line feed.
    if (!m_line.empty() || !m_marks.empty())
        printLine();
}

void PaperRenderer::setSize(int width, int height)
{
    m_mode.width = width;
    m_mode.height = height;
}

void PaperRenderer::printerCommand(qint64, qint32 code)
{
    switch (code) {
    case OC_FULL_CUT:
    case OC_PARTIAL_CUT:
        cut(code == OC_PARTIAL_CUT);
        break;
    case OC_FEED_FULL_CUT:
    case OC_FEED_PARTIAL_CUT:
        feedRows(cutterFeedRows);
        cut(code == OC_FEED_PARTIAL_CUT);
        break;
    case OC_OPEN_CASH_DRAWER_1:
        putMark(Mark::Drawer1);
        break;
    case OC_OPEN_CASH_DRAWER_2:
        putMark(Mark::Drawer2);
        break;
    case OC_BEEP:
        putMark(Mark::Bell);
        break;
    case OC_EMPHASIZE_ON:
    case OC_EMPHASIZE_OFF:
        m_mode.bold = code == OC_EMPHASIZE_ON;
        break;
    case OC_INVERT_ON:
    case OC_INVERT_OFF:
        m_mode.invert = code == OC_INVERT_ON;
        break;
    case OC_UNDERLINE_ON:
    case OC_UNDERLINE_OFF:
        m_mode.underline = code == OC_UNDERLINE_ON;
        break;
    case OC_UPPERLINE_ON:
    case OC_UPPERLINE_OFF:
        m_mode.upperline = code == OC_UPPERLINE_ON;
        break;
    case OC_FORM_FEED:
        // The feed happens with every setting; the form feed action decides only about the cut.
        feedRows(cutterFeedRows);
        if (m_setup.formFeedCuts)
            cut(m_setup.formFeedPartial);
        break;
    case OC_INITIALISE:
        // What is waiting prints first: nothing of the job is hidden.
        if (!m_line.empty() || !m_marks.empty())
            printLine();
        m_mode = {};
        m_align = Align::Left;
        break;
    default:
        // The size comes from the distance to the X1 code, so the codes of each group have to be
        // consecutive. Sizes end at 6, the height maxStripRows is made for. Other codes draw
        // nothing.
        if (code >= OC_WIDTH_X1 && code <= OC_WIDTH_X6)
            m_mode.width = code - OC_WIDTH_X1 + 1;
        else if (code >= OC_HEIGHT_X1 && code <= OC_HEIGHT_X6)
            m_mode.height = code - OC_HEIGHT_X1 + 1;
        break;
    }
}

void PaperRenderer::selfTest(qint64)
{
    if (!m_line.empty() || !m_marks.empty())
        printLine();
    printSlip();
}

// The setup was taken in begin, so a switch command changes nothing in how the job is drawn.
void PaperRenderer::switchCommand(qint64, SettingsCatalogue::SwitchOp, int, quint16)
{
}

void PaperRenderer::writeSwitches(qint64)
{
}

void PaperRenderer::escA(qint64, unsigned char parameter)
{
    // 0 to 2, or the digits "0" to "2": left, centred, right. Other values
    // (the test page's 0A) leave the alignment as it is.
    if (parameter == 0 || parameter == '0')
        m_align = Align::Left;
    else if (parameter == 1 || parameter == '1')
        m_align = Align::Centre;
    else if (parameter == 2 || parameter == '2')
        m_align = Align::Right;
}

// When CR counts as LF, the pair CR LF ends two lines, the second one empty; otherwise CR is
// dropped. The loop stops at the paper limit, so bytes after it are neither laid out nor counted
// as lacking a character.
void PaperRenderer::text(qint64, QByteArrayView bytes, bool)
{
    for (const char c : bytes) {
        if (m_limited)
            return;
        const auto byte = uchar(c);
        if (byte == '\n')
            endLine();
        else if (byte != '\r')
            putByte(byte);
        else if (m_setup.crIsLf)
            endLine();
    }
}

void PaperRenderer::unknown(qint64, QByteArrayView bytes, const Malformation &, bool)
{
    for (const char c : bytes) {
        if (m_limited)
            return;
        // Control bytes in here are not obeyed: each one, a line feed too, becomes a box. They do
        // not add to m_withoutCharacter, which is for text.
        putCell({Cell::Unknown, uchar(c), nullptr, m_mode});
    }
}

void PaperRenderer::printText(QByteArrayView ascii)
{
    // Unlike text(), this gives line feeds and carriage returns no meaning; the slip ends its
    // lines with lineFeed().
    for (const char c : ascii)
        putByte(uchar(c));
}

void PaperRenderer::lineFeed()
{
    endLine();
}

void PaperRenderer::putByte(unsigned char byte)
{
    const PrinterFont::Glyph *glyph = m_glyphs[byte];
    if (!glyph)
        ++m_withoutCharacter;
    // The mode is copied into the cell, so sizes and styles can change within a line without
    // touching the characters already waiting.
    putCell({glyph ? Cell::Glyph : Cell::NoGlyph, byte, glyph, m_mode});
}

int PaperRenderer::cellWidth(const Cell &cell) const
{
    // Boxes stay one cell wide whatever the mode, as drawCell draws them at a fixed size. The ::
    // reaches the constant, which this method's name hides.
    return cell.kind == Cell::Glyph ? ::cellWidth * cell.mode.width : ::cellWidth;
}

void PaperRenderer::putCell(const Cell &cell)
{
    const int width = cellWidth(cell);
    // With 384 printable dots and cells of 12, 32 cells fill the line exactly; the 33rd would make
    // 396, so the line prints first.
    if (m_lineDots + width > m_setup.printDots)
        printLine();  // the line is full: the next one takes the character
    // The first cell settles the alignment of the whole line. A change in the middle of a line
    // shows from the next line on, including one started by a wrap.
    if (m_line.empty())
        m_lineAlign = m_align;
    m_line.push_back(cell);
    m_lineDots += width;
}

int PaperRenderer::lineTextRows() const
{
    if (m_line.empty())
        return cellHeight * m_mode.height;  // a line feed alone feeds a line of the current height
    int rows = 0;
    for (const Cell &cell : m_line)
        rows = std::max(rows, cell.kind == Cell::Glyph ? cellHeight * cell.mode.height : cellHeight);
    return rows;
}

void PaperRenderer::putMark(Mark mark)
{
    // A line holds the marks its height has room for; more start a new line.
    if (int(m_marks.size()) >= (lineTextRows() + lineGap) / markPitch)
        printLine();
    m_marks.push_back(mark);
}

void PaperRenderer::endLine()
{
    printLine();
}

void PaperRenderer::printLine()
{
    const int textRows = lineTextRows();
    // Marks placed while the line was taller (an empty line at height x6)
    // keep their room: the strip grows to them, at most to maxStripRows.
    const int rows = std::max(textRows + lineGap, int(m_marks.size()) * markPitch);
    // Past the limit the drawing is skipped, but the line is still emptied below, so that it
    // cannot grow with the rest of the job.
    if (!m_limited) {
        clearStrip(rows);
        int x = (m_setup.widthDots - m_setup.printDots) / 2;
        if (m_lineAlign == Align::Centre)
            x += (m_setup.printDots - m_lineDots) / 2;
        else if (m_lineAlign == Align::Right)
            x += m_setup.printDots - m_lineDots;
        for (const Cell &cell : m_line) {
            drawCell(x, textRows, cell);
            x += cellWidth(cell);
        }
        for (size_t slot = 0; slot < m_marks.size(); ++slot)
            drawMark(int(slot), m_marks[slot]);
        emitStrip(rows);
    }
    m_line.clear();
    m_marks.clear();
    m_lineDots = 0;
}

void PaperRenderer::clearStrip(int rows)
{
    // One memset does because the rows lie next to each other with no padding. `rows` may be at
    // most maxStripRows, the height of the buffer.
    std::memset(m_strip.data(), paper, size_t(rows) * size_t(m_setup.widthDots));
}

// Sets ink for the 1 bits and leaves the other dots alone, so digits can go on top of a grey box.
// The highest of the bitWidth bits is the left dot: 0x9 at width 4 marks columns 0 and 3. Nothing
// is clipped, so the caller has to keep the pattern inside the strip.
void PaperRenderer::drawBits(int x, int y, const quint16 *rows, int count, int bitWidth)
{
    for (int r = 0; r < count; ++r) {
        uchar *line = stripRow(y + r) + x;
        for (int b = 0; b < bitWidth; ++b) {
            if (rows[r] >> (bitWidth - 1 - b) & 1)
                line[b] = ink;
        }
    }
}

void PaperRenderer::drawCell(int x, int textRows, const Cell &cell)
{
    if (cell.kind != Cell::Glyph) {
        // A box with the byte's value: filled grey for bytes that are no
        // text or command, an outline for text the code page cannot print.
        const int top = textRows - cellHeight + 5;
        // One dot short of the cell, so that boxes side by side do not touch.
        const int right = ::cellWidth - 2;
        for (int y = 0; y < 15; ++y) {
            uchar *line = stripRow(top + y) + x;
            if (cell.kind == Cell::Unknown)
                std::memset(line, lightGrey, size_t(right + 1));
            else if (y == 0 || y == 14)
                std::memset(line, darkGrey, size_t(right + 1));
            else
                line[0] = line[right] = darkGrey;
        }
        // High digit first: byte 0x8F shows "8" and then "F".
        drawBits(x + 1, top + 4, hexDigits[cell.byte >> 4].data(), 7, 4);
        drawBits(x + 6, top + 4, hexDigits[cell.byte & 15].data(), 7, 4);
        return;
    }

    const Mode &mode = cell.mode;
    const int w = mode.width;
    const int h = mode.height;
    // Cells stand on a common bottom edge, so a small character beside a tall one starts lower: at
    // x1 in a line of x2 it begins one cell height down.
    const int top = textRows - cellHeight * h;
    if (w == 1 && h == 1 && !mode.invert && !mode.underline && !mode.upperline) {
        // Most text: each row of dots straight from the glyph's bits.
        const qsizetype stride = m_setup.widthDots;
        uchar *line = stripRow(top) + x;
        for (const quint16 glyphRow : cell.glyph->rows) {
            // Bold also sets the dot to the right of each set one, so 0x600 becomes 0x700. Rows
            // hold 12 bits, which keeps bits >> 8 inside the table of 16 nibbles.
            const quint16 bits = mode.bold ? quint16(glyphRow | glyphRow >> 1) : glyphRow;
            // The strip is already blank, so an empty row needs no copy.
            if (bits) {
                std::memcpy(line, nibbleDots[bits >> 8].data(), 4);
                std::memcpy(line + 4, nibbleDots[(bits >> 4) & 15].data(), 4);
                std::memcpy(line + 8, nibbleDots[bits & 15].data(), 4);
            }
            line += stride;
        }
        return;
    }
    // Inverted text swaps the two: the whole scaled cell is filled with ink first, then the glyph
    // and its lines are set back to paper.
    const uchar dot = mode.invert ? paper : ink;
    if (mode.invert) {
        for (int y = 0; y < cellHeight * h; ++y)
            std::memset(stripRow(top + y) + x, ink, size_t(::cellWidth * w));
    }
    for (int r = 0; r < cellHeight; ++r) {
        quint16 bits = cell.glyph->rows[size_t(r)];
        if (mode.bold)
            bits |= bits >> 1;  // struck twice, one dot apart
        // The line replaces the glyph's dots over the full cell width, so it runs unbroken from
        // one character to the next. It is two glyph rows thick and grows with the height like the
        // rest.
        if ((mode.underline && r >= cellHeight - 2) || (mode.upperline && r < 2))
            bits = 0xFFF;
        if (!bits)
            continue;
        // Each glyph dot becomes a block of w by h dots: at h = 3, glyph row 1 fills rows 3 to 5
        // below the top.
        for (int dy = 0; dy < h; ++dy) {
            uchar *line = stripRow(top + r * h + dy) + x;
            for (int b = 0; b < ::cellWidth; ++b) {
                if (bits >> (::cellWidth - 1 - b) & 1)
                    std::memset(line + b * w, dot, size_t(w));
            }
        }
    }
}

void PaperRenderer::drawMark(int slot, Mark mark)
{
    // In the left margin, beside the line.
    const int x = (m_setup.widthDots - m_setup.printDots) / 2 - 14;
    const int y = 1 + slot * markPitch;
    if (mark == Mark::Bell) {
        drawBits(x, y, bellMark.data(), int(bellMark.size()), 12);
    } else {
        drawBits(x, y, drawerMark.data(), int(drawerMark.size()), 12);
        drawBits(x + 4, y + 2, hexDigits[mark == Mark::Drawer1 ? 1 : 2].data(), 7, 4);
    }
}

void PaperRenderer::feedRows(qint64 rows)
{
    if (!m_line.empty() || !m_marks.empty())
        printLine();
    // Blank rows go to the sink as a count, so a long feed needs no strip buffer.
    emitBlank(rows);
}

void PaperRenderer::cut(bool partial)
{
    if (!m_line.empty() || !m_marks.empty())
        printLine();
    // Tested after the flush, because the waiting line may itself be what reaches the limit.
    if (m_limited)
        return;
    // A dashed line across the paper with scissors at its left end; a
    // partial cut leaves the middle of the paper uncut.
    const int width = m_setup.widthDots;
    clearStrip(cutRows);
    const int bridge = partial ? 4 * dotsPerMm : 0;
    for (int x = 16; x < width; x += 12) {
        const int end = std::min(x + 8, width);
        // Leaves out each dash that overlaps the middle 32 dots. On paper 464 dots wide these are
        // 216 to 247: the dash from 208 ends just before them and stays, while those from 220, 232
        // and 244 go.
        if (bridge && end > (width - bridge) / 2 && x < (width + bridge) / 2)
            continue;
        for (int y = cutRows / 2 - 1; y <= cutRows / 2; ++y)
            std::memset(stripRow(y) + x, ink, size_t(end - x));
    }
    drawBits(2, cutRows / 2 - 6, scissorsMark.data(), int(scissorsMark.size()), 12);
    emitStrip(cutRows);
}

// The slip runs through the same layout as job text, so it wraps, uses the job's code page and
// counts towards the paper limit. Mode and alignment are put back at the end, and the job
// continues as it was set.
void PaperRenderer::printSlip()
{
    const Mode saved = m_mode;
    const Align savedAlign = m_align;
    const SwitchBank::Words stored = m_switches ? m_switches->stored() : SwitchBank::Words{};
    const int cols = columns();

    m_mode = {};
    // Alignment has to be set before a line's first character, since putCell takes it over there.
    setAlignment(Align::Centre);
    setSize(2, 2);
    setEmphasis(true);
    printText("QV318");
    lineFeed();
    setSize(1, 1);
    printText("Self-Test");
    lineFeed();
    setEmphasis(false);
    lineFeed();
    setAlignment(Align::Left);
    for (const QByteArray &line : wrapWords(m_firmwareLine, cols)) {
        printText(line);
        lineFeed();
    }
    lineFeed();
    setEmphasis(true);
    printText("Memory switches");
    lineFeed();
    setEmphasis(false);
    QByteArray words;
    for (size_t s = 0; s < stored.size(); ++s)
        words += (s ? " " : "") + QByteArray::number(int(s)) + ':' + SwitchBank::wordText(stored[s]).toLatin1();
    for (const QByteArray &line : wrapWords(words, cols)) {
        printText(line);
        lineFeed();
    }
    lineFeed();
    setEmphasis(true);
    printText("Settings");
    lineFeed();
    setEmphasis(false);
    for (const StoredSettings::Reading &reading : StoredSettings::read(stored)) {
        for (const QByteArray &line : wrapWords(reading.caption.toLatin1(), cols)) {
            printText(line);
            lineFeed();
        }
        setAlignment(Align::Right);
        // Two columns fewer than the line, so even a long entry stays indented from the captions
        // on the left.
        for (const QByteArray &line : wrapWords(reading.entry.toLatin1(), cols - 2)) {
            printText(line);
            lineFeed();
        }
        setAlignment(Align::Left);
    }
    lineFeed();
    setAlignment(Align::Centre);
    printText("End of Self-Test");
    lineFeed();
    feedRows(cutterFeedRows);
    cut(false);
    m_mode = saved;
    m_align = savedAlign;
}

void PaperRenderer::emitStrip(int rows)
{
    if (m_limited)
        return;
    const qint64 room = m_maxRows - m_rows;
    // Cuts the strip at the limit: with room for 10 rows, a strip of 30 sends its top 10. A job
    // that fills the limit exactly is not marked as limited until more rows come, so the flag
    // means that something was left out.
    if (rows > room) {
        m_limited = true;
        rows = int(room);
    }
    m_rows += rows;
    if (rows > 0)
        m_sink.rows({m_strip.data(), m_setup.widthDots, rows, m_setup.widthDots});
}

void PaperRenderer::emitBlank(qint64 rows)
{
    if (m_limited)
        return;
    const qint64 room = m_maxRows - m_rows;
    // A feed past the limit is shortened like a strip and ends the drawing as well.
    if (rows > room) {
        m_limited = true;
        rows = room;
    }
    m_rows += rows;
    if (rows > 0)
        m_sink.blankRows(rows);
}
