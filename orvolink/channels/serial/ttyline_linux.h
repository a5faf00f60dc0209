#pragma once

#include "linesettings.h"

// Line settings on an open tty descriptor, any speed included (the usual
// speed table has no 14400). Returns 0, or the errno of the failure.
namespace TtyTermios {

int makeRawWithSettings(int fd, const LineSettings &settings);

} // namespace TtyTermios
