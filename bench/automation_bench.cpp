// What calling the control late-bound by member number costs, next to the
// direct C++ call in the same run, and the memory the utility takes to print
// a large data file through its three late-bound calls.
//
//   automation_bench [file-megabytes]      (default 200)
#include "orvocomm.h"
#include "orvolink_c.h"

#include "benchmeasure.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

// Times five million one-byte Output calls through orvo_invoke and through the direct C++ method,
// then has the utility print a tiny and a large file in child processes to compare their peak
// memory. The call timings use this thread's processor clock, while the memory figures come from
// BenchMeasure. Each part also checks its output, and marks its printed result invalid when the
// two jobs differ or the output file has the wrong size.
double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The best of several rounds, in this thread's processor time: on a shared
// machine, time spent waiting for a processor is nobody's call.
double bestSeconds(int rounds, const std::function<void()> &work)
{
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const double start = threadSeconds();
        work();
        best = std::min(best, threadSeconds() - start);
    }
    return best;
}

// Each way of calling fills a control of its own, so the two finished jobs can be compared byte
// for byte after the timing.
void oneByteCalls()
{
    constexpr int calls = 5'000'000;
    const char one = 'x';
    OrvoComm *late = orvo_create("OrvoLink.OrvoComm");
    OrvoComm *direct = orvo_create("OrvoLink.OrvoComm");
    if (!late || !direct) {
        std::fprintf(stderr, "no control\n");
        return;
    }
    // The value points at the local byte and gives its length as 1, so no terminating zero is
    // needed.
    const OrvoValue argument{ORVO_TYPE_TEXT, 0, &one, 1};
    int32_t failures = 0;
    // Starting the job anew belongs to each round: the later check expects 5,000,000 bytes, the
    // output of one round and not of all seven.
    const auto lateRound = [&] {
        orvo_invoke(late, ORVO_MEMBER_OrvoComm_InitialisePrintJob, ORVO_METHOD, nullptr, 0, nullptr);
        for (int i = 0; i < calls; ++i)
            failures += orvo_invoke(late, ORVO_MEMBER_OrvoComm_Output, ORVO_METHOD, &argument, 1, nullptr) != 0;
    };
    const auto directRound = [&] {
        direct->OrvoComm_InitialisePrintJob();
        for (int i = 0; i < calls; ++i)
            direct->OrvoComm_Output(QByteArrayView(&one, 1));
    };
    // Rounds taken in turn, so that a change in the machine's load falls on both.
    double tLate = 1e9;
    double tDirect = 1e9;
    for (int round = 0; round < 7; ++round) {
        // One round per call here; the minimum over the seven is kept outside, which lets the two
        // ways alternate.
        tLate = std::min(tLate, bestSeconds(1, lateRound));
        tDirect = std::min(tDirect, bestSeconds(1, directRound));
    }
    // Equal jobs alone would not prove the calls worked, since two empty jobs are equal too; hence
    // the size test.
    const bool same = late->printJob() == direct->printJob() && late->printJob().size() == calls;
    std::printf("one-byte OrvoComm_Output, %d calls (best of 7 rounds in turn, processor time):\n"
                "  direct C++ call      %6.1f ns a call\n"
                "  orvo_invoke by number %6.1f ns a call\n"
                "  late-bound / direct  %6.2fx (goal within 2x): %s%s\n",
                calls, tDirect * 1e9 / calls, tLate * 1e9 / calls, tLate / tDirect,
                tLate <= 2 * tDirect ? "met" : "MISSED",
                failures || !same ? "  [the two jobs differ: RESULT INVALID]" : "");
    orvo_release(late);
    orvo_release(direct);
}

// The two-byte job gives the program's base memory, and subtracting it leaves what the file's size
// adds. For 200 MB, 204800 KB, the goal allows 266240 KB above base.
void printLargeFile(qsizetype megabytes)
{
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.prn"));
    const QString large = dir.filePath(QStringLiteral("large.prn"));
    const QString out = dir.filePath(QStringLiteral("out.prn"));
    {
        QFile f(small);
        if (!f.open(QIODevice::WriteOnly) || f.write("\x1b@") != 2)
            return;
    }
    {
        // The scope closes the file, and so flushes it, before the child process reads it.
        QFile f(large);
        if (!f.open(QIODevice::WriteOnly))
            return;
        QByteArray block(1 << 20, '\0');
        // As 7 is odd, the pattern runs through all 256 byte values before it repeats.
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 7);
        for (qsizetype n = 0; n < megabytes; ++n) {
            if (f.write(block) != block.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(large));
                return;
            }
        }
    }
    const auto run = [&](const QString &file) {
        return BenchMeasure::peakKbOfRun({QVSWITCH_BINARY, "print-file", QFile::encodeName(file),
                         "--to", "file:" + QFile::encodeName(out)});
    };
    const long baseKb = run(small);
    const long peakKb = run(large);
    // A run that could not start or failed reports -1, which leaves nothing to compare.
    if (baseKb < 0 || peakKb < 0)
        return;
    const double fileKb = double(megabytes) * 1024.0;
    // Both runs write the same path, so this size is the large job's only because that run comes
    // last.
    const bool whole = QFileInfo(out).size() == megabytes * (1 << 20);
    std::printf("qvswitch print-file of %lld MB to a file: base %ld KB, peak %ld KB\n"
                "  peak above base = %.2fx the file (goal at most 1.30x): %s%s\n",
                static_cast<long long>(megabytes), baseKb, peakKb, double(peakKb - baseKb) / fileKb,
                double(peakKb - baseKb) <= 1.3 * fileKb ? "met" : "MISSED",
                whole ? "" : "  [output incomplete: RESULT INVALID]");
}

} // namespace

int main(int argc, char **argv)
{
    const qsizetype megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    oneByteCalls();
    printLargeFile(megabytes);
    return 0;
}
