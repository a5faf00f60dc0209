#include "lastingfile.h"

#include "datafile.h"
#include "posixfile.h"

#include <QFile>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LastingFile {
namespace {

// The mappings the process holds, for the handler of a fault in one of
// them. Filled before a mapping is handed out, read only by the handler.
struct Mapping {
    std::atomic<const char *> begin{nullptr};
    std::atomic<size_t> size{0};
    char message[512]{};
    std::atomic<size_t> messageLength{0};
    // Kept open, so that the file's length can be looked at again.
    int fd = -1;
    QString path;
};
constexpr int kMappings = 16;
// Larger files are read as they always were, with the reader's limits: a
// file larger than memory can hold is an error, not a job of any length.
constexpr qint64 kMappedAtMost = qint64(1) << 30;
Mapping g_mappings[kMappings];
std::atomic<int> g_mappingCount{0};
struct sigaction g_previous {};

void onBusError(int signal, siginfo_t *info, void *context)
{
    const char *at = static_cast<const char *>(info->si_addr);
    const int count = std::min(g_mappingCount.load(), kMappings);
    for (int i = 0; i < count; ++i) {
        const char *begin = g_mappings[i].begin.load();
        if (begin && at >= begin && at < begin + g_mappings[i].size.load()) {
            const ssize_t written = ::write(STDERR_FILENO, g_mappings[i].message, g_mappings[i].messageLength.load());
            (void)written;
            ::_exit(1);
        }
    }
    // Not ours: whatever handled it before does, or the default action.
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction)
            return g_previous.sa_sigaction(signal, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        return g_previous.sa_handler(signal);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

OrvoError shortenedError(const QString &path, qint64 size)
{
    return {OrvoError::InputPastEndOfFile,
            QStringLiteral("Input past end of file: '%1' changed while it was being sent (it became shorter than "
                           "%2 bytes); the printer may hold part of the job")
                .arg(path, QString::number(size))};
}

void watchFaults()
{
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &g_previous) == 0;
    }();
    (void)installed;
}

} // namespace

Result<QByteArray> read(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // Only a regular file is opened here: opening a FIFO twice would let
    // its writer finish between the two opens, and its bytes be lost.
    struct stat before {};
    if (::stat(native.constData(), &before) != 0 || !S_ISREG(before.st_mode))
        return DataFile::read(path);
    const int fd = PosixFile::openRetrying(native, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return DataFile::read(path); // tells why, as it always has
    struct stat info {};
    const bool mappable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0
                          && info.st_size <= kMappedAtMost && g_mappingCount.load() < kMappings;
    void *mapped = mappable ? ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (mapped == MAP_FAILED) {
        ::close(fd);
        return DataFile::read(path);
    }
    // Read once, in order, from start to end.
    ::madvise(mapped, size_t(info.st_size), MADV_SEQUENTIAL);

    Mapping &slot = g_mappings[g_mappingCount.load()];
    slot.fd = fd;
    slot.path = path;
    const QByteArray text =
        (QStringLiteral("qvswitch: ") + shortenedError(path, info.st_size).toString() + QLatin1Char('\n'))
            .toUtf8()
            .left(int(sizeof slot.message));
    std::memcpy(slot.message, text.constData(), size_t(text.size()));
    slot.messageLength = size_t(text.size());
    slot.size = size_t(info.st_size);
    slot.begin = static_cast<const char *>(mapped);
    ++g_mappingCount;
    watchFaults();
    return QByteArray::fromRawData(static_cast<const char *>(mapped), qsizetype(info.st_size));
}

std::optional<OrvoError> shortened()
{
    const int count = std::min(g_mappingCount.load(), kMappings);
    for (int i = 0; i < count; ++i) {
        struct stat info {};
        const Mapping &slot = g_mappings[i];
        if (::fstat(slot.fd, &info) == 0 && size_t(info.st_size) < slot.size.load())
            return shortenedError(slot.path, qint64(slot.size.load()));
    }
    return std::nullopt;
}

} // namespace LastingFile
