// How long a 1 MB raw job takes from OrvoComm_Print to its last byte at
// the printer, through a private scheduler's raw queue to a loopback
// printer, next to 'lp -o raw' of the same bytes to the same queue in the
// same run. Goal: the control is not slower than lp.
//
//   spooler_bench [runs]      (default 15; needs root and the scheduler)
#include "enumerations.h"
#include "loopbackprinter.h"
#include "messagesink.h"
#include "orvocomm.h"
#include "orvolink.h"
#include "privatescheduler.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kJobBytes = 1024 * 1024;
constexpr int kDeadlineMs = 60000;

// arrived() subtracts a start taken here from the printer's endedNs, so both must count from the
// same clock.
qint64 nowNs()
{
    return std::chrono::steady_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
}

// An even count gives the mean of the two middle values: 1, 2, 4, 9 gives 3. An empty list gives
// 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// `ms` must not be empty, as the smallest and largest elements are dereferenced; main's lower
// limit of one run sees to that.
void report(const char *what, const std::vector<double> &ms)
{
    std::printf("%-40s median %7.1f ms   min %7.1f ms   max %7.1f ms   (%zu runs)\n", what, median(ms),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()), ms.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    if (const QString reason = PrivateScheduler::unavailableReason(); !reason.isEmpty()) {
        std::fprintf(stderr, "spooler_bench: %s\n", qPrintable(reason));
        return 1;
    }
    QTemporaryDir home;
    // Set before the scheduler and lp are started, so that they inherit the temporary home instead
    // of the user's own.
    qputenv("HOME", QFile::encodeName(home.path()));

    LoopbackPrinter printer;
    PrivateScheduler scheduler;
    if (const QString problem = scheduler.start(); !problem.isEmpty()) {
        std::fprintf(stderr, "spooler_bench: %s\n", qPrintable(problem));
        return 1;
    }
    if (const QString problem = scheduler.addRawQueue(QStringLiteral("Bench"), printer.port()); !problem.isEmpty()) {
        std::fprintf(stderr, "spooler_bench: %s\n", qPrintable(problem));
        return 1;
    }

    QByteArray job(kJobBytes, '\0');
    // i / 256 shifts the pattern by one from block to block: byte 0 is 0, byte 256 is (7936 + 1) &
    // 0xFF = 1. Comparing the bytes thus also shows neighbouring blocks that are swapped or
    // repeated; the pattern starts over after 64 KB.
    for (int i = 0; i < kJobBytes; ++i)
        job[i] = char((i * 31 + i / 256) & 0xFF);
    const QString jobFile = home.filePath(QStringLiteral("job.bin"));
    {
        // The inner scope closes the file, which writes out what is still buffered before lp reads
        // it.
        QFile f(jobFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(job) != job.size())
            return 1;
    }

    OrvoComm control(OrvoLink::systemServices());
    control.setShowSpooler(true);
    control.setSpoolPrinter(QStringLiteral("Bench"));
    control.setProtocol(OC_Spooler);
    // The job is put into the control once; each print in the loop below must deliver these same
    // bytes again.
    control.OrvoComm_Output(job);

    // Takes the next job from the printer and returns the milliseconds from `startNs` to its end.
    // It compares the whole content, so a damaged job stops the benchmark instead of giving a
    // time. Each print must be followed by one call before the next job is sent, or a time would
    // be matched with the wrong job.
    const auto arrived = [&](qint64 startNs) -> double {
        const std::optional<LoopbackPrinter::Job> got = printer.nextJob(kDeadlineMs);
        if (!got || got->bytes != job) {
            std::fprintf(stderr, "spooler_bench: the job did not arrive whole\n");
            std::exit(1);
        }
        return double(got->endedNs - startNs) / 1e6;
    };

    std::vector<double> controlMs, returnMs, lpMs;
    // The first of each warms the scheduler and the page cache; not counted.
    for (int i = -1; i < runs; ++i) {
        qint64 start = nowNs();
        if (const OrvoError error = control.OrvoComm_Print()) {
            std::fprintf(stderr, "spooler_bench: %s\n", qPrintable(error.toString()));
            return 1;
        }
        // Read before waiting for the arrival: this is how long the caller is held, while
        // `delivered` runs to the last byte at the printer.
        const double returned = double(nowNs() - start) / 1e6;
        const double delivered = arrived(start);

        // The clock starts before the process does, so lp's figure includes its start-up, as it
        // would for a user at a shell.
        start = nowNs();
        QProcess lp;
        lp.start(QStringLiteral("lp"), {QStringLiteral("-d"), QStringLiteral("Bench"), QStringLiteral("-o"),
                                        QStringLiteral("raw"), jobFile});
        if (!lp.waitForFinished(kDeadlineMs) || lp.exitCode() != 0) {
            std::fprintf(stderr, "spooler_bench: lp failed: %s\n", lp.readAllStandardError().constData());
            return 1;
        }
        const double lpDelivered = arrived(start);
        // With i starting at -1, 15 runs make 16 passes, and the first adds to none of the three
        // lists.
        if (i >= 0) {
            controlMs.push_back(delivered);
            returnMs.push_back(returned);
            lpMs.push_back(lpDelivered);
        }
    }
    std::printf("1 MB raw job through a private scheduler to a loopback printer\n");
    report("OrvoComm_Print to last byte", controlMs);
    report("lp -o raw to last byte", lpMs);
    report("OrvoComm_Print returns", returnMs);
    std::printf("control / lp (medians): %.2f  (goal: at most 1)\n", median(controlMs) / median(lpMs));
    return 0;
}
