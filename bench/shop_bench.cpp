// A shop of virtual printers in one process: qvprinter listening on a
// thousand loopback ports at once, its resident memory once every port
// listens, then after receipts spread over the ports, one job each, sent by
// plain clients that connect, send and close, and timed to the report of
// the last.
// Goal: a thousand ports listening in one process under 100 MB.
//
//   shop_bench [ports] [receipts]      (default 1000, 1000)
#include "benchmeasure.h"
#include "benchreceipt.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr qint64 kDeadlineMs = 120000;
constexpr double kGoalMb = 100.0;
// Ranges below the kernel's automatic ports, where the clients' own ports
// never take one.
constexpr int kLowestPort = 20000;
constexpr int kHighestPort = 32767;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "shop_bench: %s\n", what);
    std::exit(1);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// qvprinter serving a range of ports, its JSON reports one a line in a file.
class Shop
{
public:
    Shop(const QString &folder, int ports) : m_reports(folder + QStringLiteral("/reports.jsonl"))
    {
        const QString messages = folder + QStringLiteral("/messages");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), folder);
        // Another program may hold a port of a range: another range then.
        // On a machine where other tests take ports all the time, a range
        // of a thousand often meets one, and a try costs a few milliseconds.
        for (int attempt = 0; attempt < 500; ++attempt) {
            m_first = quint16(QRandomGenerator::global()->bounded(kLowestPort, kHighestPort - ports + 2));
            m_process.setProcessEnvironment(env);
            m_process.setStandardOutputFile(m_reports);
            m_process.setStandardErrorFile(messages);
            QElapsedTimer clock;
            clock.start();
            m_process.start(QStringLiteral(QVPRINTER_BINARY),
                            {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1-%2").arg(m_first).arg(m_first + ports - 1),
                             QStringLiteral("--json"), QStringLiteral("--state"), folder + QStringLiteral("/shop")});
            if (!m_process.waitForStarted())
                fail("cannot start qvprinter");
            // Every port listens once it says so.
            for (;;) {
                const QByteArray said = readAll(messages);
                if (said.contains("listening on")) {
                    m_listenSeconds = double(clock.nsecsElapsed()) / 1e9;
                    return;
                }
                // Waiting on the process, not sleeping: without an event loop
                // only a wait tells QProcess that its program has ended (a
                // range with a port in use ends it at once).
                if (m_process.waitForFinished(5) || m_process.state() != QProcess::Running) {
                    if (!readAll(messages).contains("Error 10048"))
                        fail(readAll(messages).constData());
                    break;
                }
                if (clock.elapsed() > kDeadlineMs)
                    fail("qvprinter did not listen");
            }
        }
        fail("no free range of ports below 32768");
    }
    ~Shop()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }

    quint16 first() const { return m_first; }
    qint64 pid() const { return m_process.processId(); }
    double listenSeconds() const { return m_listenSeconds; }
    QByteArray reports() const { return readAll(m_reports); }
    void waitForReports(qint64 count) const
    {
        QElapsedTimer clock;
        clock.start();
        while (reports().count('\n') < count) {
            if (clock.elapsed() > kDeadlineMs)
                fail("the shop did not report every receipt");
            QThread::usleep(500);
        }
    }

private:
    QString m_reports;
    quint16 m_first = 0;
    double m_listenSeconds = 0;
    QProcess m_process;
};

void send(quint16 port, const QByteArray &bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        fail("a client cannot connect");
    qint64 sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            fail("a client cannot send");
        sent += n;
    }
    ::close(fd);
}

// Resident and peak megabytes of the shop against the goal; whether within it.
bool tellMemory(const Shop &shop)
{
    const double rss = double(BenchMeasure::statusKbOf(shop.pid(), "VmRSS")) / 1024.0;
    const double peak = double(BenchMeasure::statusKbOf(shop.pid(), "VmHWM")) / 1024.0;
    const bool within = rss > 0 && peak < kGoalMb;
    std::printf("  resident %.1f MB, peak %.1f MB (goal: under %.0f MB)%s\n", rss, peak, kGoalMb,
                within ? "" : "  MISSED");
    return within;
}

} // namespace

int main(int argc, char **argv)
{
    const int ports = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
    if (ports < 1 || ports > kHighestPort - kLowestPort || count < 0) {
        std::fprintf(stderr, "usage: shop_bench [ports] [receipts]\n");
        return 2;
    }
    QTemporaryDir folder;
    if (!folder.isValid())
        fail("no temporary folder");

    const Shop shop(folder.path(), ports);
    std::printf("%d ports listening in one qvprinter, %.3f s from its start:\n", ports, shop.listenSeconds());
    bool within = tellMemory(shop);

    std::vector<QByteArray> receipts;
    for (int i = 0; i < count; ++i)
        receipts.push_back(BenchReceipt::make(i + 1));
    const double took = BenchMeasure::seconds([&] {
        for (int i = 0; i < count; ++i)
            send(quint16(shop.first() + i % ports), receipts[size_t(i)]);
        shop.waitForReports(count);
    });
    const QByteArray reports = shop.reports();
    if (reports.count("\"ending\": \"sender-closed\"") != count)
        fail("a receipt did not end with its sender's close");
    if (count > 0) {
        std::printf("%d receipts of about %lld bytes spread over the ports, one job each: %.3f s, %.3f ms a receipt\n",
                    count, static_cast<long long>(receipts.front().size()), took, took * 1000.0 / count);
        within = tellMemory(shop) && within;
    }
    return within ? 0 : 1;
}
