#pragma once

#include "orvocomm.h"
#include "outputchannel.h"

#include <QHash>
#include <QString>

// The library's wiring of a control to this system: the spooler's printer
// list, the real channel of every protocol, messages on standard error (a
// window replaces the message sink with its message boxes), and the user's
// settings store OrvoComm.ini.
namespace OrvoLink {

// The channel of each protocol. `deviceOverrides` maps port names ("LPT1",
// "COM3") to device paths ahead of the user's device map, for hosts that
// name a device directly.
ChannelFactory channelFactory(QHash<QString, QString> deviceOverrides = {});

// The printers the system's spooler knows.
std::shared_ptr<PrinterSource> printerSource();

OrvoCommServices systemServices(QHash<QString, QString> deviceOverrides = {});

} // namespace OrvoLink
