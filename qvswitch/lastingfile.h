#pragma once

#include "orvoerror.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A data file as bytes that stay valid until the process ends. A regular
// file of up to 1 GiB is mapped into memory and never unmapped: a large job
// goes to the printer straight from the system's file cache, with no copy
// of it read first. Anything else (a FIFO, a device, an empty or larger
// file, a file the system will not map) is read whole as DataFile::read
// reads it, with its errors and limits.
//
// A mapped file is the file itself, not a copy: a program that shortens it
// while the job is sent leaves nothing at the end of the mapping. Then the
// process ends at once with exit status 1 and a message naming the file
// ("changed while it was being sent") on standard error, never with a
// crash; the printer may hold part of the job.
namespace LastingFile {

Result<QByteArray> read(const QString &path);

// Why a delivery from a mapped file failed when another program shortened
// the file meanwhile (the system then refuses the missing bytes as a bad
// address): error 62 naming the file. Nothing when every mapped file still
// has its length.
std::optional<OrvoError> shortened();

} // namespace LastingFile
