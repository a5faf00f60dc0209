#include "sequentialoutput.h"
#include "systemerror.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace SequentialOutput {
namespace {

using PosixFile::Descriptor;
using PosixFile::openRetrying;

OrvoError openError(int err, const QString &path, const QByteArray &native)
{
    struct stat info {};
    if (err == ENXIO && ::stat(native.constData(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        return {OrvoError::DeviceIoError,
                u"Device I/O error: cannot open '%1': no program is reading from the FIFO"_s.arg(path)};
    }
    return systemError(err, u"open"_s, path);
}

using PosixFile::writeAll;

OrvoError writeInPlace(Descriptor &out, const QString &path, const QByteArray &bytes,
                       const Options &options)
{
    if (OrvoError error = writeAll(out.get(), bytes, path, options))
        return error;
    // Some file systems report a failed write only at the close.
    if (out.close() != 0)
        return systemError(errno, u"close"_s, path);
    return {};
}

// The job in a temporary file beside `native`, renamed over it once whole.
// `existing` describes the file it replaces, or is null when there is none.
OrvoError replaceWhole(const QByteArray &native, const QString &path, const QByteArray &bytes,
                       const Options &options, const struct stat *existing)
{
    return PosixFile::replaceWhole(native, path, bytes, existing, existing ? u"replace"_s : u"create"_s,
                                   options);
}

} // namespace

OrvoError write(const QString &path, const QByteArray &bytes, Target target, const Options &options, bool *reached)
{
    bool ignored = false;
    bool &mayHaveReached = reached ? *reached : ignored;
    mayHaveReached = false;
    const auto inPlace = [&](Descriptor &out) {
        mayHaveReached = true;
        return writeInPlace(out, path, bytes, options);
    };
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking: a FIFO without a reader fails here at once, and every
    // later wait has the stall timeout.
    const int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

    if (target == Target::Device) {
        const int fd = openRetrying(native, flags | O_TRUNC);
        if (fd < 0)
            return openError(errno, path, native);
        Descriptor out(fd);
        return inPlace(out);
    }

    // Opened as named, without creating or emptying anything, only to learn
    // what is there and whether it may be written.
    const int fd = openRetrying(native, flags);
    if (fd < 0) {
        const int err = errno;
        if (err != ENOENT)
            return openError(err, path, native);
        // Nothing there yet, or a link to a file not there yet: made where the link points.
        const Result<QByteArray> resolved = PosixFile::followLinks(native, path);
        if (!resolved.ok())
            return resolved.error();
        return replaceWhole(resolved.value(), path, bytes, options, nullptr);
    }
    Descriptor out(fd);
    struct stat info {};
    if (::fstat(out.get(), &info) != 0)
        return systemError(errno, u"open"_s, path);
    if (!S_ISREG(info.st_mode))
        return inPlace(out);

    // A regular file is replaced under the name the links lead to. A file
    // reached some other way (/dev/stdout of a redirected program) has no
    // such name; it is shared with whoever opened it and is emptied and
    // written in place, as opening it for output always did.
    const Result<QByteArray> resolved = PosixFile::followLinks(native, path);
    if (!resolved.ok())
        return resolved.error();
    struct stat named {};
    if (::stat(resolved.value().constData(), &named) != 0 || named.st_dev != info.st_dev
        || named.st_ino != info.st_ino) {
        if (::ftruncate(out.get(), 0) != 0)
            return systemError(errno, u"open"_s, path);
        return inPlace(out);
    }
    out.close();
    return replaceWhole(resolved.value(), path, bytes, options, &info);
}

} // namespace SequentialOutput
