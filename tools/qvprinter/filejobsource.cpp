#include "filejobsource.h"

#include "posixfile.h"
#include "systemerror.h"
#include "virtualprinter.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileJobSource {

bool run(VirtualPrinter &printer, const QString &path, const std::function<bool()> &stopRequested)
{
    const bool standardInput = path == QLatin1String("-");
    const QString name = standardInput ? QStringLiteral("standard input") : path;

    int fd = STDIN_FILENO;
    if (!standardInput) {
        fd = PosixFile::openRetrying(QFile::encodeName(path), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            printer.tell(systemError(errno, QStringLiteral("open"), path));
            return false;
        }
        // A folder opens but is no job: refuse it before a job begins.
        struct stat info;
        if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
            ::close(fd);
            printer.tell(systemError(EISDIR, QStringLiteral("read"), path));
            return false;
        }
    }

    printer.beginJob(standardInput ? QStringLiteral("standard input") : QStringLiteral("file ") + path);
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    OrvoError readError;
    bool tooLarge = false;
    bool interrupted = false;
    for (;;) {
        if (stopRequested && stopRequested()) {
            interrupted = true;
            break;
        }
        const ssize_t n = ::read(fd, chunk.data(), size_t(chunk.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            readError = systemError(errno, QStringLiteral("read"), name);
            break;
        }
        if (n == 0)
            break;
        if (!printer.receive(QByteArrayView(chunk.constData(), n))) {
            tooLarge = true;
            break;
        }
    }
    if (!standardInput)
        ::close(fd);

    if (readError) {
        // What came before the failure is still a job, and is reported.
        (void)printer.endJob({JobEnding::ReadFailed, readError.toString()});
        printer.tell(readError);
        return false;
    }
    if (interrupted)
        return printer.endJob({JobEnding::Interrupted, {}});
    if (tooLarge)
        return printer.endJob(printer.tooLarge());
    return printer.endJob({JobEnding::EndOfFile, {}});
}

} // namespace FileJobSource
