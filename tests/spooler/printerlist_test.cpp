// The spooler's printer list, as the panel and the command line get it.
#include "spoolerenvironment.h"

#include "orvocomm.h"
#include "printersource.h"
#include "systemprinters.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The test's queues as the scheduler orders them (by name, without regard
// to case), not in the order they were made.
const QStringList kQueues = {QStringLiteral("alpha"), QStringLiteral("Receipt"), QStringLiteral("Rejecting"), QStringLiteral("Stopped")};
constexpr qint64 kFewSecondsMs = 10000;

// A TCP port on 127.0.0.1 held for the test: listening but never accepting,
// or bound with nothing listening, so that connecting is refused.
struct LoopbackPort {
    explicit LoopbackPort(bool listening)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0
            || (listening && ::listen(fd, 16) != 0)
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~LoopbackPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
    quint16 port = 0;
};

} // namespace

TEST_F(SpoolerTest, ThePrinterListHoldsTheSchedulersQueuesInItsOrder)
{
    const Result<QStringList> names = systemPrinterSource()->printerNames();
    ASSERT_TRUE(names.ok()) << names.error().toString().toStdString();
    EXPECT_EQ(names.value(), kQueues);

    OrvoComm control(systemPrinterSource());
    control.setShowSpooler(true);
    control.ensurePrinterList();
    EXPECT_EQ(control.panel().printers, kQueues);
    EXPECT_EQ(control.panel().printerIndex, -1);
    EXPECT_FALSE(control.printerListError());
}

TEST_F(SpoolerTest, ASpoolerThatCannotListItsPrintersSaysWhyWithinSeconds)
{
    SilentScheduler silent;
    ASSERT_TRUE(silent.isListening());
    // Loopback ports where a TCP scheduler would be: one that takes
    // connections and never answers, and one where nothing listens.
    const LoopbackPort silentPort(true);
    const LoopbackPort refusingPort(false);
    ASSERT_TRUE(silentPort.port && refusingPort.port);
    const auto at = [](const LoopbackPort &p) { return QStringLiteral("127.0.0.1:%1").arg(p.port); };
    const struct {
        const char *name;
        QString server;
        int number;
        const char *says;
    } rows[] = {
        {"never answers", silent.socketPath(), OrvoError::DeviceTimeout, "did not answer within"},
        {"not running", silent.socketPath() + QStringLiteral(".none"), OrvoError::DeviceUnavailable, "is not running"},
        // Messages name the port the scheduler is sought on.
        {"never answers on a TCP port", at(silentPort), OrvoError::DeviceTimeout, "did not answer within"},
        {"not running on a TCP port", at(refusingPort), OrvoError::DeviceUnavailable, "is not running"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ScopedSpoolerServer server(row.server);
        QElapsedTimer clock;
        clock.start();
        const Result<QStringList> names = systemPrinterSource()->printerNames();
        EXPECT_LT(clock.elapsed(), kFewSecondsMs);
        ASSERT_FALSE(names.ok());
        EXPECT_EQ(names.error().number(), row.number) << names.error().toString().toStdString();
        EXPECT_TRUE(names.error().description().contains(QLatin1String(row.says)));
        EXPECT_TRUE(names.error().description().contains(row.server));

        // The panel shows an empty list and keeps the reason.
        OrvoComm control(systemPrinterSource());
        control.setShowSpooler(true);
        control.ensurePrinterList();
        EXPECT_TRUE(control.panel().printers.isEmpty());
        EXPECT_EQ(control.printerListError(), names.error());
    }
}
