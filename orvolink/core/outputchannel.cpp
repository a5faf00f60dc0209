#include "outputchannel.h"

#include "orvocomm.h"

void ImmediateChannel::start(const OrvoComm &control)
{
    m_delivering = true;
    const qint64 total = control.jobToDeliver().size();
    const Ending ending = deliver(control);
    m_delivering = false;
    if (!ending.error.isError())
        emit progress(total, total);
    emit ended(ending.error, ending.message);
}
