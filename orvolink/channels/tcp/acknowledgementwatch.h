#pragma once

#include "sockethandle.h"

#include <QtGlobal>

// How much of a job the peer has acknowledged: the bytes handed to the
// system on a connection, how many of them the peer's system acknowledged,
// and how much of that was already told. Read from the connection's own
// figures, which the watch believes as far as they can be believed; it
// looks only when asked (nothing here waits or runs on its own).
class AcknowledgementWatch
{
public:
    explicit AcknowledgementWatch(const SocketHandle &handle)
        : m_handle(handle)
    {
    }

    // `count` more bytes were handed to the system.
    void handedOver(qint64 count) { m_sent += count; }
    qint64 sent() const { return m_sent; }
    qint64 acknowledged() const { return m_acked; }
    // Whether any byte handed over went out to the peer, acknowledged or not.
    bool anyTransmitted() const { return m_transmitted; }

    // Reads how much the peer has acknowledged at `look`; true when that grew.
    bool note(const SocketHandle::Look &look);
    // Whether nothing handed over waits for the peer's acknowledgement, or
    // the system cannot tell what waits.
    bool nothingWaiting() const;
    // Counts every byte handed over as acknowledged.
    void settle() { m_acked = m_sent; }
    // True when the peer acknowledged more than was last told; what it has
    // acknowledged counts as told from here on.
    bool takeNews();

    // Forgets the job: nothing handed over, acknowledged or told.
    void forget();

private:
    const SocketHandle &m_handle;
    qint64 m_sent = 0;
    qint64 m_acked = 0;
    bool m_transmitted = false;
    qint64 m_told = 0;
};
