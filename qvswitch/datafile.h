#pragma once

#include "orvoerror.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// Reading the data file that "Print External Data File" sends unchanged.
namespace DataFile {

// Reads `device` (open for reading) from its position to its end. A device
// that knows its size must deliver at least that many bytes: a read that
// ends early is an error, never a shorter or padded result. A failing read
// is an error too. `name` names the source in the error's description.
Result<QByteArray> read(QIODevice &device, const QString &name);

// How long reading a pipe, FIFO or device waits for its next bytes.
constexpr int defaultStallMs = 10000;

// Opens the file at `path`, reads it whole as raw bytes and closes it.
// Opening never waits for a partner: a FIFO with no writer opens at once.
// Reading a pipe, FIFO or device ends with Device timeout when no bytes (and
// no end) come for `stallMs`.
Result<QByteArray> read(const QString &path, int stallMs = defaultStallMs);

} // namespace DataFile
