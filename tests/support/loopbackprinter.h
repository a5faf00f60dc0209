#pragma once

#include <QByteArray>
#include <QTcpServer>

#include <optional>

// A printer on a loopback TCP port, as a raw queue's socket device reaches
// it: each job is one connection whose bytes end when the sender closes.
class LoopbackPrinter
{
public:
    struct Job {
        QByteArray bytes;
        // Steady clock, in nanoseconds, when the sender closed after the last byte.
        qint64 endedNs = 0;
    };

    LoopbackPrinter();
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }

    // The next job, read until the sender closes; nothing when no job comes
    // or the sender does not finish within `deadlineMs`.
    std::optional<Job> nextJob(int deadlineMs);

private:
    QTcpServer m_server;
};
