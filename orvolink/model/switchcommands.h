#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The byte form of the commands that change the printer's memory switches.
//
// A memory switch is one of the printer's numbered 16-bit configuration
// words. The set, clear and write commands share one 11-byte frame:
//   ESC GS '#' op switch m m m m LF NUL
// where op is '+' (set the bits of the mask), '-' (clear them) or 'W' (write
// all switches to non-volatile memory), the switch is one digit and the mask
// is four upper-case hexadecimal digits.
namespace SwitchCommands {

// ESC GS "#+" switchNumber mask LF NUL. Both texts are inserted as given,
// unchecked: the callers pass one digit and four upper-case hex digits.
QByteArray setBits(QByteArrayView switchNumber, QByteArrayView mask);
// The same with "#-".
QByteArray clearBits(QByteArrayView switchNumber, QByteArrayView mask);
// ESC GS "#W00000" LF NUL: stores the switches in non-volatile memory.
QByteArray writeSwitches();
// ESC "?" LF NUL: the printer prints its self-test page.
QByteArray selfTest();

// The printer's code page number for entry `codePageIndex` of the code page
// list (1 to 41; entry 0 is "No Change" and has none), as upper-case
// hexadecimal text without leading zeros: entries 1 to 22 are the numbers
// 0 to 21, entries 23 to 25 are 32 to 34, entries 26 on are 64 on.
QByteArray CodePageHex(int codePageIndex);

// The international character set mask of entry `index` (1 to 16): "000"
// and the hex digit of index - 1, "0000" to "000F".
QByteArray characterSetMask(int index);
// The code page mask of entry `index` (1 to 41): CodePageHex padded on the
// left with '0' to two digits, then "00" ("0000" to "4F00").
QByteArray codePageMask(int index);

} // namespace SwitchCommands
