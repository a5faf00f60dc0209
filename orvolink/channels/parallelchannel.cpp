#include "parallelchannel.h"

#include "devicemap.h"
#include "orvocomm.h"
#include "sequentialoutput.h"

ParallelChannel::ParallelChannel(QHash<QString, QString> overrides, QObject *parent)
    : WorkerChannel(parent), m_overrides(std::move(overrides))
{
}

WorkerChannel::Work ParallelChannel::prepare(const OrvoComm &control)
{
    const auto fail = [](const OrvoError &error) { return Work([error] { return Ending{error}; }); };
    const int port = control.ParallelPortNum();
    if (port < 1 || port > 4)
        return fail({OrvoError::BadFileName, QStringLiteral("Bad file name or number: no parallel port is chosen")});
    const QString name = QStringLiteral("LPT%1").arg(port);
    DeviceMap::Device device{m_overrides.value(name), name};
    if (!m_overrides.contains(name)) {
        // A map that exists but cannot be used stops the job: the user's
        // mapping must never be replaced by a guess.
        const Result<DeviceMap> map = DeviceMap::load();
        if (!map.ok())
            return fail(map.error());
        device = map.value().parallelDevice(port);
    }
    // Errors name the port, and the map when the map chose the device.
    return [device, job = control.jobToDeliver()] {
        return Ending{SequentialOutput::write(device.path, job, SequentialOutput::Target::Device).withContext(device.origin)};
    };
}
