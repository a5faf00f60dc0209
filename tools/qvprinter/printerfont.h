#pragma once

#include "papergeometry.h"

#include <QtGlobal>

#include <array>
#include <cstddef>

// The font the virtual printer prints with: one bit a dot in a cell of 12 x 24
// dots, 19 rows above the baseline and 5 below. It is a bitmap the project
// keeps (printerfontglyphs.cpp, made by tools/make-printer-font.sh), so a
// picture is the same dot for dot on every machine.
class PrinterFont
{
public:
    static constexpr int cellWidth = PaperGeometry::cellDots;
    static constexpr int cellHeight = 24;

    struct Glyph {
        char32_t character;
        // Bit 11 is the leftmost dot of a row.
        std::array<quint16, cellHeight> rows;
    };

    // The glyph of `character`, or nullptr when the font has none.
    static const Glyph *find(char32_t character);

    // A zero with a slash through it, for the Slashed zero style; kept in a
    // private-use code point.
    static constexpr char32_t slashedZero = 0xE030;

    static const Glyph glyphData[];
    static const std::size_t glyphCount;
};
