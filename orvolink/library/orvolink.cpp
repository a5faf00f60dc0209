/*
 * Wires a control to the running system by bundling the spooler's printers, a channel factory, a
 * message sink on standard error and an ini settings store into one services value. The factory is
 * a closure called later with a protocol number, and each call builds a fresh channel. Host
 * overrides of device names travel inside that closure and reach the parallel and serial channels,
 * the two that open devices by port.
 */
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

// The host names an overridden device itself, so its errors need no port in front.
Result<DeviceMap::Device> serialDevice(const QHash<QString, QString> &overrides, qint16 port)
{
    Result<DeviceMap::Device> device = DeviceMap::resolve(DeviceMap::PortKind::Serial, port, overrides);
    if (device.ok() && device.value().namedByHost)
        return DeviceMap::Device{device.value().path, QString(), true};
    return device;
}

} // namespace

ChannelFactory channelFactory(QHash<QString, QString> deviceOverrides)
{
    // Captured by value, since the factory outlives this call; the serial case copies the map
    // again for its own later lookup.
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
        // An unknown protocol number gives a null pointer, not a substitute channel.
        default:
            return nullptr;
        }
    };
}

std::shared_ptr<PrinterSource> printerSource()
{
    return systemPrinterSource();
}

OrvoCommServices systemServices(QHash<QString, QString> deviceOverrides)
{
    return {printerSource(), channelFactory(std::move(deviceOverrides)), standardErrorMessageSink(),
            std::make_shared<IniSettingsStore>()};
}

} // namespace OrvoLink
