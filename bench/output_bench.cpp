// How fast jobs grow through OrvoComm_Output, next to a plain append loop into
// the same container in the same run; how much memory printing a large job to
// a file takes on top of the job itself, and printing a data file of that size
// to a file (the utility's print-file); and how fast a job is shown as a hex
// dump.
//
//   output_bench [job-megabytes]      (default 100)
#include "benchmeasure.h"
#include "enumerations.h"
#include "hexdump.h"
#include "messagesink.h"
#include "orvocomm.h"
#include "orvolink.h"
#include "printersource.h"
#include "switchutility.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using BenchMeasure::resetPeak;
using BenchMeasure::seconds;
using BenchMeasure::statusKb;

namespace {

// "peak = base + 1.08x job (goal below 1.3x): met"
void reportPeak(const char *what, qsizetype jobMb, double secs, long baseKb, double jobKb, long beforeKb,
                long peakKb)
{
    // With a base of 20,000 KB and a job of 102,400 KB the limit is 153,120 KB; a peak of 130,000
    // KB then prints as 1.07x and is met, while a peak equal to the limit is missed.
    const double limitKb = 1.3 * jobKb + double(baseKb);
    std::printf("%s %lld MB to a file: %.3f s; base %ld KB, job %.0f KB, before %ld KB, "
                "peak %ld KB (+%ld KB)\n"
                "  peak = base + %.2fx job (goal below 1.3x): %s\n",
                what, static_cast<long long>(jobMb), secs, baseKb, jobKb, beforeKb, peakKb,
                peakKb - beforeKb, (double(peakKb) - double(baseKb)) / jobKb,
                double(peakKb) < limitKb ? "met" : "MISSED");
}

// The ratio divides the plain time by the control's, which equals control speed over plain speed:
// 0.02 s for the control against 0.01 s prints 0.50, and above 1 the control was the faster.
void report(const char *what, double bytes, double controlSecs, double plainSecs)
{
    const double mb = bytes / (1024.0 * 1024.0);
    std::printf("%-34s control %9.1f MB/s   plain append %9.1f MB/s   ratio %.2f\n", what,
                mb / controlSecs, mb / plainSecs, plainSecs / controlSecs);
}

} // namespace

int main(int argc, char **argv)
{
    // A delivery runs the event loop until it ends: without an application
    // object that loop cannot run, and the print never ends.
    QCoreApplication app(argc, argv);
    bool failed = false;
    // The program's base: what it holds before any job exists.
    const long baseKb = statusKb("VmRSS");
    const qsizetype jobMb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    const qsizetype jobBytes = jobMb * 1024 * 1024;
    const qsizetype chunk = 64 * 1024;
    const int oneByteCalls = 1000000;
    const char one = 'x';
    const QByteArray block(chunk, '\xA5');

    const double jobKb = double(jobBytes) / 1024.0;
    {
        // print-file: the data file read whole, held once, printed to a file.
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data.bin"));
        {
            QFile f(data);
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            for (qsizetype n = 0; n < jobBytes; n += chunk)
                f.write(block);
        }
        OrvoComm c(OrvoCommServices{std::make_shared<FixedPrinterSource>(), OrvoLink::channelFactory(),
                                    standardErrorMessageSink()});
        if (const OrvoError restored = SwitchUtility::restoreSavedWindow(c); restored.isError()) {
            std::fprintf(stderr, "cannot restore the saved window: %s\n", qPrintable(restored.toString()));
            return 1;
        }
        c.setProtocol(OC_File);
        c.setOutputFile(dir.filePath(QStringLiteral("job.prn")));
        const long beforeKb = statusKb("VmRSS");
        resetPeak();
        const double t = seconds([&] {
            const OrvoError err = SwitchUtility(c).PrintExternalDataFile(data);
            if (err.isError())
                std::fprintf(stderr, "print-file failed: %s\n", qPrintable(err.toString()));
            failed = failed || err.isError();
        });
        reportPeak("print-file", jobMb, t, baseKb, jobKb, beforeKb, statusKb("VmHWM"));
    }
    {
        QTemporaryDir dir;
        OrvoComm c(OrvoCommServices{std::make_shared<FixedPrinterSource>(), OrvoLink::channelFactory(),
                                    standardErrorMessageSink()});
        c.setProtocol(OC_File);
        c.setOutputFile(dir.filePath(QStringLiteral("job.prn")));
        for (qsizetype n = 0; n < jobBytes; n += chunk)
            c.OrvoComm_Output(block);
        const long beforeKb = statusKb("VmRSS");
        resetPeak();
        const double t = seconds([&] {
            const OrvoError err = c.OrvoComm_Print();
            if (err.isError())
                std::fprintf(stderr, "print failed: %s\n", qPrintable(err.toString()));
            failed = failed || err.isError();
        });
        reportPeak("print", jobMb, t, baseKb, jobKb, beforeKb, statusKb("VmHWM"));

        // The dry run's dump, line by line into a sink that keeps nothing.
        qint64 dumped = 0;
        resetPeak();
        const double tDump = seconds([&] {
            writeHexDump(c.printJob(), [&](QByteArrayView text) {
                dumped += text.size();
                return true;
            });
        });
        std::printf("hex dump of %lld MB: %.2f s, %.1f MB of text, %.1f MB/s of job; "
                    "peak %ld KB above the job's %.0f KB\n",
                    static_cast<long long>(jobMb), tDump, double(dumped) / (1024.0 * 1024.0),
                    double(jobMb) / tDump, statusKb("VmHWM") - beforeKb, jobKb);
    }
    {
        OrvoComm c(std::make_shared<FixedPrinterSource>());
        QByteArray plain;
        const double tc = seconds([&] {
            for (int i = 0; i < oneByteCalls; ++i)
                c.OrvoComm_Output(QByteArrayView(&one, 1));
        });
        const double tp = seconds([&] {
            for (int i = 0; i < oneByteCalls; ++i)
                plain.append(QByteArrayView(&one, 1));
        });
        report("1,000,000 one-byte calls", oneByteCalls, tc, tp);
    }
    {
        OrvoComm c(std::make_shared<FixedPrinterSource>());
        QByteArray plain;
        const double tc = seconds([&] {
            for (qsizetype n = 0; n < jobBytes; n += chunk)
                c.OrvoComm_Output(block);
        });
        const double tp = seconds([&] {
            for (qsizetype n = 0; n < jobBytes; n += chunk)
                plain.append(block);
        });
        char label[64];
        std::snprintf(label, sizeof label, "%lld MB in 64 KB calls", static_cast<long long>(jobMb));
        report(label, double(jobBytes), tc, tp);
    }

    return failed ? 1 : 0;
}
