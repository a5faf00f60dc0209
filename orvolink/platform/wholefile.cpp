/*
 * Maps settings-file reads and replacements onto the PosixFile helpers. A read turns the outcome
 * of readWhole into bytes, an empty optional or an error. A replacement first checks what the path
 * leads to and resolves links, then hands the real target to replaceWhole.
 */
#include "wholefile.h"
#include "posixfile.h"
#include "systemerror.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace WholeFile {

Result<std::optional<QByteArray>> readIfPresent(const QString &path)
{
    using Outcome = PosixFile::WholeRead::Outcome;
    PosixFile::WholeRead read = PosixFile::readWhole(path, maxSize);
    switch (read.outcome) {
    case Outcome::Read:
        return std::optional<QByteArray>(std::move(read.bytes));
    case Outcome::Missing:
        return std::optional<QByteArray>();
    case Outcome::NotRegular:
        return OrvoError{OrvoError::PathFileAccessError,
                         QStringLiteral("Path/File access error: cannot read '%1': not a regular file").arg(path)};
    case Outcome::TooLarge:
        return OrvoError{OrvoError::InvalidFileFormat,
                         QStringLiteral("Invalid file format: '%1' is larger than %2 bytes, too large for a "
                                        "settings file")
                             .arg(path, QString::number(maxSize))};
    // Failed leaves the switch, and the error that came with the read is returned as it stands.
    case Outcome::Failed:
        break;
    }
    return read.error;
}

OrvoError replace(const QString &path, const QByteArray &bytes)
{
    QByteArray target = QFile::encodeName(path);
    struct stat st;
    const bool exists = ::stat(target.constData(), &st) == 0;
    // ENOENT means there is nothing to replace yet, so a new file will be made; another errno
    // stops here.
    if (!exists && errno != ENOENT)
        return systemError(errno, QStringLiteral("open"), path);
    if (exists) {
        // Renaming over a device node would destroy it.
        if (!S_ISREG(st.st_mode)) {
            return {OrvoError::PathFileAccessError,
                    QStringLiteral("Path/File access error: cannot replace '%1': not a regular file").arg(path)};
        }
        // Through a symbolic link to the file itself, so the link stays.
        char resolved[PATH_MAX];
        if (!::realpath(target.constData(), resolved))
            return systemError(errno, QStringLiteral("open"), path);
        target = resolved;
    }
    // The resolved target goes along with the caller's own path. The stat is passed only if a file
    // was found, since st holds nothing otherwise.
    return PosixFile::replaceWhole(target, path, bytes, exists ? &st : nullptr, QStringLiteral("write"));
}

} // namespace WholeFile
