#pragma once

#include <QString>

#include <functional>

class VirtualPrinter;

// One job from a file, or from standard input for "-", read in chunks as it
// streams, so a job can be larger than memory.
namespace FileJobSource {

// Reads the whole job and ends it. Returns false when the file could not be
// opened or read, or the report not written; the printer has told why.
// A file that breaks off mid-way is still reported up to where it broke,
// and so is a job that reaches the size limit or is stopped: between reads
// `stopRequested` is asked whether to stop (a read that a signal cuts short
// asks at once).
bool run(VirtualPrinter &printer, const QString &path, const std::function<bool()> &stopRequested = {});

} // namespace FileJobSource
