#include "filejobsource.h"

#include "posixfile.h"
#include "readbuffer.h"
#include "systemerror.h"
#include "virtualprinter.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isStandardInput(const QString &path)
{
    return path == QLatin1String("-");
}

} // namespace

FileJobSource::FileJobSource(VirtualPrinter &printer, QString path, QObject *parent)
    : QObject(parent), m_printer(printer), m_path(std::move(path))
{
}

FileJobSource::~FileJobSource()
{
    m_readable.reset();
    if (m_fd >= 0 && !isStandardInput(m_path))
        ::close(m_fd);
}

OrvoError FileJobSource::open()
{
    if (isStandardInput(m_path)) {
        // Standard input's flags are shared with whoever started us: it is
        // read only when it has bytes, and left blocking.
        m_fd = STDIN_FILENO;
    } else {
        // Without blocking, so that a FIFO opens before its writer comes;
        // it is read only when it has bytes, or its writer has gone.
        m_fd = PosixFile::openRetrying(QFile::encodeName(m_path), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            return systemError(errno, QStringLiteral("open"), m_path);
        // A folder opens but is no job: refuse it before a job begins.
        struct stat info;
        if (::fstat(m_fd, &info) == 0 && S_ISDIR(info.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
            return systemError(EISDIR, QStringLiteral("read"), m_path);
        }
    }
    m_printer.beginJob(isStandardInput(m_path) ? QStringLiteral("standard input") : QStringLiteral("file ") + m_path);
    m_readable = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_readable.get(), &QSocketNotifier::activated, this, &FileJobSource::readSome);
    return {};
}

void FileJobSource::readSome()
{
    if (m_done)
        return;
    QByteArray &buffer = ReadBuffer::get();
    ssize_t n;
    do {
        n = ::read(m_fd, buffer.data(), size_t(buffer.size()));
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        if (!m_printer.receive(QByteArrayView(buffer.constData(), n)))
            finish(m_printer.tooLarge());
        return;
    }
    if (n == 0) {
        finish({JobEnding::EndOfFile, {}});
        return;
    }
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK)
        return;
    // What came before the failure is still a job, and is reported.
    const OrvoError readError =
        systemError(error, QStringLiteral("read"), isStandardInput(m_path) ? QStringLiteral("standard input") : m_path);
    finish({JobEnding::ReadFailed, readError.toString()}, readError);
}

void FileJobSource::stop()
{
    if (m_done || m_fd < 0)
        return;
    finish({JobEnding::Interrupted, {}});
}

void FileJobSource::finish(const JobEnding &ending, const OrvoError &failure)
{
    m_done = true;
    m_readable.reset();
    if (!isStandardInput(m_path))
        ::close(m_fd);
    m_fd = -1;
    // A report that cannot be written is told by the printer itself.
    (void)m_printer.endJob(ending);
    if (failure)
        m_printer.tell(failure);
    emit finished();
}
