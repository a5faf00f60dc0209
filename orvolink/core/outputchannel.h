#pragma once

#include "orvoerror.h"

#include <QObject>

#include <functional>
#include <memory>

class MessageSink;
class OrvoComm;

// One way of delivering the control's print job to the printer. The control
// keeps one channel object per protocol for its whole life, so a channel may
// hold state from one job to the next (the serial can-send flag, a TCP
// connection that is still closing).
//
// start() begins a delivery and returns the error that reaches the caller of
// OrvoComm_Print. Every start() is followed by exactly one ended(): a
// channel that finishes inside start() emits it before returning; one that
// works on in events (TCP/IP) emits it when the job has gone or failed.
// The error in ended() may be one that the caller never saw (a socket error,
// a spooler that could not open the printer): it tells a host whether the
// bytes were delivered.
class OutputChannel : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Reads the settings it needs from `control` now; reads the print job
    // buffer when it sends. Shows its own messages through `messages`.
    [[nodiscard]] virtual OrvoError start(const OrvoComm &control, MessageSink &messages) = 0;

    // Stops a delivery under way; it ends with OrvoError::cancelled().
    // Does nothing when no delivery is under way.
    virtual void cancel() = 0;

    // True from start() to ended().
    virtual bool isDelivering() const = 0;

signals:
    // Bytes handed to the line so far, of `total`.
    void progress(qint64 handedOver, qint64 total);
    void ended(const OrvoError &error);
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

    OrvoError start(const OrvoComm &control, MessageSink &messages) final;
    void cancel() final {}
    bool isDelivering() const final { return m_delivering; }

protected:
    // The error that reaches the caller, and the one that ends the delivery
    // (usually the same; they differ where a failure is only shown).
    struct Outcome {
        OrvoError forCaller;
        OrvoError forHost;
    };
    virtual Outcome deliver(const OrvoComm &control, MessageSink &messages) = 0;

private:
    bool m_delivering = false;
};
