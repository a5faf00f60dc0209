#include "orvolink.h"

#include "devicemap.h"
#include "enumerations.h"
#include "filechannel.h"
#include "inisettingsstore.h"
#include "messagesink.h"
#include "parallelchannel.h"
#include "serialchannel.h"
#include "spoolerchannel.h"
#include "systemprinters.h"
#include "tcpchannel.h"
#include "ttyserialport.h"

namespace OrvoLink {
namespace {

// COMn: the host's override, else the user's device map, else /dev/ttyS(n-1).
// The host names the device itself, so its errors need no port in front.
Result<DeviceMap::Device> serialDevice(const QHash<QString, QString> &overrides, qint16 port)
{
    const QString name = QStringLiteral("COM%1").arg(port);
    if (overrides.contains(name))
        return DeviceMap::Device{overrides.value(name), QString()};
    // A map that exists but cannot be used stops the job, naming the map.
    const Result<DeviceMap> map = DeviceMap::load();
    if (!map.ok())
        return map.error();
    return map.value().serialDevice(port);
}

} // namespace

ChannelFactory channelFactory(QHash<QString, QString> deviceOverrides)
{
    return [deviceOverrides](qint32 protocol) -> std::unique_ptr<OutputChannel> {
        switch (protocol) {
        case OC_DirectParallel:
            return std::make_unique<ParallelChannel>(deviceOverrides);
        case OC_DirectSerial: {
            TtySerialPort::Options options;
            options.device = [deviceOverrides](qint16 port) { return serialDevice(deviceOverrides, port); };
            return std::make_unique<SerialChannel>(std::make_unique<TtySerialPort>(std::move(options)));
        }
        case OC_Spooler:
            return std::make_unique<SpoolerChannel>();
        case OC_TCPIP:
            return std::make_unique<TcpChannel>();
        case OC_File:
            return std::make_unique<FileChannel>();
        default:
            return nullptr;
        }
    };
}

OrvoCommServices systemServices(QHash<QString, QString> deviceOverrides)
{
    return {systemPrinterSource(), channelFactory(std::move(deviceOverrides)), standardErrorMessageSink(),
            std::make_shared<IniSettingsStore>()};
}

} // namespace OrvoLink
