// The spooler's printer list, as the panel and the command line get it.
#include "spoolerenvironment.h"

#include "orvocomm.h"
#include "printersource.h"
#include "systemprinters.h"

#include <QElapsedTimer>

namespace {

// The test's queues as the scheduler orders them (by name, without regard
// to case), not in the order they were made.
const QStringList kQueues = {QStringLiteral("alpha"), QStringLiteral("Receipt"), QStringLiteral("Rejecting"), QStringLiteral("Stopped")};
constexpr qint64 kFewSecondsMs = 10000;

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
    const struct {
        const char *name;
        QString server;
        int number;
        const char *says;
    } rows[] = {
        {"never answers", silent.socketPath(), OrvoError::DeviceTimeout, "did not answer within"},
        {"not running", silent.socketPath() + QStringLiteral(".none"), OrvoError::DeviceUnavailable, "is not running"},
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
