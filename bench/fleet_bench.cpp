// Store Settings to many network printers in one run: the wall time of
// `qvswitch store` to 50 loopback printers with --jobs 8, next to the same
// to one printer, in one run. Each TCP/IP delivery waits a second after its
// last byte before it closes; that wait costs nothing and does not count
// against --jobs, so all of them overlap.
// Goal: 50 printers within 1.5x the time of one (one after the other it
// would be about 50x).
//
//   fleet_bench [printers] [jobs] [rounds]      (default 50, 8, 3)
#include "benchmeasure.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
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

// Printers on loopback ports, served by one thread with poll(): every
// connection is read to its end; each printer counts the bytes of its jobs.
class LoopbackPrinters
{
public:
    explicit LoopbackPrinters(int count) : m_received(size_t(count))
    {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 16) != 0
                || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
                std::perror("fleet_bench: listen");
                std::exit(1);
            }
            m_listeners.push_back(fd);
            m_ports.push_back(ntohs(address.sin_port));
        }
        if (::pipe(m_stop) != 0) {
            std::perror("fleet_bench: pipe");
            std::exit(1);
        }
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
    }

    quint16 port(int i) const { return m_ports[size_t(i)]; }
    qint64 received(int i) const { return m_received[size_t(i)].load(); }

private:
    void serve()
    {
        std::map<int, int> peers; // connection -> printer
        for (;;) {
            std::vector<pollfd> fds;
            fds.push_back({m_stop[0], POLLIN, 0});
            for (const int fd : m_listeners)
                fds.push_back({fd, POLLIN, 0});
            for (const auto &[fd, printer] : peers)
                fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                break;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                const int fd = fds[i].fd;
                if (i <= m_listeners.size()) {
                    const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                    if (peer >= 0)
                        peers[peer] = int(i - 1);
                    continue;
                }
                char buffer[4096];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    m_received[size_t(peers[fd])] += n;
                } else if (n == 0 || errno != EAGAIN) {
                    ::close(fd);
                    peers.erase(fd);
                }
            }
        }
        for (const auto &[fd, printer] : peers)
            ::close(fd);
    }

    std::vector<int> m_listeners;
    std::vector<quint16> m_ports;
    std::vector<std::atomic<qint64>> m_received;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

// The wall time of one qvswitch run, in seconds; negative when it failed.
double timedRun(const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(QVSWITCH_BINARY), arguments);
    if (!process.waitForStarted() || !process.waitForFinished(300000)) {
        std::fprintf(stderr, "fleet_bench: qvswitch did not run to its end\n");
        return -1;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "fleet_bench: qvswitch exited %d:\n%s%s", process.exitCode(),
                     process.readAllStandardOutput().constData(), process.readAllStandardError().constData());
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    const int printerCount = argc > 1 ? std::max(2, std::atoi(argv[1])) : 50;
    const int jobs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    // The child's own settings folders: nothing of the user's is read.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(variable), home.path());

    LoopbackPrinters one(1);
    LoopbackPrinters many(printerCount);
    QByteArray targets;
    for (int i = 0; i < printerCount; ++i)
        targets += "tcp://127.0.0.1:" + QByteArray::number(many.port(i)) + '\n';
    const QString targetsFile = home.filePath(QStringLiteral("shop.targets"));
    QFile file(targetsFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(targets) != targets.size() || !file.flush()) {
        std::fprintf(stderr, "fleet_bench: cannot write %s\n", qPrintable(targetsFile));
        return 1;
    }
    file.close();

    const QStringList store = {QStringLiteral("store"), QStringLiteral("--set"), QStringLiteral("Paper Width=58mm")};
    std::vector<double> single;
    std::vector<double> fleet;
    for (int round = 0; round < rounds; ++round) {
        single.push_back(timedRun(store + QStringList{QStringLiteral("--to"), QStringLiteral("tcp://127.0.0.1:%1").arg(one.port(0))}, env));
        fleet.push_back(timedRun(store + QStringList{QStringLiteral("--targets"), targetsFile, QStringLiteral("--jobs"), QString::number(jobs)}, env));
        if (single.back() < 0 || fleet.back() < 0)
            return 1;
    }

    bool exact = one.received(0) == kJobBytes * rounds;
    for (int i = 0; i < printerCount; ++i)
        exact = exact && many.received(i) == kJobBytes * rounds;

    const double oneS = median(single);
    const double manyS = median(fleet);
    const double ratio = manyS / oneS;
    std::printf("qvswitch store, Paper Width=58mm, median of %d rounds:\n"
                "  1 loopback printer:              %6.2f s\n"
                "  %d loopback printers, --jobs %d: %6.2f s  (one after the other: about %.0f s)\n"
                "  ratio %.2fx one printer (goal at most 1.5x): %s%s\n",
                rounds, oneS, printerCount, jobs, manyS, oneS * printerCount, ratio, ratio <= 1.5 ? "met" : "MISSED",
                exact ? "" : "  [some printer did not get every job exactly: RESULT INVALID]");
    return 0;
}
