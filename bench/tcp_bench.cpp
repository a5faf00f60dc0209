// How long a TCP/IP job takes to reach the printer, next to socat sending
// the same bytes in the same run: from OrvoComm_Print (or socat's start) to
// the last byte at a loopback sink. The one-second wait before the control
// closes the connection comes after the last byte and is not counted.
//
//   tcp_bench [job-megabytes] [rounds]      (default 10 MB, 7 rounds)
#include "enumerations.h"
#include "orvocomm.h"
#include "orvolink.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A printer that takes bytes as fast as the loopback interface gives them:
// one connection after another, each read to its end on a thread of its own.
// For each connection it notes when it was accepted and when the
// `expected`-th byte arrived.
class LoopbackSink
{
public:
    explicit LoopbackSink(qint64 expected) : m_expected(expected)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            std::perror("tcp_bench: listen");
            std::exit(1);
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~LoopbackSink()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }

    struct Arrival {
        Clock::time_point accepted;
        Clock::time_point lastByte;
        qint64 received = 0;
    };

    // The next connection, once it has ended.
    Arrival nextArrival()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_done.empty(); });
        const auto result = m_done.front();
        m_done.erase(m_done.begin());
        return result;
    }

private:
    void serve()
    {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            Arrival arrival;
            arrival.accepted = Clock::now();
            for (;;) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                arrival.received += n;
                if (arrival.received >= m_expected && arrival.lastByte == Clock::time_point{})
                    arrival.lastByte = Clock::now();
            }
            ::close(fd);
            std::lock_guard lock(m_mutex);
            m_done.push_back(arrival);
            m_ready.notify_one();
        }
    }

    qint64 m_expected;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<Arrival> m_done;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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
    const double c = median(controlMs);
    const double s = median(socatMs);
    const double ct = median(controlTransferMs);
    const double st = median(socatTransferMs);
    std::printf("%.0f MB over TCP to a loopback sink, median of %d rounds:\n", mb, rounds);
    std::printf("                   start to last byte         connection to last byte\n");
    std::printf("  OrvoComm_Print  %8.1f ms %8.1f MB/s   %8.1f ms %8.1f MB/s\n", c, mb / (c / 1000.0), ct,
                mb / (ct / 1000.0));
    std::printf("  socat           %8.1f ms %8.1f MB/s   %8.1f ms %8.1f MB/s\n", s, mb / (s / 1000.0), st,
                mb / (st / 1000.0));
    std::printf("  ratio control/socat %.2f, transfer alone %.2f (goal: at most 1.20)\n", c / s, ct / st);
    return 0;
}
