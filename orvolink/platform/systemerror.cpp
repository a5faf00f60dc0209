#include "systemerror.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {

struct ErrnoClass {
    int number;
    const char *text;
};

ErrnoClass classify(int err)
{
    switch (err) {
    case ENOENT:
        return {OrvoError::FileNotFound, "File not found"};
    case ENOTDIR:
        return {OrvoError::PathNotFound, "Path not found"};
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return {OrvoError::PermissionDenied, "Permission denied"};
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return {OrvoError::DiskFull, "Disk full"};
    case EIO:
    case ENXIO:
    case ENODEV:
    case EPIPE:
    case EBUSY:
    case EAGAIN:
        return {OrvoError::DeviceIoError, "Device I/O error"};
    case ENAMETOOLONG:
        return {OrvoError::BadFileName, "Bad file name or number"};
    default:
        return {OrvoError::PathFileAccessError, "Path/File access error"};
    }
}

} // namespace

OrvoError systemError(int err, const QString &action, const QString &path)
{
    ErrnoClass c = classify(err);
    // A missing folder on the way tells more than a missing file.
    if (err == ENOENT && !path.isEmpty() && !QFileInfo(path).dir().exists())
        c = {OrvoError::PathNotFound, "Path not found"};
    return OrvoError{c.number, QStringLiteral("%1: cannot %2 '%3': %4")
                          .arg(QString::fromLatin1(c.text), action, path,
                               QString::fromLocal8Bit(std::strerror(err)))};
}

