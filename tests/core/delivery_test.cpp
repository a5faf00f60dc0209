// What a channel is given: the settings of its print, taken when the
// delivery starts, and a handle to the job's bytes; and which job the
// control's own refusals and deadlines name.
#include "enumerations.h"
#include "orvocomm.h"
#include "outputchannel.h"
#include "printersource.h"
#include "testsupport.h"

#include <QTest>
#include <QTimer>

#include <algorithm>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kDeadlineMs = 10000;

// A channel that keeps its order and ends only when told to, or when the
// control cancels it.
class HeldChannel : public OutputChannel
{
public:
    void start(const DeliveryOrder &given) override
    {
        order = given;
        m_delivering = true;
    }
    void cancel() override { end(OrvoError::cancelled()); }
    bool isDelivering() const override { return m_delivering; }
    void end(const OrvoError &error)
    {
        if (!m_delivering)
            return;
        m_delivering = false;
        emit ended(error, {});
    }

    std::optional<DeliveryOrder> order;

private:
    bool m_delivering = false;
};

struct HeldControl {
    HeldChannel *channel = nullptr;
    std::unique_ptr<OrvoComm> control;

    HeldControl()
    {
        auto channels = [this](qint32) -> std::unique_ptr<OutputChannel> {
            auto made = std::make_unique<HeldChannel>();
            channel = made.get();
            return made;
        };
        control = std::make_unique<OrvoComm>(
            OrvoCommServices{std::make_shared<FixedPrinterSource>(QStringList{u"Receipts"_s}), channels, {}});
    }
};

} // namespace

TEST(DeliveryOrder, HoldsTheSettingsOfItsStartAndTheJobUntilItIsTaken)
{
    HeldControl held;
    OrvoComm &c = *held.control;
    c.setProtocol(OC_TCPIP);
    c.setPrinterIP(u"127.0.0.9"_s);
    c.setTCPPort(9101);
    c.OrvoComm_InitialisePrintJob();
    c.OrvoComm_Output("AB");
    ASSERT_FALSE(c.startDelivery().isError());
    ASSERT_TRUE(held.channel && held.channel->order);
    const DeliveryOrder &order = *held.channel->order;

    c.setPrinterIP(u"127.0.0.10"_s);
    c.setTCPPort(9102);
    EXPECT_EQ(order.protocol, OC_TCPIP);
    EXPECT_EQ(order.printerIp, u"127.0.0.9"_s);
    EXPECT_EQ(order.tcpPortText, u"9101"_s);

    // Until the channel takes them, bytes appended still join the job; once
    // the next job has begun, the delivery keeps the bytes it had.
    c.OrvoComm_Output("CD");
    EXPECT_TRUE(sameBytes("ABCD", order.job.take()));
    c.OrvoComm_InitialisePrintJob();
    c.OrvoComm_Output("next");
    EXPECT_TRUE(sameBytes("ABCD", order.job.take()));

    held.channel->end({});
    EXPECT_FALSE(c.isDelivering());
    EXPECT_FALSE(c.deliveryResult().error.isError());
}

TEST(DeliveryOrder, RefusalsAndDeadlinesNameTheJobUnderWayNotTheProtocolChosenSince)
{
    HeldControl held;
    OrvoComm &c = *held.control;
    c.setProtocol(OC_TCPIP);
    c.OrvoComm_Output("job");
    ASSERT_FALSE(c.startDelivery().isError());
    c.setProtocol(OC_File);

    const OrvoError refused = c.startDelivery();
    EXPECT_EQ(refused.number(), OrvoError::DeviceUnavailable);
    EXPECT_TRUE(refused.description().contains(u"a TCP/IP job of this control is still being sent"_s))
        << refused.toString().toStdString();

    std::optional<OrvoError> ended;
    QObject::connect(&c, &OrvoComm::deliveryEnded, [&](const OrvoError &error) { ended = error; });
    c.watchDelivery(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, kDeadlineMs));
    EXPECT_EQ(ended->number(), OrvoError::DeviceTimeout);
    EXPECT_TRUE(ended->description().contains(u"the TCP/IP job made no progress for 1 ms"_s))
        << ended->toString().toStdString();
}

