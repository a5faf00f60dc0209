#include "delivery.h"

#include "enumerations.h"
#include "messagesink.h"
#include "protocoltexts.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <utility>

Delivery::Delivery(ChannelFactory channels, OrderSource orders, PrintJobBuffer &job,
                   std::shared_ptr<MessageSink> messages, QObject *parent)
    : QObject(parent),
      m_factory(std::move(channels)),
      m_orders(std::move(orders)),
      m_job(job),
      m_messages(messages ? std::move(messages) : standardErrorMessageSink())
{
}

Delivery::~Delivery()
{
    if (m_stall)
        m_stall->stop();
    // A channel going away with its delivery must not call back into
    // deliveries that are being destroyed.
    for (auto &[protocol, out] : m_channels)
        out->disconnect(this);
}

OrvoError Delivery::print()
{
    const quint64 print = ++m_prints;
    // One delivery at a time, so that two jobs never mix on one printer, and
    // each job goes in the order of the prints. (A print made while this one
    // waited may have started the next delivery: that one goes first too.)
    while (m_active) {
        if (waitForEnd().error.number() == OrvoError::DeviceTimeout) {
            // Not sent at all: the printer took none of this job.
            const OrvoError notSent =
                OrvoError(OrvoError::DeviceTimeout,
                          QStringLiteral("Device timeout: the job before this one made no progress, so this one was not sent"))
                    .withFigures({m_job.toDeliver().size(), 0, 0});
            emit printEnded(print, notSent);
            return notSent;
        }
    }

    // This print's own outcome, however many prints run in the events of
    // its wait or of a message shown meanwhile.
    std::optional<Outcome> mine;
    m_endedInto = &mine;
    qint32 protocol = 0;
    if (const OrvoError refused = start(print, protocol)) {
        if (m_endedInto == &mine)
            m_endedInto = nullptr;
        const OrvoError told = refused.withFigures({m_job.toDeliver().size(), 0, 0});
        emit printEnded(print, told);
        return told;
    }
    // A TCP/IP job goes on in events; every other one ends inside the print.
    if (!mine && protocol != OC_TCPIP)
        (void)waitForEnd();
    if (m_endedInto == &mine)
        m_endedInto = nullptr;
    if (!mine)
        return {};
    // A failure that the control told the user of by its message is not
    // the caller's as well.
    return mine->message.isEmpty() ? mine->error : OrvoError();
}

OutputChannel *Delivery::channel(qint32 protocol)
{
    auto it = m_channels.find(protocol);
    if (it != m_channels.end())
        return it->second.get();
    std::unique_ptr<OutputChannel> made = m_factory ? m_factory(protocol) : nullptr;
    if (!made)
        return nullptr;
    connect(made.get(), &OutputChannel::progress, this, [this](qint64 acknowledged, qint64 total) {
        // Once the printer has every byte, nothing is left for a stall to
        // measure: the channel's end of the job decides.
        m_allAcknowledged = acknowledged >= total;
        if (m_stall && m_stall->isActive()) {
            if (m_allAcknowledged)
                m_stall->stop();
            else
                m_stall->start(m_stallMs);
        }
        emit progress(acknowledged, total);
    });
    connect(made.get(), &OutputChannel::ended, this, &Delivery::onChannelEnded);
    return m_channels.emplace(protocol, std::move(made)).first->second.get();
}

OrvoError Delivery::start()
{
    qint32 protocol = 0;
    return start(0, protocol);
}

OrvoError Delivery::start(quint64 print, qint32 &protocol)
{
    if (m_active) {
        return {OrvoError::DeviceUnavailable,
                QStringLiteral("Device unavailable: a %1 job of this control is still being sent")
                    .arg(ProtocolTexts::protocolText(m_activeProtocol))};
    }
    m_result = {};
    DeliveryOrder order = m_orders ? m_orders() : DeliveryOrder{};
    protocol = order.protocol;
    // An unknown code has no channel: saying so beats a job that silently
    // goes nowhere.
    OutputChannel *out = nullptr;
    if (!ProtocolTexts::isKnownProtocol(order.protocol)) {
        m_result.error = {OrvoError::InvalidPropertyValue,
                          QStringLiteral("Invalid property value: no output channel for protocol %1").arg(order.protocol)};
    } else if (out = channel(order.protocol); !out) {
        m_result.error = {OrvoError::NotAvailable, QStringLiteral("%1 output is not available in this build of OrvoLink")
                                                       .arg(ProtocolTexts::protocolText(order.protocol))};
    }
    if (!out)
        return m_result.error;

    m_active = out;
    m_activeProtocol = order.protocol;
    m_activePrint = print;
    m_job.releaseHeld();
    m_stoppedBy.reset();
    m_watched = false;
    m_allAcknowledged = false;
    out->start(order);
    return {};
}

