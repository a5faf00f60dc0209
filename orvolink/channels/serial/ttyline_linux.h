#pragma once

// Line settings on an open tty descriptor, any speed included (the usual
// speed table has no 14400). Returns 0, or the errno of the failure.
namespace TtyLine {

int makeRawWithSettings(int fd, int speed, char parity, int dataBits, int stopBits);

} // namespace TtyLine
