#include "printjobbuffer.h"

void PrintJobBuffer::beginNext(bool deliveryWaiting)
{
    if (deliveryWaiting && !m_held)
        m_held = m_job;
    m_job.clear();
}

void PrintJobBuffer::appendLasting(const QByteArray &bytes)
{
    // Assignment shares even bytes the array does not own; append would
    // copy them.
    if (m_job.isEmpty())
        m_job = bytes;
    else
        m_job.append(bytes);
}
