#include "acknowledgementwatch.h"

#include <algorithm>

bool AcknowledgementWatch::note(const SocketHandle::Look &look)
{
    // The kernel's count of acknowledged bytes outlives a reset; the queue
    // of unacknowledged ones does not (after a reset it counts nothing
    // unacknowledged), so it is believed only of a live connection.
    if (m_sent > 0 && look.transmitted)
        m_transmitted = true;
    qint64 acked = look.acknowledged;
    if (acked < 0) {
        const int unacknowledged = m_handle.unacknowledged();
        if (unacknowledged < 0 || look.gone)
            return false;
        acked = m_sent - qint64(unacknowledged);
    }
    acked = std::min(m_sent, acked);
    if (acked <= m_acked)
        return false;
    m_acked = acked;
    return true;
}

bool AcknowledgementWatch::nothingWaiting() const
{
    // Every byte counted acknowledged leaves nothing in the queue to ask about.
    return m_acked >= m_sent || m_handle.unacknowledged() <= 0;
}

bool AcknowledgementWatch::takeNews()
{
    if (m_acked <= m_told)
        return false;
    m_told = m_acked;
    return true;
}

void AcknowledgementWatch::forget()
{
    m_sent = 0;
    m_acked = 0;
    m_transmitted = false;
    m_told = 0;
}
