// Store Settings to many network printers in one run: the wall time and
// peak memory of `qvswitch store --targets` to N loopback printers with
// --jobs 8 and with --jobs 64, next to the same to one printer and next to
// the limit anchor doing the truthful exchange with the same N printers at
// once, in interleaved rounds. Every delivery ends with the printer's end
// after its last byte, so the deliveries overlap as far as --jobs lets them.
// Goals at 1,000 printers: within 2x one printer and within 1.5x the limit
// anchor, --jobs 64 no slower than --jobs 8, qvswitch's peak under 64 MB.
//
//   fleet_bench [printers] [rounds]      (default 1000, 3)
#include "benchmeasure.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

using BenchMeasure::median;

namespace {

// The Store Settings job for "Paper Width=58mm": its set command and the write command.
constexpr qint64 kJobBytes = 22;

// Printers on loopback ports, served by one thread with epoll: every
// connection is read to its end; each printer counts the bytes of its jobs.
// Their listen queues take what the system allows, so no connection waits
// on a SYN retry.
class LoopbackPrinters
{
public:
    explicit LoopbackPrinters(int count) : m_received(size_t(count))
    {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0
                || ::listen(fd, SOMAXCONN) != 0
                || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
                std::perror("fleet_bench: listen");
                std::exit(1);
            }
            watch(fd, kListener | quint64(i));
            m_listeners.push_back(fd);
            m_ports.push_back(ntohs(address.sin_port));
        }
        if (::pipe2(m_stop, O_CLOEXEC) != 0) {
            std::perror("fleet_bench: pipe");
            std::exit(1);
        }
        watch(m_stop[0], kStop);
        m_thread = std::thread([this] { serve(); });
    }

    ~LoopbackPrinters()
    {
        const char byte = 0;
        if (::write(m_stop[1], &byte, 1) != 1)
            std::perror("fleet_bench: stop");
        m_thread.join();
        for (const int fd : m_listeners)
            ::close(fd);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
        ::close(m_epoll);
    }

    quint16 port(int i) const { return m_ports[size_t(i)]; }
    qint64 received(int i) const { return m_received[size_t(i)].load(); }

private:
    static constexpr quint64 kListener = quint64(1) << 62;
    static constexpr quint64 kStop = quint64(1) << 63;

    void watch(int fd, quint64 tag)
    {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = tag;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
            std::perror("fleet_bench: epoll_ctl");
            std::exit(1);
        }
    }

    void serve()
    {
        std::map<int, int> peers; // connection -> printer
        epoll_event events[256];
        for (;;) {
            const int ready = ::epoll_wait(m_epoll, events, 256, -1);
            if (ready < 0)
                continue;
            for (int e = 0; e < ready; ++e) {
                const quint64 tag = events[e].data.u64;
                if (tag == kStop) {
                    for (const auto &[fd, printer] : peers)
                        ::close(fd);
                    return;
                }
                if (tag & kListener) {
                    const int printer = int(tag & ~kListener);
                    for (;;) {
                        const int peer = ::accept4(m_listeners[size_t(printer)], nullptr, nullptr,
                                                   SOCK_CLOEXEC | SOCK_NONBLOCK);
                        if (peer < 0)
                            break;
                        peers[peer] = printer;
                        watch(peer, quint64(peer));
                    }
                    continue;
                }
                const int fd = int(tag);
                char buffer[4096];
                for (;;) {
                    const ssize_t n = ::read(fd, buffer, sizeof buffer);
                    if (n > 0) {
                        m_received[size_t(peers[fd])] += n;
                        continue;
                    }
                    if (n < 0 && errno == EAGAIN)
                        break;
                    ::close(fd);
                    peers.erase(fd);
                    break;
                }
            }
        }
    }

    int m_epoll = -1;
    std::vector<int> m_listeners;
    std::vector<quint16> m_ports;
    std::vector<std::atomic<qint64>> m_received;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

