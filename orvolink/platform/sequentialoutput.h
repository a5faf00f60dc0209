#pragma once

#include "orvoerror.h"
#include "posixfile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>


// Sequential output to a path: open, write the whole job, close. The output
// is closed on every path, and a failure of any of the three steps, a short
// write included, is returned with the system's reason.
//
// Devices, FIFOs and other special files are opened without blocking: a FIFO
// that no program reads is an error at once, and a device or FIFO that stops
// taking data ends the job with error 24 "Device timeout" once it has taken
// nothing for the stall timeout. Writes to a reader that went away fail with
// EPIPE only where SIGPIPE is ignored, as the utility and the tests do.
namespace SequentialOutput {

enum class Target {
    // Print To File: a regular file (or a path where none exists yet) is
    // replaced whole: the job goes to a temporary file in the same folder
    // that takes the target's place only once every byte is written, so a
    // failure leaves the target exactly as it was. A symbolic link is
    // followed to the file it names. A device, FIFO or other special file
    // is written in place.
    File,
    // A port's device: must exist, is never created, is written in place
    // (a regular file standing in for a device is emptied first).
    Device,
};

// How long a device or FIFO may take no data before the job ends, and the
// call that moves bytes to the descriptor (the system's write(2), or a
// stand-in with its contract).
using WriteCall = PosixFile::WriteCall;
using Options = PosixFile::WriteOptions;

// `reached` (may be null) receives whether any byte may have reached the
// target: false when the write failed before it was opened for writing in
// place, or when a replaced file was left as it was.
OrvoError write(const QString &path, const QByteArray &bytes, Target target,
                const Options &options = {}, bool *reached = nullptr);

// The loop under write(): all of `bytes` to an open descriptor (see
// PosixFile::writeAll).
using PosixFile::writeAll;

} // namespace SequentialOutput
