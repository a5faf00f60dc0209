#pragma once

#include "linesettings.h"

#include <memory>

namespace TtyTermios {

// Line settings on an open tty descriptor, any speed included (the usual
// speed table has no 14400). Returns 0, or the errno of the failure.
int makeRawWithSettings(int fd, const LineSettings &settings);

// A line's whole settings as they were found, to be put back when the
// program is done with the line.
struct Found;
struct FoundDeleter {
    void operator()(Found *found) const;
};
using FoundSettings = std::unique_ptr<Found, FoundDeleter>;

// The settings on `fd` now; null with errno set when they cannot be read.
FoundSettings save(int fd);
// Puts `found` back on `fd` at once. Returns 0, or the errno of the failure.
int restore(int fd, const Found &found);

} // namespace TtyTermios
