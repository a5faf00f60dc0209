/*
 * Builds output channels that put each delivery's protocol and bytes into a shared record instead
 * of sending them, and a control that uses such channels with a fixed printer list.
 */
#include "fakechannels.h"

#include "printersource.h"

namespace {

class FakeChannel : public WorkerChannel
{
public:
    FakeChannel(qint32 protocol, std::shared_ptr<FakeDeliveries> record)
        : m_protocol(protocol), m_record(std::move(record))
    {
    }

protected:
    Work prepare(const DeliveryOrder &order) override
    {
        // The job is taken now and everything is captured by value, so the work needs neither the
        // order nor this channel when a worker runs it.
        return [record = m_record, protocol = m_protocol, job = order.job.take()] {
            if (!record->failWith.isError())
                record->record(protocol, job);
            return Ending{record->failWith};
        };
    }

private:
    qint32 m_protocol;
    std::shared_ptr<FakeDeliveries> m_record;
};

} // namespace

ChannelFactory fakeChannels(std::shared_ptr<FakeDeliveries> record)
{
    return [record](qint32 protocol) -> std::unique_ptr<OutputChannel> {
        return std::make_unique<FakeChannel>(protocol, record);
    };
}

std::unique_ptr<OrvoComm> controlWithFakeChannels(std::shared_ptr<FakeDeliveries> record, QStringList printers)
{
    return std::make_unique<OrvoComm>(OrvoCommServices{
        std::make_shared<FixedPrinterSource>(std::move(printers)), fakeChannels(std::move(record)), {}});
}