void Delivery::onChannelEnded(const OrvoError &error, const QString &message)
{
    if (!m_active)
        return;
    // How far the job got, for the host to tell whether it may resend it.
    const DeliveryFigures figures = m_active->figures();
    m_active = nullptr;
    const quint64 print = std::exchange(m_activePrint, 0);
    m_job.releaseHeld();
    if (m_stall)
        m_stall->stop();
    // A delivery the control stopped ends for the reason it stopped it; one
    // whose channel could not stop it and that arrived whole has arrived.
    m_result = m_stoppedBy && error ? Outcome{*m_stoppedBy, {}} : Outcome{error, message};
    m_result.error = m_result.error.withFigures(figures);
    m_stoppedBy.reset();
    if (m_endedInto) {
        *m_endedInto = m_result;
        m_endedInto = nullptr;
    }
    // The delivery ends before the message shows: a message box waits for
    // its user, and a host must not find the job still under way meanwhile.
    const QString shown = m_result.message;
    const OrvoError outcome = m_result.error;
    if (print != 0)
        emit printEnded(print, outcome);
    emit ended(outcome);
    if (!shown.isEmpty())
        m_messages->showMessage(shown);
}

void Delivery::cancel(const OrvoError &reason)
{
    if (!m_active)
        return;
    if (!m_stoppedBy)
        m_stoppedBy = reason;
    m_active->cancel();
}

void Delivery::watch(int stallMs)
{
    if (!m_active)
        return;
    m_watched = true;
    if (m_active->keepDeadline(std::max(1, stallMs))) {
        if (m_stall)
            m_stall->stop();
        return;
    }
    armStall(stallMs);
}

void Delivery::armStall(int stallMs)
{
    if (m_allAcknowledged) {
        if (m_stall)
            m_stall->stop();
        return;
    }
    if (!m_stall) {
        m_stall = std::make_unique<QTimer>();
        m_stall->setSingleShot(true);
        // A deadline that its message names never ends early.
        m_stall->setTimerType(Qt::PreciseTimer);
        connect(m_stall.get(), &QTimer::timeout, this, &Delivery::onStalled);
    }
    m_stallMs = std::max(1, stallMs);
    m_stall->start(m_stallMs);
}

void Delivery::onStalled()
{
    cancel({OrvoError::DeviceTimeout, QStringLiteral("Device timeout: the %1 job made no progress for %2 ms and was cancelled")
                                          .arg(ProtocolTexts::protocolText(m_activeProtocol))
                                          .arg(m_stallMs)});
}

Delivery::Outcome Delivery::waitForEnd()
{
    // A deadline the host gave this delivery stands; the control's own is
    // the backstop of one that has none (the channels' own come first).
    if (m_active && !m_watched && !(m_stall && m_stall->isActive()))
        armStall(kStallMs);
    return runUntilEnded();
}

Delivery::Outcome Delivery::waitForEnd(int stallMs)
{
    if (m_active)
        watch(stallMs);
    return runUntilEnded();
}

Delivery::Outcome Delivery::runUntilEnded()
{
    if (!m_active)
        return m_result;
    // The first delivery to end is the one under way now; a print made in
    // the events below waits here first, then runs its own.
    std::optional<Outcome> result;
    QEventLoop loop;
    const auto ended = connect(this, &Delivery::ended, &loop, [&] {
        if (!result) {
            result = m_result;
            loop.quit();
        }
    });
    if (m_active)
        loop.exec();
    disconnect(ended);
    return result ? *result : m_result;
}

void Delivery::setMessageSink(std::shared_ptr<MessageSink> messages)
{
    if (messages)
        m_messages = std::move(messages);
}

#include "moc_delivery.cpp"
