#include "orvolink.h"

#include "enumerations.h"
#include "filechannel.h"
#include "messagesink.h"
#include "parallelchannel.h"
#include "systemprinters.h"

namespace OrvoLink {

ChannelFactory channelFactory(QHash<QString, QString> deviceOverrides)
{
    return [deviceOverrides](qint32 protocol) -> std::unique_ptr<OutputChannel> {
        switch (protocol) {
        case OC_DirectParallel:
            return std::make_unique<ParallelChannel>(deviceOverrides);
        case OC_File:
            return std::make_unique<FileChannel>();
        default:
            return nullptr;
        }
    };
}

OrvoCommServices systemServices(QHash<QString, QString> deviceOverrides)
{
    return {systemPrinterSource(), channelFactory(std::move(deviceOverrides)), standardErrorMessageSink()};
}

} // namespace OrvoLink
