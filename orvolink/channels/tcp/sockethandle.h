#pragma once

#include <QtGlobal>

class QHostAddress;

// A connected TCP socket of the client's own, taken from the socket layer
// once the connection is up. The socket layer closes its handle the moment
// the peer ends its sending side, and by then cannot tell an orderly end
// from a reset nor go on sending to a peer that still reads; this handle
// sends, reads and looks at the connection's state itself. Non-blocking:
// nothing here waits.
class SocketHandle
{
public:
    SocketHandle() = default;
    ~SocketHandle() { release(Release::Reset); }
    SocketHandle(const SocketHandle &) = delete;
    SocketHandle &operator=(const SocketHandle &) = delete;

    // Takes a handle of its own on `descriptor` (the socket layer may close
    // its own then); false when the system has none to give.
    bool hold(qintptr descriptor);

    // Opens a connection of its own to an address (no name, no scope), so
    // that a printer named by its address costs the socket layer nothing.
    enum class Opening {
        Up,      // connected at once
        Pending, // coming up: the handle turns writable once it is up or has failed
        Failed,  // refused there and then (`error` holds errno); nothing is held
    };
    Opening open(const QHostAddress &address, quint16 port, int &error);
    // Once a pending connection has turned writable: 0 when it is up, or
    // the errno of its failure.
    int openingError() const;
    bool isHeld() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }

    // Hands as many of `size` bytes to the system as it takes now: the
    // count taken (0 when it takes none yet), or -errno.
    qint64 send(const char *data, qint64 size);

    // What reading showed: bytes the peer sent are dropped (the traffic is
    // one-way, and bytes left unread would turn the close into a reset).
    enum class Incoming {
        Nothing,  // nothing more to read for now
        PeerDone, // the peer ended its sending side; it may still read
        Failed,   // the connection failed (`error` holds errno)
    };
    Incoming drain(int &error);

    // True once nothing more reaches the peer: the connection was reset or
    // failed, or both sides ended it in order. A peer that only ended its
    // sending side is not gone. Which it was, drain() tells.
    bool isGone() const;
    // Bytes sent that the peer has not acknowledged yet (sent or still
    // queued); -1 when nothing is held or the system cannot tell.
    int unacknowledged() const;
    // Bytes of ours the peer has acknowledged since the connection came up,
    // also after it was reset (when unacknowledged() can no longer tell);
    // -1 when nothing is held or the system cannot tell.
    qint64 acknowledged() const;
    // isGone() and acknowledged() from one look at the connection.
    struct Look {
        bool gone = true;
        qint64 acknowledged = -1;
        // Whether any byte of ours went out on the connection (acknowledged
        // or not); true when the system cannot tell, so that nobody is told
        // a printer took none of a job it may have read.
        bool transmitted = true;
    };
    Look look() const;

    // Ends our sending side after the bytes still queued; the peer reads
    // the end of the stream after the last of them. False (errno set) when
    // the system refuses: ECONNRESET for a connection already reset.
    bool endSending();

    enum class Release {
        Orderly, // the sending side ends after the bytes still queued, then the handle closes
        Reset,   // the connection is reset; bytes still queued are dropped
    };
    void release(Release how);

private:
    int m_fd = -1;
    // endSending() ended our side: an orderly release has no end to add.
    bool m_sendingEnded = false;
};

// A look of our own at a connection the socket layer is still opening, on a
// handle of its own to the same socket. The socket layer asks the system
// again after the opening's first answer, and a connection the printer
// accepted and reset before that second question reads to it as refused,
// with the reset's error taken and the connection's figures cleared by that
// very question; it then opens a new connection on the same socket. What
// the system keeps in between tells the two apart.
class OpeningWatch
{
public:
    OpeningWatch() = default;
    ~OpeningWatch() { stop(); }
    OpeningWatch(const OpeningWatch &) = delete;
    OpeningWatch &operator=(const OpeningWatch &) = delete;

    // Watches the socket of `descriptor` (false when the system gives no
    // handle to it); stop() lets go of it.
    bool watch(qintptr descriptor);
    void stop();
    bool isWatching() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // Whether `descriptor` is a handle to the socket watched.
    bool watches(qintptr descriptor) const;

    enum class Seen {
        Opening, // no answer yet, or the system cannot tell
        Up,      // the connection is up (it may have ended in order since)
        Refused, // closed without the opening acknowledged: nobody listened
        // Closed after the printer answered the opening: reset by it. Also
        // a closed socket whose figures the socket layer's second question
        // cleared, which is a reset only while the socket layer is still
        // opening: a refusal it reports at once.
        Reset,
    };
    Seen look() const;

private:
    int m_fd = -1;
};
