#pragma once

#include "orvoerror.h"

#include <QObject>

#include <functional>
#include <memory>

class OrvoComm;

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

    // Reads the settings it needs from `control` now; takes the bytes to send
    // from control.jobToDeliver() when it sends them.
    virtual void start(const OrvoComm &control) = 0;

    // Stops a delivery under way; it ends with OrvoError::cancelled().
    // Does nothing when no delivery is under way.
    virtual void cancel() = 0;

    // True from start() to ended().
    virtual bool isDelivering() const = 0;

signals:
    // Bytes handed to the line so far, of `total`.
    void progress(qint64 handedOver, qint64 total);
    // How the delivery ended. `message` is the control's message for a
    // failure that the user is told of by a message ("TCP/IP Error!", "Open
    // Printer Error!"), empty otherwise: a failure told that way never
    // reaches the caller of OrvoComm_Print.
    void ended(const OrvoError &error, const QString &message);
};

// Makes the channel of a protocol code, or nullptr where this build has none.
using ChannelFactory = std::function<std::unique_ptr<OutputChannel>(qint32 protocol)>;

// A channel that does all its work inside start(): parallel, file and the
// spooler. Subclasses only deliver.
class ImmediateChannel : public OutputChannel
{
    Q_OBJECT

public:
    using OutputChannel::OutputChannel;

    void start(const OrvoComm &control) final;
    void cancel() final {}
    bool isDelivering() const final { return m_delivering; }

protected:
    // How the delivery ended, as ended() tells it.
    struct Ending {
        OrvoError error;
        QString message = {};
    };
    virtual Ending deliver(const OrvoComm &control) = 0;

private:
    bool m_delivering = false;
};
