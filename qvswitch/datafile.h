#pragma once

#include "orvoerror.h"

#include <QByteArray>
#include <QString>

#include <chrono>

class QIODevice;

// Reading the data file that "Print External Data File" sends unchanged.
// The command line and the window call the same reader.
namespace DataFile {

// A stream (pipe, FIFO, character device) has no length to read up to; it is
// read to its end, but never past this many bytes.
constexpr qint64 kStreamLimit = qint64(1) << 30; // 1 GiB

// How long reading a stream waits for its next bytes.
constexpr int defaultStallMs = 10000;

struct Limits {
    // The most a stream may deliver; a regular file that grows while it is
    // read may deliver this much beyond the length it had.
    qint64 streamLimit = kStreamLimit;
    // How long a stream may deliver nothing before the read ends.
    std::chrono::milliseconds stallTimeout{defaultStallMs};
};

// Reads `device` (open for reading) from its position to its end. A device
// that knows its size must deliver at least that many bytes: a read that
// ends early is an error, never a shorter or padded result. A failing read
// is an error too. Data that cannot be held, or a stream past the limit, is
// error 7 "Out of memory"; a stream that delivers nothing for the stall
// timeout is error 24 "Device timeout". `name` names the source in errors.
Result<QByteArray> read(QIODevice &device, const QString &name, const Limits &limits = {});

// Opens the file at `path`, reads it whole as raw bytes and closes it, as the
// reader above. Opening never waits: a FIFO that no program writes to is an
// error at once.
Result<QByteArray> read(const QString &path, const Limits &limits = {});

} // namespace DataFile
