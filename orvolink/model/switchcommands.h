#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The byte form of the commands that change the printer's memory switches.
//
// Each memory switch is a 16-bit word of settings, known by its number.
// Setting bits, clearing bits and writing the switches all use the same
// frame of 11 bytes:
//   ESC GS '#' op switch m m m m LF NUL
// where op is '+' (set the bits of the mask), '-' (clear them) or 'W' (write
// all switches to non-volatile memory), the switch is one digit and the mask
// is four upper-case hexadecimal digits.
namespace SwitchCommands {

// ESC GS "#+" switchNumber mask LF NUL. Both texts are inserted as given,
// unchecked: a caller gives a single digit and a mask of four hex digits
// in capitals.
QByteArray setBits(QByteArrayView switchNumber, QByteArrayView mask);
// The same with "#-".
QByteArray clearBits(QByteArrayView switchNumber, QByteArrayView mask);
// ESC GS "#W00000" LF NUL: stores the switches in non-volatile memory.
QByteArray writeSwitches();
// ESC "?" LF NUL: the printer prints its self-test page.
QByteArray selfTest();

// The printer's code page number for entry `codePageIndex` of the code page
// list (1 to 41; entry 0 is "No Change" and has none), in hexadecimal with
// capital letters and no zeros in front: entries 1 to 22 are the numbers
// 0 to 21, entries 23 to 25 are 32 to 34, entries 26 on are 64 on.
QByteArray CodePageHex(int codePageIndex);

// The international character set mask of entry `index` (1 to 16): "000"
// and the hex digit of index - 1, "0000" to "000F".
QByteArray characterSetMask(int index);
// The code page mask of entry `index` (1 to 41): CodePageHex made two digits
// long with a '0' in front where it has one, followed by "00" ("0000" to
// "4F00").
QByteArray codePageMask(int index);

} // namespace SwitchCommands
