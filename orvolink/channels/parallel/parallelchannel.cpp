/*
 * Turns a print order into work that writes the job to the chosen parallel port's device. The
 * device is resolved while preparing, so a failed lookup is refused before the job is taken.
 */
#include "parallelchannel.h"

#include "devicemap.h"
#include "sequentialoutput.h"

ParallelChannel::ParallelChannel(QHash<QString, QString> overrides, QObject *parent)
    : WorkerChannel(parent), m_overrides(std::move(overrides))
{
}

WorkerChannel::Work ParallelChannel::prepare(const DeliveryOrder &order)
{
    const int port = order.parallelPort;
    if (port < 1 || port > 4)
        return refuse({OrvoError::BadFileName, QStringLiteral("Bad file name or number: no parallel port is chosen")});
    const Result<DeviceMap::Device> device = DeviceMap::resolve(DeviceMap::PortKind::Parallel, port, m_overrides);
    if (!device.ok())
        return refuse(device.error());
    // Errors name the port, and the map when the map chose the device.
    return [device = device.value(), job = order.job.take()] {
        // The work uses only its own device and job, neither the channel's overrides nor the
        // order.
        bool reached = false;
        const OrvoError error = SequentialOutput::write(device.path, job, SequentialOutput::Target::Device, {}, &reached);
        return Ending{error.withContext(device.origin), {}, reached ? -1 : 0};
    };
}

#include "moc_parallelchannel.cpp"
