#include "systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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

bool isCharacterDevice(const QString &path)
{
    struct stat info {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

} // namespace

QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

OrvoError systemError(int err, const QString &action, const QString &path)
{
    ErrnoClass c = classify(err);
    QString reason = systemReason(err);
    // A missing folder on the way tells more than a missing file.
    if (err == ENOENT && !path.isEmpty() && !QFileInfo(path).dir().exists())
        c = {OrvoError::PathNotFound, "Path not found"};
    // A printer's device node (a parallel or USB printer) is "full" when the
    // printer takes no more paper's worth of data: it is out of paper or
    // offline, which no disk can mend.
    if (err == ENOSPC && isCharacterDevice(path)) {
        c = {OrvoError::DeviceIoError, "Device I/O error"};
        reason = QStringLiteral("the printer is out of paper or offline (%1)").arg(reason);
    }
    return OrvoError{c.number, QStringLiteral("%1: cannot %2 '%3': %4")
                          .arg(QString::fromLatin1(c.text), action, path, reason)};
}

