#include "parallelchannel.h"

#include "devicemap.h"
#include "orvocomm.h"
#include "sequentialoutput.h"

ParallelChannel::ParallelChannel(QHash<QString, QString> overrides, QObject *parent)
    : ImmediateChannel(parent), m_overrides(std::move(overrides))
{
}

ImmediateChannel::Outcome ParallelChannel::deliver(const OrvoComm &control, MessageSink &)
{
    const int port = control.ParallelPortNum();
    if (port < 1 || port > 4) {
        const OrvoError error{OrvoError::BadFileName,
                              QStringLiteral("Bad file name or number: no parallel port is chosen")};
        return {error, error};
    }
    const QString name = QStringLiteral("LPT%1").arg(port);
    const QString device = m_overrides.contains(name) ? m_overrides.value(name)
                                                      : DeviceMap::load().parallelDevice(port);
    const OrvoError error = SequentialOutput::write(device, control.printJob(), SequentialOutput::Target::Device);
    return {error, error};
}
