/*
 * Looks a character up by binary search, so glyphData must stay sorted by ascending code point
 * without duplicates.
 */
#include "printerfont.h"

#include <algorithm>

const PrinterFont::Glyph *PrinterFont::find(char32_t character)
{
    const Glyph *end = glyphData + glyphCount;
    const Glyph *at = std::lower_bound(glyphData, end, character,
                                       [](const Glyph &glyph, char32_t c) { return glyph.character < c; });
    return at != end && at->character == character ? at : nullptr;
}
