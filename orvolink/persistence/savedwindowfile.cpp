/*
 * Loads and saves a property bag as one whole file: WholeFile does the file access,
 * FilePropertyBag the text format.
 */
#include "savedwindowfile.h"

#include "systemerror.h"
#include "wholefile.h"

#include <cerrno>

namespace SavedWindowFile {

Result<FilePropertyBag> load(const QString &path)
{
    const Result<std::optional<QByteArray>> bytes = WholeFile::readIfPresent(path);
    if (!bytes.ok())
        return bytes.error();
    // The reader reports a missing file as an empty optional, which becomes ENOENT here.
    if (!bytes.value())
        return systemError(ENOENT, QStringLiteral("open"), path);
    return FilePropertyBag::fromText(*bytes.value(), path);
}

OrvoError save(const FilePropertyBag &bag, const QString &path)
{
    return WholeFile::replace(path, bag.toText());
}

} // namespace SavedWindowFile
