#pragma once

#include "filepropertybag.h"

#include <QString>

// A host's saved window in a file of its own (the format is FilePropertyBag's).
namespace SavedWindowFile {

// The bag saved at `path`; a missing file is an error.
Result<FilePropertyBag> load(const QString &path);

// Writes `bag` to `path` atomically: the old file stays whole until the new
// one is complete on the disk, and a failure leaves it as it was.
[[nodiscard]] OrvoError save(const FilePropertyBag &bag, const QString &path);

} // namespace SavedWindowFile
