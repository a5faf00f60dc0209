#pragma once
// The receipt the benchmarks print: about 290 bytes of a cafe's receipt,
// numbered, with emphasis, a feed and a cut, as a till sends one.

#include <QByteArray>

namespace BenchReceipt {

inline QByteArray make(int number)
{
    QByteArray r = "\x1b@";
    r += "      THE CORNER CAFE\n      12 Market Street\n\n";
    r += "Receipt " + QByteArray::number(number) + "\n";
    for (int line = 0; line < 6; ++line)
        r += "Cafe au lait            2.50\n";
    r += "\x1b-1TOTAL\x1b-0                  15.00\n\n   Thank you!\n\x1b" "d3\x1dV\x00";
    return r;
}

} // namespace BenchReceipt
