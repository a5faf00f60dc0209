#pragma once

#include "orvoerror.h"

#include <QString>

// An operating system failure on `path` during `action` ("open", "write",
// "close"), numbered by its errno as hosts know the file and device errors
// (53 File not found, 76 Path not found, 70 Permission denied, 61 Disk full,
// 57 Device I/O error, 52 Bad file name, 75 Path/File access error) and
// described with the system's own reason. ENOSPC on a character device is a
// printer out of paper or offline (57), not a full disk. errno is decoded here
// and nowhere else.
OrvoError systemError(int err, const QString &action, const QString &path);

// The system's own words for `err` ("Connection refused"), for errors whose
// number a caller chooses itself: the socket errors, a tty line refusing its
// settings, a spooler that stopped answering.
QString systemReason(int err);
