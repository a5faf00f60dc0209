// `qvswitch print-file` of a large file over TCP/IP, end to end, next to
// socat sending the same file in the same run: from the program's start to
// the last byte at a loopback sink (the utility then ends its side and waits
// for the sink's end, which is not counted), and the peak memory of each
// program alone next to the file's size.
//
//   print_file_bench [file-megabytes] [rounds]      (default 100 MB, 5 rounds)
#include "benchmeasure.h"
#include "loopbacksink.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

using Clock = LoopbackSink::Clock;

struct Run {
    Clock::time_point start;
    long peakKb = -1;
    bool ok() const { return peakKb >= 0; }
};

Run runProgram(const QList<QByteArray> &arguments)
{
    Run run;
    run.start = Clock::now();
    run.peakKb = BenchMeasure::peakKbOfRun(arguments);
    return run;
}

double msSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    if (megabytes <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: print_file_bench [file-megabytes] [rounds]\n");
        return 2;
    }
    const qint64 fileBytes = megabytes * 1024 * 1024;

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("job.bin"));
    {
        QByteArray job(fileBytes, Qt::Uninitialized);
        QRandomGenerator(1).fillRange(reinterpret_cast<quint32 *>(job.data()), fileBytes / 4);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(job) != job.size()) {
            std::fprintf(stderr, "print_file_bench: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    // Settings of its own: nothing of the user's is read or written.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", dir.filePath(QStringLiteral("state")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());

    LoopbackSink sink(fileBytes);
    const QString port = QString::number(sink.port());
    std::vector<double> utilityMs, socatMs;
    long utilityPeakKb = 0, socatPeakKb = 0;
    for (int round = 0; round < rounds; ++round) {
        const Run utility = runProgram({QVSWITCH_BINARY, "print-file", QFile::encodeName(file), "--to",
                                        "tcp://127.0.0.1:" + port.toLatin1()});
        const LoopbackSink::Arrival byUtility = sink.nextArrival();
        const Run socat =
            runProgram({"socat", "-u", "FILE:" + QFile::encodeName(file), "TCP:127.0.0.1:" + port.toLatin1()});
        const LoopbackSink::Arrival bySocat = sink.nextArrival();
        if (!utility.ok() || !socat.ok() || byUtility.received != fileBytes || bySocat.received != fileBytes) {
            std::fprintf(stderr, "print_file_bench: a delivery did not arrive whole (%lld and %lld bytes)\n",
                         (long long)byUtility.received, (long long)bySocat.received);
            return 1;
        }
        utilityMs.push_back(msSince(utility.start, byUtility.lastByte));
        socatMs.push_back(msSince(socat.start, bySocat.lastByte));
        utilityPeakKb = std::max(utilityPeakKb, utility.peakKb);
        socatPeakKb = std::max(socatPeakKb, socat.peakKb);
    }

    const double u = BenchMeasure::median(utilityMs);
    const double s = BenchMeasure::median(socatMs);
    const double fileKb = double(fileBytes) / 1024.0;
    std::printf("print-file of %lld MB over TCP to a loopback sink, start to last byte, median of %d rounds:\n",
                (long long)megabytes, rounds);
    std::printf("  qvswitch print-file  %8.1f ms   peak memory %7ld KB (%.2fx the file)\n", u, utilityPeakKb,
                double(utilityPeakKb) / fileKb);
    std::printf("  socat -u FILE: TCP:  %8.1f ms   peak memory %7ld KB\n", s, socatPeakKb);
    std::printf("  ratio qvswitch/socat %.2f (goal: at most 1.0; memory at most 1.3x the file)\n", u / s);
    return 0;
}
