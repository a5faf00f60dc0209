#include "parallelchannel.h"

#include "devicemap.h"
#include "orvocomm.h"
#include "sequentialoutput.h"

ParallelChannel::ParallelChannel(QHash<QString, QString> overrides, QObject *parent)
    : ImmediateChannel(parent), m_overrides(std::move(overrides))
{
}

ImmediateChannel::Ending ParallelChannel::deliver(const OrvoComm &control)
{
    const int port = control.ParallelPortNum();
    if (port < 1 || port > 4) {
        const OrvoError error{OrvoError::BadFileName,
                              QStringLiteral("Bad file name or number: no parallel port is chosen")};
        return {error};
    }
    const QString name = QStringLiteral("LPT%1").arg(port);
    DeviceMap::Device device{m_overrides.value(name), name};
    if (!m_overrides.contains(name)) {
        // A map that exists but cannot be used stops the job: the user's
        // mapping must never be replaced by a guess.
        const Result<DeviceMap> map = DeviceMap::load();
        if (!map.ok())
            return {map.error()};
        device = map.value().parallelDevice(port);
    }
    // Errors name the port, and the map when the map chose the device.
    const OrvoError error = SequentialOutput::write(device.path, control.jobToDeliver(), SequentialOutput::Target::Device)
                                .withContext(device.origin);
    return {error};
}
