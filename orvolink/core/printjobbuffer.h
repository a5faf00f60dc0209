#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The control's print job buffer: the bytes of the job under construction
// and, while a delivery still waits for its channel to take its bytes, that
// delivery's own copy of the job it was printed with.
class PrintJobBuffer
{
public:
    // The job as it stands.
    const QByteArray &bytes() const { return m_job; }
    // What the delivery under way sends when its channel takes the bytes:
    // its own copy once the next job has begun, the job as it stands
    // otherwise (a job still takes bytes until then).
    QByteArray toDeliver() const { return m_held ? *m_held : m_job; }

    // Empties the buffer for the next job. A delivery whose channel has not
    // taken its bytes yet (`deliveryWaiting`) keeps a copy of them first.
    void beginNext(bool deliveryWaiting);
    // The delivery under way has started afresh or ended: its copy goes.
    void releaseHeld() { m_held.reset(); }

    // Appends a copy of the bytes.
    void append(QByteArrayView bytes) { m_job.append(bytes); }
    // Appends bytes the caller holds in an array: QByteArray::append shares
    // a whole array into an empty one and copies only bytes that it does
    // not own (a view of the caller's memory).
    void appendShared(const QByteArray &bytes) { m_job.append(bytes); }
    // Appends bytes that stay valid and unchanged for as long as the buffer
    // and its deliveries live, even ones outside any array (a mapped file):
    // an empty buffer takes them as they are.
    void appendLasting(const QByteArray &bytes);

private:
    QByteArray m_job;
    std::optional<QByteArray> m_held;
};