// One measured run of a program; exits when it failed.
BenchMeasure::ChildRun mustRun(const QList<QByteArray> &arguments)
{
    const BenchMeasure::ChildRun run = BenchMeasure::measuredRun(arguments);
    if (!run.ok()) {
        std::fprintf(stderr, "fleet_bench: %s did not run to its end with status 0\n", arguments.front().constData());
        std::exit(1);
    }
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    const int printerCount = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    // Two descriptors a printer (its listener, a connection) and some to spare.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < rlim_t(printerCount) * 2 + 64) {
        files.rlim_cur = std::min(files.rlim_max, rlim_t(printerCount) * 2 + 64);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    // The children's own settings folders: nothing of the user's is read.
    QTemporaryDir home;
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home.path().toLocal8Bit());

    LoopbackPrinters one(1);
    LoopbackPrinters many(printerCount);
    QByteArray targets;
    for (int i = 0; i < printerCount; ++i)
        targets += "tcp://127.0.0.1:" + QByteArray::number(many.port(i)) + '\n';
    const QByteArray targetsFile = QFile::encodeName(home.filePath(QStringLiteral("shop.targets")));
    QFile file(QFile::decodeName(targetsFile));
    if (!file.open(QIODevice::WriteOnly) || file.write(targets) != targets.size() || !file.flush()) {
        std::fprintf(stderr, "fleet_bench: cannot write %s\n", targetsFile.constData());
        return 1;
    }
    file.close();

    const QList<QByteArray> store = {QVSWITCH_BINARY, "store", "--set", "Paper Width=58mm"};
    const QByteArray onePrinter = "tcp://127.0.0.1:" + QByteArray::number(one.port(0));
    std::vector<double> single, jobs8, jobs64, anchor, startUp;
    // Processor time, in the program's code and in the system's: where the
    // time of a run goes.
    std::vector<double> user8, system8, user64, system64, anchorUser, anchorSystem, startUpUser, startUpSystem;
    long peak8 = 0, peak64 = 0;
    // Interleaved rounds, so that a change in the machine's load falls on all.
    for (int round = 0; round < rounds; ++round) {
        single.push_back(mustRun(store + QList<QByteArray>{"--to", onePrinter}).seconds);
        const BenchMeasure::ChildRun version = mustRun({QVSWITCH_BINARY, "--version"});
        startUp.push_back(version.seconds);
        startUpUser.push_back(version.userSeconds);
        startUpSystem.push_back(version.systemSeconds);
        const BenchMeasure::ChildRun by8 = mustRun(store + QList<QByteArray>{"--targets", targetsFile, "--jobs", "8"});
        const BenchMeasure::ChildRun by64 =
            mustRun(store + QList<QByteArray>{"--targets", targetsFile, "--jobs", "64"});
        const BenchMeasure::ChildRun anchorRun = mustRun({LIMIT_ANCHOR_BINARY, QByteArray::number(kJobBytes), targetsFile});
        anchor.push_back(anchorRun.seconds);
        anchorUser.push_back(anchorRun.userSeconds);
        anchorSystem.push_back(anchorRun.systemSeconds);
        user8.push_back(by8.userSeconds);
        system8.push_back(by8.systemSeconds);
        user64.push_back(by64.userSeconds);
        system64.push_back(by64.systemSeconds);
        jobs8.push_back(by8.seconds);
        jobs64.push_back(by64.seconds);
        peak8 = std::max(peak8, by8.peakKb);
        peak64 = std::max(peak64, by64.peakKb);
    }

    // Each of the many printers had two qvswitch jobs and the anchor's
    // exchange of the same size every round.
    bool exact = one.received(0) == kJobBytes * rounds;
    for (int i = 0; i < printerCount; ++i)
        exact = exact && many.received(i) == kJobBytes * 3 * rounds;

    const double oneS = median(single), s8 = median(jobs8), s64 = median(jobs64), anchorS = median(anchor);
    const double best = std::min(s8, s64);
    const double startUpS = median(startUp);
    std::printf("qvswitch store, Paper Width=58mm, to %d loopback printers, median of %d rounds:\n", printerCount,
                rounds);
    std::printf("  1 printer (--to)                     %8.3f s\n", oneS);
    std::printf("  %5d printers, --jobs 8             %8.3f s  %5.2fx one  %5.2fx anchor  peak %6ld KB\n",
                printerCount, s8, s8 / oneS, s8 / anchorS, peak8);
    std::printf("  %5d printers, --jobs 64            %8.3f s  %5.2fx one  %5.2fx anchor  peak %6ld KB\n",
                printerCount, s64, s64 / oneS, s64 / anchorS, peak64);
    std::printf("  limit anchor, %5d at once           %8.3f s   %5.2fx one\n", printerCount, anchorS, anchorS / oneS);
    // What the deliveries cost, without the program's start-up, which the
    // anchor (a small C program) hardly has.
    std::printf("  qvswitch --version (start-up alone)  %8.3f s\n", startUpS);
    std::printf("  beyond start-up: --jobs 8 %.3f s, %.2fx the anchor; --jobs 64 %.3f s, %.2fx the anchor\n",
                s8 - startUpS, (s8 - startUpS) / anchorS, s64 - startUpS, (s64 - startUpS) / anchorS);
    std::printf("  processor time (median), in its own code + in the system's:\n");
    std::printf("    --jobs 8    %.3f + %.3f s    --jobs 64  %.3f + %.3f s\n", median(user8), median(system8),
                median(user64), median(system64));
    std::printf("    anchor      %.3f + %.3f s    --version  %.3f + %.3f s\n", median(anchorUser),
                median(anchorSystem), median(startUpUser), median(startUpSystem));
    // Why a goal is out of reach here, from the figures above.
    if (anchorS > 2 * oneS) {
        std::printf("  2x one printer is out of reach of any program here: the anchor alone takes %.2fx one "
                    "printer, whose run is about qvswitch's start-up (--version alone %.3f s, one printer %.3f s)\n",
                    anchorS / oneS, startUpS, oneS);
    }
    if (best > 1.5 * anchorS) {
        const bool by8 = s8 <= s64;
        std::printf("  of the best run (--jobs %d): start-up %.3f s (%.2fx the anchor); processor time in its "
                    "own code %.3f s against the anchor's %.3f s, in the system's %.3f s against %.3f s\n",
                    by8 ? 8 : 64, startUpS, startUpS / anchorS, median(by8 ? user8 : user64), median(anchorUser),
                    median(by8 ? system8 : system64), median(anchorSystem));
    }
    std::printf("  goals: within 2x one printer (%s), within 1.5x the anchor (%s), --jobs 64 no slower than "
                "--jobs 8 (%s), peak under 64 MB (%s)%s\n",
                best <= 2 * oneS ? "met" : "MISSED", best <= 1.5 * anchorS ? "met" : "MISSED",
                s64 <= s8 * 1.02 ? "met" : "MISSED", std::max(peak8, peak64) < 64 * 1024 ? "met" : "MISSED",
                exact ? "" : "\n  [some printer did not get every job exactly: RESULT INVALID]");
    return exact ? 0 : 1;
}
