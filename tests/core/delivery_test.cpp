// What a channel is given: the settings of its print, taken when the
// delivery starts, and a handle to the job's bytes; and which job the
// control's own refusals and deadlines name.
#include "enumerations.h"
#include "orvocomm.h"
#include "outputchannel.h"
#include "printersource.h"
#include "testsupport.h"

#include <QTest>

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
