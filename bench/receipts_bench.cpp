// Many small jobs in a row: a host prints receipts one job each through the
// C interface, waiting for each job's outcome, to the virtual printer over
// TCP/IP; next to the same receipts sent by a plain client that does the
// same truthful exchange in six system calls (socket, connect, send,
// shutdown of its sending side, a read that sees the printer's end, close),
// next to the limit anchor doing that exchange one receipt at a time, and
// next to a fire-and-forget client (connect, send, close) that learns
// nothing of what arrived. All are timed to the virtual printer's report of
// the last receipt.
// Goal: the host within 1.1x the plain client.
//
//   receipts_bench [receipts] [rounds]      (default 1000, 3)
//   receipts_bench --only host|plain PORT [receipts]
// The second form prints to a printer already listening on 127.0.0.1:PORT
// with one client and nothing else, for counting its system calls.
#include "benchmeasure.h"
#include "benchreceipt.h"

#include "orvolink_c.h"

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
#include <cstring>
#include <vector>

using BenchMeasure::median;

namespace {

constexpr qint64 kDeadlineMs = 120000;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "receipts_bench: %s\n", what);
    std::exit(1);
}

// A loopback port the control's 16-bit TCPPort property can hold.
quint16 freePort()
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        const quint16 port = quint16(QRandomGenerator::global()->bounded(20000, 32768));
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        if (free)
            return port;
    }
    fail("no free loopback port below 32768");
}

// The virtual printer, its JSON reports one a line in a file.
class VirtualPrinter
{
public:
    explicit VirtualPrinter(const QString &folder) : m_reports(folder + QStringLiteral("/reports.jsonl"))
    {
        m_port = freePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), folder);
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(m_reports);
        m_process.setStandardErrorFile(folder + QStringLiteral("/messages"));
        m_process.start(QStringLiteral(QVPRINTER_BINARY),
                        {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("--json"),
                         QStringLiteral("--state"), folder + QStringLiteral("/switches")});
        if (!m_process.waitForStarted())
            fail("cannot start qvprinter");
        // Listening once it says so.
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            QFile messages(folder + QStringLiteral("/messages"));
            if (messages.open(QIODevice::ReadOnly) && messages.readAll().contains("listening on"))
                break;
            if (clock.elapsed() > kDeadlineMs || m_process.state() != QProcess::Running)
                fail("qvprinter did not listen");
            QThread::msleep(10);
        }
    }
    ~VirtualPrinter()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }

    quint16 port() const { return m_port; }
    qint64 reports() const
    {
        QFile f(m_reports);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return f.readAll().count('\n');
    }
    void waitForReports(qint64 count) const
    {
        QElapsedTimer clock;
        clock.start();
        while (reports() < count) {
            if (clock.elapsed() > kDeadlineMs)
                fail("the virtual printer did not report every receipt");
            QThread::usleep(200);
        }
    }

private:
    QString m_reports;
    quint16 m_port = 0;
    QProcess m_process;
};

