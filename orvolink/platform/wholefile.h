#pragma once

#include "orvoerror.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Small settings files read whole and replaced whole. A reader never sees
// half a file: the new content goes to a temporary file in the same folder,
// reaches the disk, and is renamed over the old one. When any step fails the
// old file stays exactly as it was and the temporary file is removed.
namespace WholeFile {

// Larger files are refused: no settings file comes near this, and a file
// that does is not one.
constexpr qint64 maxSize = 16 * 1024 * 1024;

// The file's bytes, or nothing when the file (or a folder on its way) does
// not exist. Only regular files are read: a device, FIFO or folder is an
// error, so that nothing can make the read endless or block.
Result<std::optional<QByteArray>> readIfPresent(const QString &path);

// Replaces the content of `path` with `bytes` atomically. A symbolic link
// keeps pointing where it did, and the file keeps its permissions. Anything
// that is not a regular file is left alone and refused: renaming over a
// device node would destroy it.
OrvoError replace(const QString &path, const QByteArray &bytes);

} // namespace WholeFile
