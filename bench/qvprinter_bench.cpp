// How fast the virtual printer decodes and reports large jobs, and how much
// memory a job takes on top of the program: the job streams through in 1 MB
// pieces, so memory must not grow with the job.
//
//   qvprinter_bench [job-megabytes]      (default 100)
//
// Each kind of job is timed three ways in the same run: a plain pass that
// only sums the bytes (the floor), the decoder alone, and the whole printer
// writing its JSON report to /dev/null.
#include "benchmeasure.h"
#include "orvocomm.h"
#include "printersource.h"
#include "protocoldecoder.h"
#include "settingscatalogue.h"
#include "switchutility.h"
#include "virtualprinter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <random>

using BenchMeasure::resetPeak;
using BenchMeasure::seconds;
using BenchMeasure::statusKb;

namespace {

// Counts the decoder's callbacks and keeps nothing of their data, so the decoder-alone time holds
// no report writing. A callback adds one item whatever its length: a long run of text handed over
// in one call counts the same as one printer command.
class CountingSink : public DecoderSink
{
public:
    qint64 items = 0;
    void printerCommand(qint64, qint32) override { ++items; }
    void selfTest(qint64) override { ++items; }
    void switchCommand(qint64, SettingsCatalogue::SwitchOp, int, quint16) override { ++items; }
    void writeSwitches(qint64) override { ++items; }
    void escA(qint64, unsigned char) override { ++items; }
    void text(qint64, QByteArrayView, bool) override { ++items; }
    void unknown(qint64, QByteArrayView, const Malformation &, bool) override { ++items; }
};

struct Kind {
    const char *name;
    QByteArray piece;  // 1 MB, repeated to make the job
};

// Appends results of `make` until there is at least 1 MB, then cuts to exactly 1 MB, so jobMb
// pieces make jobMb megabytes. The 46-byte text line takes 22796 copies, 1048616 bytes, of which
// the last 40 go: the piece ends in "The qu" and its next repeat follows in mid-line. `make` must
// not return an empty array, or the loop would not end.
QByteArray oneMegabyteOf(const std::function<QByteArray()> &make)
{
    QByteArray piece;
    while (piece.size() < 1024 * 1024)
        piece += make();
    piece.truncate(1024 * 1024);
    return piece;
}

} // namespace

int main(int argc, char **argv)
{
    const qsizetype jobMb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    // A fixed seed gives the same random bytes in each run of the program, so the figures of two
    // runs can be compared.
    std::mt19937 generator(318);

    SettingsSelection everything = noChanges();
    everything[1] = 2;   // Paper Width 58mm
    everything[12] = 23; // Code Page 1252
    everything[16] = 2;  // Detect After Loading
    OrvoComm control(std::make_shared<FixedPrinterSource>());
    if (const OrvoError error = SwitchUtility::restoreSavedWindow(control)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return 1;
    }
    SwitchUtility(control).composeStoreSettings(everything);
    // The composed store job is taken out as plain bytes and repeated like the other kinds; the
    // control plays no part in the timings below.
    const QByteArray store = control.printJob();

    const Kind kinds[] = {
        {"text", oneMegabyteOf([] { return QByteArray("The quick brown fox jumps over the lazy dog.\r\n"); })},
        {"store jobs", oneMegabyteOf([&] { return store; })},
        {"random bytes", oneMegabyteOf([&] {
             QByteArray b(4096, Qt::Uninitialized);
             for (char &c : b)
                 c = char(generator());
             return b;
         })},
    };

    QFile devNull(QStringLiteral("/dev/null"));
    if (!devNull.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot open /dev/null\n");
        return 1;
    }
    QString messages;
    QTextStream messageStream(&messages);

    std::printf("%lld MB jobs; MB/s of job bytes; memory is the peak above the program's size before the job\n",
                static_cast<long long>(jobMb));
    for (const Kind &kind : kinds) {
        // volatile keeps the compiler from dropping the sum as unused. The loop adds into a local
        // and stores it here once, so the floor is not slowed by a volatile write for each byte.
        volatile quint64 sum = 0;
        const double tPlain = seconds([&] {
            quint64 s = 0;
            for (qsizetype m = 0; m < jobMb; ++m)
                for (const char c : kind.piece)
                    s += uchar(c);
            sum = s;
        });
        CountingSink sink;
        const double tDecode = seconds([&] {
            ProtocolDecoder decoder(sink);
            for (qsizetype m = 0; m < jobMb; ++m)
                decoder.feed(kind.piece);
            decoder.finish();
        });

        // The plain and decoder times are taken once a kind and printed beside both formats; the
        // printer is timed anew for each.
        for (const auto format : {ReportWriter::Format::Json, ReportWriter::Format::Words}) {
            VirtualPrinter printer({}, QString(), format, devNull, messageStream);
            // One megabyte above the job, so that the limit is not reached: a 100 MB job gets 101
            // * 1024 * 1024 = 105906176 bytes.
            printer.setMaxJobBytes(qint64(jobMb + 1) * 1024 * 1024);
            // The order matters: the resident size is read first, then the peak is reset, then the
            // job runs. VmHWM read afterwards is then the peak of this job and not of an earlier,
            // larger one.
            const long beforeKb = statusKb("VmRSS");
            resetPeak();
            const double tPrinter = seconds([&] {
                printer.beginJob(QStringLiteral("bench"));
                for (qsizetype m = 0; m < jobMb; ++m) {
                    if (!printer.receive(kind.piece))
                        std::fprintf(stderr, "the job reached the size limit\n");
                }
                if (!printer.endJob({JobEnding::EndOfFile, {}}))
                    std::fprintf(stderr, "%s\n", qPrintable(messages));
            });
            const long peakKb = statusKb("VmHWM");
            const double mb = double(jobMb);
            std::printf("%-13s %-5s plain %8.0f MB/s  decoder %7.0f MB/s (%lld items)  printer %6.1f MB/s  "
                        "%6.1f s  memory +%ld KB\n",
                        kind.name, format == ReportWriter::Format::Json ? "json" : "words", mb / tPlain,
                        mb / tDecode, static_cast<long long>(sink.items), mb / tPrinter, tPrinter,
                        peakKb - beforeKb);
        }
    }
    return 0;
}
