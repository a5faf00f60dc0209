// What drawing the paper costs: pictures of a text job next to decoding the
// same job with the words report, and the memory as the job grows (it must
// stay flat: the paper is drawn one text line at a time and streamed into
// the PNG files).
//
//   paper_bench [megabytes ...]      (default 1 4 16)
//
// Each size runs in its own child process, so that each peak is its own.
#include "benchmeasure.h"
#include "paperprinter.h"
#include "protocoldecoder.h"
#include "virtualprinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <functional>

using BenchMeasure::resetPeak;
using BenchMeasure::seconds;
using BenchMeasure::statusKb;

namespace {

QByteArray oneMegabyteOfText()
{
    const QByteArray line = "The quick brown fox jumps over the lazy dog.\r\n";
    QByteArray piece;
    while (piece.size() < 1024 * 1024)
        piece += line;
    piece.truncate(1024 * 1024);
    return piece;
}

qint64 folderBytes(const QString &path)
{
    qint64 total = 0;
    for (const QFileInfo &file : QDir(path).entryInfoList(QDir::Files))
        total += file.size();
    return total;
}

// One measurement in this process: "words", "paper" (the virtual printer
// with --paper, as the program runs) or "render" (the renderer alone into
// no files), on a job of `megabytes`.
int measure(const QByteArray &what, int megabytes)
{
    const QByteArray piece = oneMegabyteOfText();
    QFile devNull(QStringLiteral("/dev/null"));
    if (!devNull.open(QIODevice::WriteOnly))
        return 1;
    QString messages;
    QTextStream messageStream(&messages);
    QTemporaryDir folder;
    qint64 rows = 0;
    int files = 0;

    const long beforeKb = statusKb("VmRSS");
    resetPeak();
    double t = 0;
    if (what == "render") {
        struct NullSink : PaperSink {
            void rows(const PaperRows &) override {}
            void blankRows(qint64) override {}
        } sink;
        PaperRenderer renderer(sink);
        renderer.setMaxRows(std::numeric_limits<qint64>::max());
        SwitchBank bank;
        t = seconds([&] {
            renderer.begin(bank);
            ProtocolDecoder decoder(renderer);
            for (int m = 0; m < megabytes; ++m)
                decoder.feed(piece);
            decoder.finish();
            renderer.finish();
        });
        rows = renderer.rowsPrinted();
    } else {
        VirtualPrinter printer({}, QString(), ReportWriter::Format::Words, devNull, messageStream);
        printer.setMaxJobBytes(qint64(megabytes + 1) * 1024 * 1024);
        if (what == "paper")
            printer.setPaperFolder(folder.path());
        t = seconds([&] {
            printer.beginJob(QStringLiteral("bench"));
            for (int m = 0; m < megabytes; ++m)
                (void)printer.receive(piece);
            (void)printer.endJob({JobEnding::EndOfFile, {}});
        });
        if (printer.hadErrors())
            std::fprintf(stderr, "%s\n", qPrintable(messages));
        files = int(QDir(folder.path()).entryList(QDir::Files).size());
    }
    const long peakKb = statusKb("VmHWM");
    std::printf("%s %d %.3f %ld %lld %d %lld\n", what.constData(), megabytes, t, peakKb - beforeKb,
                static_cast<long long>(rows), files, static_cast<long long>(folderBytes(folder.path())));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--measure")
        return measure(argv[2], QByteArray(argv[3]).toInt());

    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QByteArray(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {1, 4, 16};

    std::printf("Text job \"The quick brown fox jumps over the lazy dog.\" CR LF, 76 mm paper.\n"
                "words: decoding with the words report; paper: the same with --paper (PNG files,\n"
                "at most 100 m of paper a job); render: the renderer alone, no limit, no files.\n"
                "Memory is the peak above the process's size before the job; best of 3 runs.\n\n");
    std::printf("%-7s %5s %9s %10s %12s %6s %10s\n", "kind", "MB", "seconds", "memory KB", "dot rows", "files",
                "PNG KB");
    for (const int mb : sizes) {
        for (const char *what : {"words", "paper", "render"}) {
            QByteArray best;
            double bestSeconds = 1e99;
            for (int run = 0; run < 3; ++run) {
                QProcess child;
                child.start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--measure"), QLatin1String(what), QString::number(mb)});
                if (!child.waitForFinished(600000) || child.exitCode() != 0) {
                    std::fprintf(stderr, "the %s run failed\n", what);
                    return 1;
                }
                const QByteArray line = child.readAllStandardOutput().trimmed();
                const double s = line.split(' ').value(2).toDouble();
                if (s < bestSeconds) {
                    bestSeconds = s;
                    best = line;
                }
            }
            QList<QByteArray> f = best.split(' ');
            if (f.value(0) != "render")
                f[4] = "-";  // only the renderer alone counts its rows here
            std::printf("%-7s %5s %9s %10s %12s %6s %10lld\n", f.value(0).constData(), f.value(1).constData(),
                        f.value(2).constData(), f.value(3).constData(), f.value(4).constData(),
                        f.value(5).constData(), f.value(6).toLongLong() / 1024);
        }
    }
    return 0;
}
