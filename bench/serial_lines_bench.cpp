// Four serial lines in one run: `qvswitch print-file --jobs 8` of 31 KB to
// four ptys, each read at about 40 KB/s as a slow printer would, next to the
// same to one line alone, in one run. Goal: four lines within 1.5x the time
// of one (one after the other they take about 4x).
//
// (A serial job holds at most 32767 bytes.)
//
//   serial_lines_bench [lines] [KB] [rounds]      (default 4, 31, 3)
#include "benchmeasure.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using BenchMeasure::median;

namespace {

constexpr int kReadPerTickBytes = 4096; // every 100 ms: about 40 KB/s
constexpr int kTickMs = 100;

// A pty whose far end is read slowly until `expected` bytes have come.
class SlowLine
{
public:
    explicit SlowLine(qsizetype expected) : m_expected(expected)
    {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
            std::perror("serial_lines_bench: openpty");
            std::exit(1);
        }
        termios t{};
        ::tcgetattr(m_slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_master, TCSANOW, &t);
        ::tcsetattr(m_slave, TCSANOW, &t);
        m_path = QString::fromLocal8Bit(name);
        m_reader = std::thread([this] { read(); });
    }
    ~SlowLine()
    {
        m_stop = true;
        m_reader.join();
        ::close(m_master);
        ::close(m_slave);
    }
    const QString &path() const { return m_path; }
    qsizetype received() const { return m_received; }

private:
    void read()
    {
        char buffer[kReadPerTickBytes];
        while (!m_stop && m_received < m_expected) {
            pollfd ready{m_master, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0)
                m_received += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
        }
    }

    qsizetype m_expected;
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::atomic<qsizetype> m_received{0};
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

// Seconds from the start of one qvswitch run to the last byte at every
// line, or -1.
double printTo(const QString &file, int lines, qsizetype size)
{
    std::vector<std::unique_ptr<SlowLine>> ptys;
    QStringList arguments{QStringLiteral("print-file"), file, QStringLiteral("--jobs"), QStringLiteral("8")};
    for (int i = 0; i < lines; ++i) {
        ptys.push_back(std::make_unique<SlowLine>(size));
        arguments << QStringLiteral("--to") << QStringLiteral("com:") + ptys.back()->path();
    }
    QElapsedTimer clock;
    clock.start();
    QProcess qvswitch;
    qvswitch.start(QStringLiteral(QVSWITCH_BINARY), arguments);
    if (!qvswitch.waitForFinished(600000) || qvswitch.exitCode() != 0) {
        std::fprintf(stderr, "serial_lines_bench: qvswitch failed: %s\n%s\n", qPrintable(qvswitch.errorString()),
                     qvswitch.readAllStandardError().constData());
        return -1;
    }
    // The time to the last byte at every line: what the pty still holds
    // when the port closes is read after.
    const auto allIn = [&] {
        return std::all_of(ptys.begin(), ptys.end(), [&](const auto &pty) { return pty->received() == size; });
    };
    while (!allIn() && clock.elapsed() < 600000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    for (const auto &pty : ptys) {
        if (pty->received() != size) {
            std::fprintf(stderr, "serial_lines_bench: a line got %lld of %lld bytes\n", qlonglong(pty->received()),
                         qlonglong(size));
            return -1;
        }
    }
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    const int lines = argc > 1 ? std::atoi(argv[1]) : 4;
    const qsizetype size = (argc > 2 ? std::atoi(argv[2]) : 31) * 1024;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("job.bin"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray(size, 'x')) != size)
        return 1;
    out.close();

    std::vector<double> one, many;
    for (int round = 0; round < rounds; ++round) {
        one.push_back(printTo(file, 1, size));
        many.push_back(printTo(file, lines, size));
        if (one.back() < 0 || many.back() < 0)
            return 1;
    }
    const double oneS = median(one);
    const double manyS = median(many);
    const double ratio = manyS / oneS;
    std::printf("qvswitch print-file of %lld KB to ptys read at about 40 KB/s, median of %d rounds:\n"
                "  1 line:              %6.2f s\n"
                "  %d lines, --jobs 8:   %6.2f s  (one after the other: about %.1f s)\n"
                "  ratio %.2fx one line (goal at most 1.5x): %s\n",
                qlonglong(size / 1024), rounds, oneS, lines, manyS, oneS * lines, ratio,
                ratio <= 1.5 ? "met" : "MISSED");
    return 0;
}
