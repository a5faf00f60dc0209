#pragma once

#include "orvocomm.h"
#include "outputchannel.h"
#include "printersource.h"

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <memory>

// Channels that deliver into memory, for tests of the control itself: each
// delivery records the protocol and the job's bytes, and ends with `failWith`.
// Counts how often the spooler is asked for its printers.
class CountingPrinterSource : public FixedPrinterSource
{
public:
    using FixedPrinterSource::FixedPrinterSource;
    Result<QStringList> printerNames() const override
    {
        ++asked;
        return FixedPrinterSource::printerNames();
    }
    mutable int asked = 0;
};

// The channels' work runs on worker threads, and a many-printer run has
// several deliveries under way at once: each delivery is recorded under the
// lock. Read `deliveries` once the deliveries have ended, or take them with
// recorded() and clear() while a worker may still run.
struct FakeDeliveries {
    struct Delivery {
        qint32 protocol;
        QByteArray bytes;
    };
    QList<Delivery> deliveries;
    OrvoError failWith;

    void record(qint32 protocol, const QByteArray &bytes)
    {
        const QMutexLocker locked(&lock);
        deliveries.append({protocol, bytes});
    }
    QList<Delivery> recorded() const
    {
        const QMutexLocker locked(&lock);
        return deliveries;
    }
    void clear()
    {
        const QMutexLocker locked(&lock);
        deliveries.clear();
    }

private:
    mutable QMutex lock;
};

ChannelFactory fakeChannels(std::shared_ptr<FakeDeliveries> record);

// A control with fixed printers and fake channels.
std::unique_ptr<OrvoComm> controlWithFakeChannels(std::shared_ptr<FakeDeliveries> record,
                                                  QStringList printers = {});
