#pragma once

#include <QtGlobal>

// A second handle on a connected TCP socket. The socket layer lets go of
// its own handle the moment the peer ends the connection, and by then an
// orderly end and a reset look the same to it; this handle keeps the
// connection's state readable until it is released. The connection closes
// only once both handles are gone, so release it together with the socket.
class SocketHandle
{
public:
    SocketHandle() = default;
    ~SocketHandle() { release(Release::Reset); }
    SocketHandle(const SocketHandle &) = delete;
    SocketHandle &operator=(const SocketHandle &) = delete;

    // Takes a second handle on `descriptor`; false when the system has
    // none to give (the connection then works as before, unobserved).
    bool hold(qintptr descriptor);
    bool isHeld() const { return m_fd >= 0; }

    // True when the peer ended the connection in order after it had taken
    // every byte sent to it; false after a reset, while bytes are still on
    // their way, and when nothing is held.
    bool peerEndedInOrder() const;
    // Bytes sent that the peer has not acknowledged yet (sent or still
    // queued); -1 when nothing is held or the system cannot tell.
    int unacknowledged() const;

    enum class Release {
        Orderly, // the peer sees an orderly end after the bytes still queued
        Reset,   // the connection is reset; bytes still queued are dropped
    };
    void release(Release how);

private:
    int m_fd = -1;
};
