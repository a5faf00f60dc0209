/*
 * Runs the qvswitch command line inside the fuzzing process and gathers what it did into one
 * QvswitchRun. The environment handed to CommandLine::run has fake channels, fixed printers and a
 * made-up file reader, whose callbacks write into that same result during the run. Output goes to
 * two descriptors in memory, which are read back once the run has ended.
 */
#include "qvswitchrun.h"

#include "commandline.h"
#include "descriptordevice.h"
#include "fuzzsupport.h"
#include "hostresolver.h"
#include "messagesink.h"
#include "printersource.h"
#include "systemerror.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace Fuzz {
namespace {

const QStringList kPrinters = {QStringLiteral("Receipt"), QStringLiteral("Kitchen")};

// What a descriptor in memory holds.
QByteArray contents(int fd)
{
    // Writing left the offset at the end, so without the seek the first read would give nothing.
    QByteArray bytes;
    ::lseek(fd, 0, SEEK_SET);
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, qsizetype(n));
    return bytes;
}

} // namespace

QString QvswitchRun::describe(const QStringList &arguments) const
{
    // One arg call fills all four places in a single pass, so a "%2" inside a fuzzed argument
    // stays as it is.
    return QStringLiteral("qvswitch '%1' -> %2\nstdout: %3\nstderr: %4")
        .arg(arguments.join(QStringLiteral("' '")), QString::number(status), QString::fromUtf8(out.left(400)),
             QString::fromUtf8(err.left(400)));
}

QvswitchRun runQvswitch(const QList<QByteArray> &arguments)
{
    QvswitchRun run;
    run.deliveries = std::make_shared<FakeDeliveries>();
    CommandLine::Environment environment;
    environment.services = [&run](const QHash<QString, QString> &) {
        return OrvoCommServices{std::make_shared<FixedPrinterSource>(kPrinters), fakeChannels(run.deliveries),
                                std::make_shared<FunctionMessageSink>([&run](const QString &m) { run.messages << m; }),
                                std::make_shared<MemorySettingsStore>()};
    };
    environment.printers = std::make_shared<FixedPrinterSource>(kPrinters);
    // The path is recorded before the check, so a refused read counts too: "missing.prn" fails,
    // while "a.prn" gives the five bytes of its own name.
    environment.readDataFile = [&run](const QString &path) -> Result<QByteArray> {
        run.readPaths << path;
        if (path.startsWith(QLatin1String("missing")))
            return OrvoError(OrvoError::FileNotFound, QStringLiteral("File not found: '%1'").arg(path));
        return path.toUtf8();
    };
    // Made-up printer names must never reach the system's resolver (and
    // from it a name server): numeric addresses and localhost only.
    environment.hosts = numericHostResolver();

    const int outFd = ::memfd_create("stdout", MFD_CLOEXEC);
    const int errFd = ::memfd_create("stderr", MFD_CLOEXEC);
    if (outFd < 0 || errFd < 0)
        fail("the target can make descriptors in memory", systemReason(errno));
    {
        // The devices' scope ends before their descriptors are read back and closed.
        DescriptorDevice outDevice(outFd, QStringLiteral("standard output"));
        DescriptorDevice errDevice(errFd, QStringLiteral("standard error"));
        run.status = CommandLine::run(arguments, outDevice, errDevice, environment);
    }
    run.out = contents(outFd);
    run.err = contents(errFd);
    ::close(outFd);
    ::close(errFd);
    return run;
}

} // namespace Fuzz
