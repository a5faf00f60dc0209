#pragma once

// The QV318's paper and print head, written down once: the virtual printer
// draws with these figures and the control's hosts lay out receipts with
// them, so a line a host fills is a line the printer prints.
namespace PaperGeometry {

// The print head's dots a millimetre, across and along the paper.
inline constexpr int dotsPerMm = 8;
// A character cell at normal width, in dots (the font's cell is 12 x 24).
inline constexpr int cellDots = 12;

// The width the head prints on paper `paperMm` wide, centred on it: 48 mm
// of 58 and 72 mm of 76; 0 for a width no Paper Width setting selects.
constexpr int printableMm(int paperMm)
{
    return paperMm == 58 ? 48 : paperMm == 76 ? 72 : 0;
}

// Characters a line holds on paper `paperMm` wide at width `widthTimes`
// (1 normal, 2 double, up to 6); 0 for a paper width or a character width
// the printer does not have.
constexpr int columns(int paperMm, int widthTimes = 1)
{
    if (widthTimes < 1 || widthTimes > 6)
        return 0;
    return printableMm(paperMm) * dotsPerMm / (cellDots * widthTimes);
}

static_assert(columns(58) == 32 && columns(76) == 48 && columns(58, 2) == 16 && columns(76, 2) == 24);

} // namespace PaperGeometry