namespace {

// A channel that hands its whole job over at once and then has it
// acknowledged on a schedule: `acknowledgedSteps` bytes every `stepMs`, up
// to `acknowledgedUpTo`; once all are acknowledged it ends `holdMs` later,
// as a printer that says nothing more until it has printed.
class AcknowledgingChannel : public OutputChannel
{
public:
    qint64 acknowledgedUpTo = 0;
    qint64 step = 100;
    int stepMs = 50;
    int holdMs = 0;

    AcknowledgingChannel()
    {
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 next = std::min(figures().acknowledged + step, acknowledgedUpTo);
            noteAcknowledged(next);
            if (next == figures().total) {
                m_timer.stop();
                QTimer::singleShot(holdMs, this, [this] { finish({}); });
            }
        });
    }

    void start(const DeliveryOrder &given) override
    {
        const qint64 total = given.job.take().size();
        beginFigures(total);
        noteSent(total);
        noteAcknowledged(0, true);
        m_delivering = true;
        m_timer.start(stepMs);
    }
    void cancel() override { finish(OrvoError::cancelled()); }
    bool isDelivering() const override { return m_delivering; }

private:
    void finish(const OrvoError &error)
    {
        if (!m_delivering)
            return;
        m_delivering = false;
        m_timer.stop();
        emit ended(error, {});
    }

    QTimer m_timer;
    bool m_delivering = false;
};

} // namespace

TEST(DeliveryDeadline, CountsOnlyAcknowledgedBytesAndRunsNoMoreOnceAllAre)
{
    constexpr int kStallMs = 1000;
    const struct {
        const char *what;
        qint64 acknowledgedUpTo;
        int holdMs;
        int number;
    } rows[] = {
        // Acknowledged slowly over about twice the deadline, then silent for
        // longer than the deadline before its end: nothing was left to stall.
        {"acknowledged slowly, then a long wait for the end", 2000, 1500, OrvoError::None},
        // Everything handed over, half of it acknowledged: a stall.
        {"half acknowledged", 1000, 0, OrvoError::DeviceTimeout},
        {"handed over, none acknowledged", 0, 0, OrvoError::DeviceTimeout},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        AcknowledgingChannel *channel = nullptr;
        OrvoComm c(OrvoCommServices{std::make_shared<FixedPrinterSource>(QStringList{u"Receipts"_s}),
                                    [&](qint32) -> std::unique_ptr<OutputChannel> {
                                        auto made = std::make_unique<AcknowledgingChannel>();
                                        made->acknowledgedUpTo = row.acknowledgedUpTo;
                                        made->holdMs = row.holdMs;
                                        channel = made.get();
                                        return made;
                                    },
                                    {}});
        c.setProtocol(OC_TCPIP);
        c.OrvoComm_Output(QByteArray(2000, 'x'));
        ASSERT_FALSE(c.startDelivery().isError());
        const OrvoError error = c.waitForDeliveryEnd(kStallMs);
        EXPECT_EQ(error.number(), row.number) << error.toString().toStdString();
        if (error.isError()) {
            ASSERT_TRUE(error.figures().has_value());
            EXPECT_EQ(error.figures()->total, 2000);
            EXPECT_EQ(error.figures()->sent, 2000);
            EXPECT_EQ(error.figures()->acknowledged, row.acknowledgedUpTo);
            EXPECT_EQ(error.figures()->mayHavePrinted(), row.acknowledgedUpTo > 0);
            EXPECT_TRUE(error.description().contains(row.acknowledgedUpTo > 0 ? u"the printer may have printed"_s
                                                                              : u"the printer took none of the job"_s))
                << error.toString().toStdString();
        }
    }
}
