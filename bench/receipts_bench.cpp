// Many small jobs in a row: a host prints receipts one job each through the
// C interface, waiting for each job's outcome, to the virtual printer over
// TCP/IP; next to the same receipts sent by a plain socket client that
// connects, sends and closes, and learns nothing of what arrived. Both are
// timed to the virtual printer's report of the last receipt.
// Goal: the host within 3x the plain client, with each job's truth.
//
//   receipts_bench [receipts] [rounds]      (default 1000, 3)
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
#include <vector>

using BenchMeasure::median;

namespace {

// Each wait that uses this limit starts its own clock, so starting the printer and waiting for a
// run's reports may each take up to 120 seconds.
constexpr qint64 kDeadlineMs = 120000;

// Being noreturn lets freePort() end on a call to it without a return value, and lets callers go
// on as if the checked condition held.
[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "receipts_bench: %s\n", what);
    std::exit(1);
}

// A loopback port the control's 16-bit TCPPort property can hold.
quint16 freePort()
{
    // bounded() leaves out its upper end, so the ports tried are 20000 to 32767, the largest value
    // a signed 16-bit integer holds.
    for (int attempt = 0; attempt < 500; ++attempt) {
        const quint16 port = quint16(QRandomGenerator::global()->bounded(20000, 32768));
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A successful bind shows that the port is unused. The socket never listens and is closed
        // at once, which leaves the port for the printer to bind. If socket() fails, bind() on -1
        // fails too and the attempt counts as a port in use.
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
    // Returns only once the printer has said it is listening, so a run can connect as soon as the
    // object exists.
    explicit VirtualPrinter(const QString &folder) : m_reports(folder + QStringLiteral("/reports.jsonl"))
    {
        m_port = freePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Replaces, for the child only, the XDG_STATE_HOME that main() has put into this process's
        // environment.
        env.insert(QStringLiteral("XDG_STATE_HOME"), folder);
        m_process.setProcessEnvironment(env);
        // Output goes to files rather than pipes, so reports() can count again from the start at
        // any time and nothing here has to drain the child.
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
            // Checking the process state ends the wait as soon as the printer exits, for example
            // on a port it cannot bind, instead of after the full deadline.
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
    sockaddr_in addressOf() const
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    qint64 reports() const
    {
        QFile f(m_reports);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        // Counting line ends rather than lines leaves out a report that is still being written. A
        // file that cannot be opened counts as no reports.
        return f.readAll().count('\n');
    }
    // The count is a total since the printer started, not a number of new reports. With 1000
    // receipts, the second run finds 1000 reports already there and has to wait for 2000.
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

// Sets one property and passes on orvo_invoke's result, which hostRun() takes as failure when it
// is not zero.
int32_t let(OrvoComm *c, int32_t member, OrvoValue value)
{
    return orvo_invoke(c, member, ORVO_LET, &value, 1, nullptr);
}

// The host: one job a receipt, each waited for; false at the first failure.
double hostRun(const VirtualPrinter &printer, const std::vector<QByteArray> &receipts)
{
    OrvoComm *c = orvo_create("OrvoLink.OrvoComm");
    if (!c)
        fail("orvo_create");
    const QByteArray ip = "127.0.0.1";
    // The chain stops at the first property that fails, so the description passed to fail() is
    // read right after that call.
    if (let(c, ORVO_MEMBER_ShowTCPIP, {ORVO_TYPE_BOOLEAN, ORVO_TRUE, nullptr, 0})
        || let(c, ORVO_MEMBER_Protocol, {ORVO_TYPE_LONG, ORVO_OC_TCPIP, nullptr, 0})
        || let(c, ORVO_MEMBER_PrinterIP, {ORVO_TYPE_TEXT, 0, ip.constData(), size_t(ip.size())})
        || let(c, ORVO_MEMBER_TCPPort, {ORVO_TYPE_INTEGER, printer.port(), nullptr, 0}))
        fail(orvo_error_description(c));
    // Taken before the clock starts; the previous run has already waited for all its reports, so
    // none of them can arrive late and be counted here.
    const qint64 before = printer.reports();
    const double took = BenchMeasure::seconds([&] {
        for (const QByteArray &r : receipts) {
            // Points into the receipt's own bytes without copying them; the vector outlives the
            // calls that use it.
            const OrvoValue data{ORVO_TYPE_TEXT, 0, r.constData(), size_t(r.size())};
            orvo_invoke(c, ORVO_MEMBER_OrvoComm_InitialisePrintJob, ORVO_METHOD, nullptr, 0, nullptr);
            orvo_invoke(c, ORVO_MEMBER_OrvoComm_Output, ORVO_METHOD, &data, 1, nullptr);
            // A print that fails at once skips the wait. Otherwise the next receipt starts only
            // after orvo_wait returns zero for this one.
            if (orvo_invoke(c, ORVO_MEMBER_OrvoComm_Print, ORVO_METHOD, nullptr, 0, nullptr) != 0 || orvo_wait(c, 10000) != 0)
                fail(orvo_error_description(c));
        }
        printer.waitForReports(before + qint64(receipts.size()));
    });
    orvo_release(c);
    return took;
}

// A plain client: connect, send, close; it learns nothing of what arrived.
double plainRun(const VirtualPrinter &printer, const std::vector<QByteArray> &receipts)
{
    const qint64 before = printer.reports();
    return BenchMeasure::seconds([&] {
        for (const QByteArray &r : receipts) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = printer.addressOf();
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                fail("the plain client cannot connect");
            qint64 sent = 0;
            while (sent < r.size()) {
                // send() may take only part of the data, so the loop goes on from what was
                // accepted. MSG_NOSIGNAL makes a connection closed by the other end return an
                // error that reaches fail(), where SIGPIPE would end the program without a
                // message.
                const ssize_t n = ::send(fd, r.constData() + sent, size_t(r.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    fail("the plain client cannot send");
                sent += n;
            }
            ::close(fd);
        }
        // send() and close() can return while data is still on its way, so without this wait the
        // time would cover only handing the bytes to the kernel.
        printer.waitForReports(before + qint64(receipts.size()));
    });
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    // atoi gives 0 for text that is not a number, so that lands here too. Past this check there is
    // at least one receipt and one round, which front() and the medians rely on.
    if (count < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: receipts_bench [receipts] [rounds]\n");
        return 2;
    }
    QTemporaryDir folder;
    if (!folder.isValid())
        fail("no temporary folder");
    // Set before the printer is constructed, because it copies this process's environment for its
    // child.
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", folder.filePath(QStringLiteral("state")).toLocal8Bit());
    std::vector<QByteArray> receipts;
    for (int i = 0; i < count; ++i)
        receipts.push_back(BenchReceipt::make(i + 1));

    // Declared after the temporary folder and so destroyed before it: the printer is stopped
    // before the folder holding its files is removed.
    const VirtualPrinter printer(folder.path());
    std::vector<double> host, plain;
    // Both kinds of run alternate against one printer process, so a slow spell of the machine or a
    // growing report file affects both about equally.
    for (int round = 0; round < rounds; ++round) {
        plain.push_back(plainRun(printer, receipts));
        host.push_back(hostRun(printer, receipts));
    }
    const double h = median(host), p = median(plain);
    std::printf("%d receipts of about %lld bytes, one job each, to qvprinter over TCP/IP (median of %d):\n", count,
                static_cast<long long>(receipts.front().size()), rounds);
    // The medians are seconds for a whole run: 2 s for 1000 receipts prints as 2.000 ms a receipt.
    std::printf("  host through orvo_invoke, each job waited for   %8.3f s  %7.3f ms a receipt\n", h,
                h * 1000.0 / count);
    std::printf("  plain client: connect, send, close              %8.3f s  %7.3f ms a receipt\n", p,
                p * 1000.0 / count);
    std::printf("  ratio %.2fx (goal: at most 3x)\n", h / p);
    return 0;
}
