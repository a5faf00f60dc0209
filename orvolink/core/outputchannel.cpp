#include "outputchannel.h"

#include "orvocomm.h"

OrvoError ImmediateChannel::start(const OrvoComm &control, MessageSink &messages)
{
    m_delivering = true;
    const qint64 total = control.printJob().size();
    Outcome outcome = deliver(control, messages);
    m_delivering = false;
    if (!outcome.forHost.isError())
        emit progress(total, total);
    emit ended(outcome.forHost);
    return outcome.forCaller;
}
