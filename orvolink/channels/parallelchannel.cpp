// Direct Parallel: the job goes to the port's device in one write, with no
// line end after it.
#include "../core/dispatch.h"
#include "../platform/devicemap.h"
#include "../platform/sequentialoutput.h"

namespace Dispatch {

OrvoError directParallel(int port, const QByteArray &job)
{
    if (port < 1 || port > 4)
        return {OrvoError::BadFileName,
                QStringLiteral("Bad file name or number: no parallel port is chosen")};
    const QString device = DeviceMap::load().parallelDevice(port);
    return SequentialOutput::write(device, job, SequentialOutput::Target::Device);
}

} // namespace Dispatch