int32_t let(OrvoComm *c, int32_t member, OrvoValue value)
{
    return orvo_invoke(c, member, ORVO_LET, &value, 1, nullptr);
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The host: one job a receipt, each waited for; exits at the first failure.
void hostPrints(quint16 port, const std::vector<QByteArray> &receipts)
{
    OrvoComm *c = orvo_create("OrvoLink.OrvoComm");
    if (!c)
        fail("orvo_create");
    const QByteArray ip = "127.0.0.1";
    if (let(c, ORVO_MEMBER_ShowTCPIP, {ORVO_TYPE_BOOLEAN, ORVO_TRUE, nullptr, 0})
        || let(c, ORVO_MEMBER_Protocol, {ORVO_TYPE_LONG, ORVO_OC_TCPIP, nullptr, 0})
        || let(c, ORVO_MEMBER_PrinterIP, {ORVO_TYPE_TEXT, 0, ip.constData(), size_t(ip.size())})
        || let(c, ORVO_MEMBER_TCPPort, {ORVO_TYPE_INTEGER, port, nullptr, 0}))
        fail(orvo_error_description(c));
    for (const QByteArray &r : receipts) {
        const OrvoValue data{ORVO_TYPE_TEXT, 0, r.constData(), size_t(r.size())};
        orvo_invoke(c, ORVO_MEMBER_OrvoComm_InitialisePrintJob, ORVO_METHOD, nullptr, 0, nullptr);
        orvo_invoke(c, ORVO_MEMBER_OrvoComm_Output, ORVO_METHOD, &data, 1, nullptr);
        if (orvo_invoke(c, ORVO_MEMBER_OrvoComm_Print, ORVO_METHOD, nullptr, 0, nullptr) != 0 || orvo_wait(c, 10000) != 0)
            fail(orvo_error_description(c));
    }
    orvo_release(c);
}

void sendAll(int fd, const QByteArray &r)
{
    qint64 sent = 0;
    while (sent < r.size()) {
        const ssize_t n = ::send(fd, r.constData() + sent, size_t(r.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            fail("the plain client cannot send");
        sent += n;
    }
}

// The truthful plain client: connect, send, end its sending side, read to
// the printer's end, close. A printer that reads the whole receipt and
// closes in order is the only way that read sees its end.
void plainPrints(quint16 port, const std::vector<QByteArray> &receipts)
{
    const sockaddr_in address = loopback(port);
    for (const QByteArray &r : receipts) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            fail("the plain client cannot connect");
        sendAll(fd, r);
        if (::shutdown(fd, SHUT_WR) != 0)
            fail("the plain client cannot end its side");
        char answer[512];
        ssize_t n;
        while ((n = ::read(fd, answer, sizeof answer)) > 0) {
        }
        if (n != 0)
            fail("the printer did not end the connection in order");
        ::close(fd);
    }
}

// Connect, send, close: it learns nothing of what arrived, and a printer
// whose listen queue it outruns makes it wait out the system's SYN retries.
void forgetfulPrints(quint16 port, const std::vector<QByteArray> &receipts)
{
    const sockaddr_in address = loopback(port);
    for (const QByteArray &r : receipts) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            fail("the fire-and-forget client cannot connect");
        sendAll(fd, r);
        ::close(fd);
    }
}

// The limit anchor run as its own program, one receipt-sized exchange at a
// time to the same printer.
void anchorPrints(quint16 port, const std::vector<QByteArray> &receipts, const QString &targetsFile)
{
    QFile targets(targetsFile);
    if (!targets.open(QIODevice::WriteOnly))
        fail("cannot write the anchor's targets");
    const QByteArray line = "tcp://127.0.0.1:" + QByteArray::number(port) + '\n';
    for (size_t i = 0; i < receipts.size(); ++i)
        targets.write(line);
    targets.close();
    QProcess anchor;
    anchor.start(QStringLiteral(LIMIT_ANCHOR_BINARY),
                 {QString::number(receipts.front().size()), targetsFile, QStringLiteral("1")});
    if (!anchor.waitForFinished(int(kDeadlineMs)) || anchor.exitStatus() != QProcess::NormalExit
        || anchor.exitCode() != 0)
        fail("the limit anchor failed");
}

double timed(const VirtualPrinter &printer, const std::vector<QByteArray> &receipts,
             const std::function<void()> &work)
{
    const qint64 before = printer.reports();
    return BenchMeasure::seconds([&] {
        work();
        printer.waitForReports(before + qint64(receipts.size()));
    });
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--only") == 0) {
        const bool host = std::strcmp(argv[2], "host") == 0;
        const int port = argc > 3 ? std::atoi(argv[3]) : 0;
        const int count = argc > 4 ? std::atoi(argv[4]) : 1000;
        if ((!host && std::strcmp(argv[2], "plain") != 0) || port < 1 || port > 65535 || count < 1) {
            std::fprintf(stderr, "usage: receipts_bench --only host|plain PORT [receipts]\n");
            return 2;
        }
        std::vector<QByteArray> receipts;
        for (int i = 0; i < count; ++i)
            receipts.push_back(BenchReceipt::make(i + 1));
        if (host)
            hostPrints(quint16(port), receipts);
        else
            plainPrints(quint16(port), receipts);
        return 0;
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (count < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: receipts_bench [receipts] [rounds]\n");
        return 2;
    }
    QTemporaryDir folder;
    if (!folder.isValid())
        fail("no temporary folder");
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", folder.filePath(QStringLiteral("state")).toLocal8Bit());
    std::vector<QByteArray> receipts;
    for (int i = 0; i < count; ++i)
        receipts.push_back(BenchReceipt::make(i + 1));

    const VirtualPrinter printer(folder.path());
    const quint16 port = printer.port();
    const QString targetsFile = folder.filePath(QStringLiteral("anchor.targets"));
    std::vector<double> host, plain, anchor, forgetful;
    // Interleaved rounds, so that a change in the machine's load falls on all.
    for (int round = 0; round < rounds; ++round) {
        plain.push_back(timed(printer, receipts, [&] { plainPrints(port, receipts); }));
        host.push_back(timed(printer, receipts, [&] { hostPrints(port, receipts); }));
        anchor.push_back(timed(printer, receipts, [&] { anchorPrints(port, receipts, targetsFile); }));
        forgetful.push_back(timed(printer, receipts, [&] { forgetfulPrints(port, receipts); }));
    }
    const double h = median(host), p = median(plain), a = median(anchor), f = median(forgetful);
    std::printf("%d receipts of about %lld bytes, one job each, to qvprinter over TCP/IP (median of %d):\n", count,
                static_cast<long long>(receipts.front().size()), rounds);
    const auto row = [count](const char *what, double s) {
        std::printf("  %-50s %8.3f s  %7.3f ms a receipt\n", what, s, s * 1000.0 / count);
    };
    row("host through orvo_invoke, each job waited for", h);
    row("plain client: connect, send, shutdown, end, close", p);
    row("limit anchor, one exchange at a time", a);
    row("fire-and-forget: connect, send, close", f);
    std::printf("  host %.2fx the plain client (goal: at most 1.1x), %.2fx the limit anchor\n", h / p, h / a);
    std::printf("  the fire-and-forget client learns nothing of what arrived: its figure is no goal\n");
    return 0;
}
