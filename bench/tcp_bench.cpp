// How long a TCP/IP job takes to reach the printer, next to socat sending
// the same bytes in the same run: from OrvoComm_Print (or socat's start) to
// the last byte at a loopback sink. The control's end of the exchange (its
// shutdown, the sink's end, the close) comes after the last byte and is not
// counted.
//
//   tcp_bench [job-megabytes] [rounds]      (default 10 MB, 7 rounds)
#include "enumerations.h"
#include "orvocomm.h"
#include "orvolink.h"

#include "benchmeasure.h"
#include "loopbacksink.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = LoopbackSink::Clock;

double msSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

bool checkArrived(const char *who, qint64 received, qint64 expected)
{
    if (received == expected)
        return true;
    std::fprintf(stderr, "tcp_bench: %s delivered %lld of %lld bytes\n", who, (long long)received,
                 (long long)expected);
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 jobBytes = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 10) * 1024 * 1024;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 7;
    if (jobBytes <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: tcp_bench [job-megabytes] [rounds]\n");
        return 2;
    }

    QByteArray job(jobBytes, Qt::Uninitialized);
    QRandomGenerator(1).fillRange(reinterpret_cast<quint32 *>(job.data()), jobBytes / 4);
    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("job.bin"));
    {
        QFile f(jobFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(job) != job.size()) {
            std::fprintf(stderr, "tcp_bench: cannot write %s\n", qPrintable(jobFile));
            return 1;
        }
    }

    LoopbackSink sink(jobBytes);
    const QString port = QString::number(sink.port());

    OrvoComm control(OrvoLink::systemServices());
    control.setProtocol(OC_TCPIP);
    control.setPrinterIP(QStringLiteral("127.0.0.1"));
    control.editPanel([&](PanelState &panel) { panel.tcpPortText = port; });
    control.OrvoComm_Output(job);

    // From the start to the last byte, and from the accepted connection to
    // the last byte (the transfer alone, without starting socat).
    std::vector<double> controlMs, socatMs, controlTransferMs, socatTransferMs;
    for (int round = 0; round < rounds; ++round) {
        // The control: print, then let the delivery run to its end.
        const Clock::time_point start = Clock::now();
        if (const OrvoError error = control.OrvoComm_Print()) {
            std::fprintf(stderr, "tcp_bench: %s\n", qPrintable(error.toString()));
            return 1;
        }
        if (const OrvoError error = control.waitForDeliveryEnd(30000)) {
            std::fprintf(stderr, "tcp_bench: %s\n", qPrintable(error.toString()));
            return 1;
        }
        const LoopbackSink::Arrival byControl = sink.nextArrival();
        if (!checkArrived("the control", byControl.received, jobBytes))
            return 1;
        controlMs.push_back(msSince(start, byControl.lastByte));
        controlTransferMs.push_back(msSince(byControl.accepted, byControl.lastByte));

        // socat, started as a user would, with the same bytes in a file.
        const Clock::time_point socatStart = Clock::now();
        QProcess socat;
        socat.start(QStringLiteral("socat"),
                    {QStringLiteral("-u"), QStringLiteral("OPEN:") + jobFile, QStringLiteral("TCP:127.0.0.1:") + port});
        if (!socat.waitForFinished(30000) || socat.exitStatus() != QProcess::NormalExit || socat.exitCode() != 0) {
            std::fprintf(stderr, "tcp_bench: socat failed: %s\n", socat.readAllStandardError().constData());
            return 1;
        }
        const LoopbackSink::Arrival bySocat = sink.nextArrival();
        if (!checkArrived("socat", bySocat.received, jobBytes))
            return 1;
        socatMs.push_back(msSince(socatStart, bySocat.lastByte));
        socatTransferMs.push_back(msSince(bySocat.accepted, bySocat.lastByte));
    }

    const double mb = double(jobBytes) / (1024.0 * 1024.0);
    const double c = BenchMeasure::median(controlMs);
    const double s = BenchMeasure::median(socatMs);
    const double ct = BenchMeasure::median(controlTransferMs);
    const double st = BenchMeasure::median(socatTransferMs);
    std::printf("%.0f MB over TCP to a loopback sink, median of %d rounds:\n", mb, rounds);
    std::printf("                   start to last byte         connection to last byte\n");
    std::printf("  OrvoComm_Print  %8.1f ms %8.1f MB/s   %8.1f ms %8.1f MB/s\n", c, mb / (c / 1000.0), ct,
                mb / (ct / 1000.0));
    std::printf("  socat           %8.1f ms %8.1f MB/s   %8.1f ms %8.1f MB/s\n", s, mb / (s / 1000.0), st,
                mb / (st / 1000.0));
    std::printf("  ratio control/socat %.2f, transfer alone %.2f (goal: at most 1.20)\n", c / s, ct / st);
    return 0;
}
