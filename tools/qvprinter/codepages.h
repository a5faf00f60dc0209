#pragma once

#include <QtGlobal>

#include <array>

// The characters that text bytes print in each code page the virtual printer
// draws, by the printer's code page number (the number the Code Page setting
// stores in switch 3). Bytes 20 to 7E print ASCII in every code page.
class CodePages
{
public:
    struct Table {
        int number;
        // The character of each byte from 7F to FF; 0 where the page has none.
        std::array<char16_t, 129> upper;
    };

    // The table of code page `number`, or nullptr when it is not drawn.
    static const Table *find(int number);
    // The character `byte` prints in `table`; 0 for none (a control
    // character, a hole in the page, or a page that is not drawn).
    static char32_t character(const Table *table, unsigned char byte)
    {
        if (byte >= 0x20 && byte < 0x7F)
            return byte;
        if (byte < 0x20 || !table)
            return 0;
        return table->upper[byte - 0x7F];
    }

    static const std::array<Table, 17> tables;
};
