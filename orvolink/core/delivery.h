#pragma once

#include "deliveryorder.h"
#include "orvoerror.h"
#include "outputchannel.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class MessageSink;
class QTimer;

// A control's deliveries: the channel of each protocol, the delivery under
// way, its stall deadline, the waits for it and how each print ended. Each
// delivery takes the control's settings as they stand when it starts (a
// DeliveryOrder) and a handle to the job's bytes; the channels see nothing
// of the control but that order.
class Delivery : public QObject
{
    Q_OBJECT

public:
    // How the last print ended. `message` is the control's message that told
    // the user of the failure ("TCP/IP Error!"), empty when none did.
    struct Outcome {
        OrvoError error;
        QString message;
    };
    // The order of a delivery about to start: the control's settings as they
    // stand then, with the handle to its job's bytes.
    using OrderSource = std::function<DeliveryOrder()>;

    // `job` is the control's print job buffer, which the orders' handles
    // read: a delivery's own copy of its job goes when it starts afresh or
    // ends. It must outlive the deliveries.
    Delivery(ChannelFactory channels, OrderSource orders, PrintJobBuffer &job,
             std::shared_ptr<MessageSink> messages, QObject *parent = nullptr);
    ~Delivery() override;

    // OrvoComm_Print: waits for a delivery under way, then delivers an order
    // taken from the control. Serial, parallel, spooler and file deliveries
    // have ended when this returns (it waits for them, events dispatched); a
    // TCP/IP delivery has only started, and goes on in events. Returns the
    // delivery's error when it has ended, unless the control told the user of
    // it by a message; a print that starts no delivery returns why.
    [[nodiscard]] OrvoError print();
    // Starts the delivery of a new order and returns, with the error that
    // refused it (no delivery starts then).
    OrvoError start();
    // Stops the delivery under way; it ends with `reason`, whatever the
    // channel ends it with.
    void cancel(const OrvoError &reason);
    // The stall deadline of the delivery under way: one whose printer
    // acknowledges no byte for `stallMs` while events run fails. Progress is
    // what the channel counts as acknowledged (OutputChannel::progress),
    // nothing else; once every byte is acknowledged no deadline runs, and
    // the channel's own end of the job decides. A channel with waits of its
    // own (a connection coming up, a printer acknowledging bytes) keeps the
    // deadline itself, so that its own error names the cause; for the
    // others the delivery is cancelled and ends with Device timeout. Armed
    // anew by each call, for the delivery under way only.
    void watch(int stallMs);
    // Dispatches events until the delivery under way has ended, with the
    // stall deadline above, and returns how it ended; the last print's
    // outcome when nothing is under way.
    Outcome waitForEnd(int stallMs);
    // The same with the deadlines the delivery has: one its host set, else
    // the channel's own, with the control's kStallMs as the last resort.
    Outcome waitForEnd();

    bool isDelivering() const { return m_active != nullptr; }
    quint64 printCount() const { return m_prints; }
    const Outcome &result() const { return m_result; }

    void setMessageSink(std::shared_ptr<MessageSink> messages);
    MessageSink &messageSink() const { return *m_messages; }

signals:
    void progress(qint64 handedOver, qint64 total);
    void ended(const OrvoError &error);
    // Print number `print` has ended: when its delivery ended, or at once
    // when it started none. Comes before that delivery's ended().
    void printEnded(quint64 print, const OrvoError &error);

private:
    // How long a print waits for its own delivery, or an earlier one, whose
    // printer acknowledges nothing, unless its host set a deadline. The
    // channels have shorter deadlines of their own.
    static constexpr int kStallMs = 30000;

    // Dispatches events until the delivery under way has ended, with the
    // deadlines it has.
    Outcome runUntilEnded();
    // Arms the control's own deadline for `stallMs`, unless every byte is
    // acknowledged already.
    void armStall(int stallMs);

    OutputChannel *channel(qint32 protocol);
    // `protocol` receives the protocol of the order it took.
    OrvoError start(quint64 print, qint32 &protocol);
    void onChannelEnded(const OrvoError &error, const QString &message);
    void onStalled();

    ChannelFactory m_factory;
    OrderSource m_orders;
    PrintJobBuffer &m_job;
    std::shared_ptr<MessageSink> m_messages;
    std::map<qint32, std::unique_ptr<OutputChannel>> m_channels;
    // The channel whose delivery is under way, and the protocol it serves.
    OutputChannel *m_active = nullptr;
    qint32 m_activeProtocol = 0;
    quint64 m_prints = 0;
    // The print whose delivery is under way; 0 for one started without a print.
    quint64 m_activePrint = 0;
    // Where the print that started the delivery under way wants its outcome.
    std::optional<Outcome> *m_endedInto = nullptr;
    // Why the control stopped the delivery under way, when it did.
    std::optional<OrvoError> m_stoppedBy;
    Outcome m_result;
    std::unique_ptr<QTimer> m_stall;
    int m_stallMs = 0;
    // Whether a deadline was set for the delivery under way, and whether its
    // printer has acknowledged every byte.
    bool m_watched = false;
    bool m_allAcknowledged = false;
};
