/*
 * Plays the printer's end of a raw socket queue: a connection is one job, and the sender's close
 * marks its end.
 */
#include "loopbackprinter.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <chrono>
#include <memory>

LoopbackPrinter::LoopbackPrinter()
{
    m_server.listen(QHostAddress::LocalHost, 0);
}

std::optional<LoopbackPrinter::Job> LoopbackPrinter::nextJob(int deadlineMs)
{
    // One deadline covers both the wait for a connection and the reading.
    const QDeadlineTimer deadline(deadlineMs);
    if (!m_server.hasPendingConnections() && !m_server.waitForNewConnection(int(deadline.remainingTime())))
        return std::nullopt;
    std::unique_ptr<QTcpSocket> peer(m_server.nextPendingConnection());
    if (!peer)
        return std::nullopt;
    Job job;
    while (!deadline.hasExpired()) {
        job.bytes += peer->readAll();
        if (peer->state() == QAbstractSocket::UnconnectedState) {
            // Bytes can arrive between the read above and the state check, so the buffer is
            // emptied once more.
            job.bytes += peer->readAll();
            job.endedNs = std::chrono::steady_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
            return job;
        }
        peer->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return std::nullopt;
}
