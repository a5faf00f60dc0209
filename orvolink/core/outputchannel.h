#pragma once

#include "deliveryorder.h"
#include "orvoerror.h"

#include <QObject>

#include <algorithm>
#include <functional>
#include <memory>

class QThread;

// One way of delivering the control's print job to the printer. The control
// keeps one channel object per protocol for its whole life, so a channel may
// hold state from one job to the next (the serial can-send flag, a TCP
// connection that is still closing).
//
// start() begins a delivery, and every start() is followed by exactly one
// ended(): a channel that finishes (or fails) inside start() emits it before
// returning; one that works on in events (TCP/IP) emits it when the job has
// gone or failed. The channel only tells how its delivery ended; the control
// decides what OrvoComm_Print returns and shows the message.
class OutputChannel : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Reads the settings it needs from `order` now; takes the bytes to send
    // from order.job when it sends them.
    virtual void start(const DeliveryOrder &order) = 0;

    // Stops a delivery under way; it ends with OrvoError::cancelled().
    // Does nothing when no delivery is under way.
    virtual void cancel() = 0;

    // True from start() to ended().
    virtual bool isDelivering() const = 0;

    // Makes `stallMs` the deadline of the channel's own waits (a connection
    // that does not come up, a printer that takes or acknowledges no bytes)
    // from now on, and returns true: the channel's own error then tells why
    // a delivery stalled. False for a channel without waits of its own.
    virtual bool keepDeadline(int stallMs)
    {
        Q_UNUSED(stallMs);
        return false;
    }

    // How far the delivery under way, or the last one, got. The control
    // reads it when the delivery ends; a channel keeps it up to date before
    // it emits ended().
    const DeliveryFigures &figures() const { return m_figures; }

signals:
    // The printer has acknowledged `acknowledged` bytes of `total` (the
    // line, device or spooler took them, where no printer answers): the one
    // measure of progress, the one that every stall deadline counts. Bytes
    // merely handed to the system are not progress. Emitted once at the
    // start of the sending (with what is acknowledged then) and whenever
    // the count grows.
    void progress(qint64 acknowledged, qint64 total);
    // How the delivery ended. `message` is the control's message for a
    // failure that the user is told of by a message ("TCP/IP Error!", "Open
    // Printer Error!"), empty otherwise: a failure told that way never
    // reaches the caller of OrvoComm_Print.
    void ended(const OrvoError &error, const QString &message);

protected:
    // A new delivery of `total` bytes: nothing sent or acknowledged yet.
    void beginFigures(qint64 total) { m_figures = {total, 0, 0}; }
    void noteSent(qint64 sent) { m_figures.sent = std::max(m_figures.sent, sent); }
    // Some byte went out to the printer, whether or not it acknowledged it.
    void noteTransmitted() { m_figures.transmitted = true; }
    // Bytes acknowledged so far (never fewer than before, never more than
    // sent); emits progress when they grew, or always with `announce`.
    void noteAcknowledged(qint64 acknowledged, bool announce = false);

private:
    DeliveryFigures m_figures;
};

// Makes the channel of a protocol code, or nullptr where this build has none.
using ChannelFactory = std::function<std::unique_ptr<OutputChannel>(qint32 protocol)>;

// A channel whose delivery is one piece of blocking work: parallel, file and
// the spooler. start() reads what the work needs from the order, on the
// control's thread, and runs the work on a thread of its own, so that a
// device or a spooler that stalls holds up no event loop and deliveries to
// different printers overlap; the delivery ends back on the control's thread
// once the work has returned. The work cannot be stopped part way: cancel()
// leaves it to end at its own deadline.
class WorkerChannel : public OutputChannel
{
    Q_OBJECT

public:
    using OutputChannel::OutputChannel;
    // A channel going away lets its work run to its end, unheard.
    ~WorkerChannel() override;

    void start(const DeliveryOrder &order) final;
    void cancel() final {}
    bool isDelivering() const final { return m_worker != nullptr; }

protected:
    // How the delivery ended, as ended() tells it.
    struct Ending {
        OrvoError error;
        QString message = {};
        // How many bytes the device, file or spooler took before a failure;
        // -1 when the work cannot tell, which counts as all of them: a host
        // told "took none" must be able to rely on it.
        qint64 handedOver = -1;
    };
    // The work; it must not touch the channel, and holds the bytes it sends.
    using Work = std::function<Ending()>;
    // A delivery refused before any output was opened: nothing was handed over.
    static Work refuse(const OrvoError &error, const QString &message = {})
    {
        return [error, message] { return Ending{error, message, 0}; };
    }
    virtual Work prepare(const DeliveryOrder &order) = 0;

private:
    QThread *m_worker = nullptr;
};
