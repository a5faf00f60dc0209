#include "fleetdelivery.h"

#include "orvocomm.h"

#include <optional>

// One target's delivery while it runs.
struct FleetDelivery::Slot {
    std::unique_ptr<OrvoComm> control;
    QElapsedTimer clock;
    // The delivery is still starting further down the stack.
    bool starting = false;
    // Every byte is handed over; only the channel's close is left (the
    // one-second wait of a TCP/IP connection). That costs nothing, so it
    // does not count against `jobs`.
    bool closing = false;
};

FleetDelivery::FleetDelivery(QList<Target> targets, QByteArray job, ControlFactory makeControl, Options options,
                             QObject *parent)
    : QObject(parent), m_targets(std::move(targets)), m_job(std::move(job)), m_makeControl(std::move(makeControl)),
      m_options(options), m_outcomes(m_targets.size())
{
    if (m_options.jobs < 1)
        m_options.jobs = 1;
    m_slots.resize(size_t(m_targets.size()));
}

FleetDelivery::~FleetDelivery()
{
    for (const auto &slot : m_slots) {
        if (slot && slot->control)
            slot->control->disconnect(this);
    }
}

void FleetDelivery::start()
{
    schedule();
}

void FleetDelivery::stopStarting()
{
    if (m_stopping)
        return;
    m_stopping = true;
    schedule();
}

void FleetDelivery::cancelRunning()
{
    m_stopping = true;
    for (qsizetype i = 0; i < m_targets.size(); ++i) {
        Slot *slot = m_slots[size_t(i)].get();
        if (m_outcomes[i].state != State::Running || !slot || !slot->control)
            continue;
        slot->control->cancelDelivery();
        // A channel that had nothing left to stop ends the row here.
        if (m_outcomes[i].state == State::Running && !slot->starting)
            finishTarget(i, OrvoError::cancelled());
    }
    schedule();
}

bool FleetDelivery::deviceBusy(const QString &device) const
{
    return !device.isEmpty() && m_busyDevices.contains(device);
}

void FleetDelivery::schedule()
{
    // A delivery that ends while another one's print runs (in that print's
    // wait for events) only asks for another pass; the pass in progress
    // makes it once that print has returned.
    if (m_scheduling) {
        m_scheduleAgain = true;
        return;
    }
    m_scheduling = true;
    do {
        m_scheduleAgain = false;
        while (!m_stopping && m_running - m_closing < m_options.jobs) {
            while (m_next < m_targets.size() && m_outcomes[m_next].state != State::Waiting)
                ++m_next;
            qsizetype pick = -1;
            for (qsizetype i = m_next; i < m_targets.size(); ++i) {
                if (m_outcomes[i].state == State::Waiting && !deviceBusy(m_targets[i].device)) {
                    pick = i;
                    break;
                }
            }
            if (pick < 0)
                break;
            startTarget(pick);
        }
    } while (m_scheduleAgain);
    m_scheduling = false;

    if (m_finished || m_running > 0)
        return;
    bool waiting = false;
    for (qsizetype i = m_next; i < m_targets.size(); ++i) {
        if (m_outcomes[i].state != State::Waiting)
            continue;
        waiting = true;
        if (m_stopping) {
            m_outcomes[i].state = State::NotStarted;
            m_outcomes[i].error = {OrvoError::UserInterrupt,
                                   QStringLiteral("User interrupt occurred: not started, the run was interrupted")};
            ++m_ended;
            emit targetEnded(i);
        }
    }
    if (!waiting || m_stopping) {
        m_finished = true;
        emit finished();
    }
}

void FleetDelivery::startTarget(qsizetype index)
{
    m_outcomes[index].state = State::Running;
    ++m_running;
    if (!m_targets[index].device.isEmpty())
        m_busyDevices.insert(m_targets[index].device);
    auto &slot = m_slots[size_t(index)];
    slot = std::make_unique<Slot>();
    slot->clock.start();

    OrvoError madeWith;
    slot->control = m_makeControl(index, madeWith);
    if (!slot->control) {
        finishTarget(index, madeWith ? madeWith
                                     : OrvoError(OrvoError::DeviceUnavailable,
                                                 QStringLiteral("Device unavailable: no control for the target")));
        return;
    }
    OrvoComm &control = *slot->control;
    control.OrvoComm_InitialisePrintJob();
    // Shared by every target, never copied: the job outlives the run's
    // controls (see the constructor).
    control.outputLasting(m_job);

    Slot *raw = slot.get();
    connect(&control, &OrvoComm::deliveryProgress, this, [this, index, raw](qint64 handedOver, qint64 total) {
        m_outcomes[index].bytes = handedOver;
        if (handedOver >= total && !raw->closing && !raw->starting) {
            raw->closing = true;
            ++m_closing;
            schedule();
        }
    });
    connect(&control, &OrvoComm::deliveryEnded, this, [this, index] { onEnded(index); });

    // Started, not waited for: the rows follow their deliveries in events.
    raw->starting = true;
    (void)control.startDelivery();
    raw->starting = false;
    if (m_outcomes[index].state != State::Running)
        return;
    if (control.isDelivering())
        control.watchDelivery(m_options.stallMs);
    else
        finishTarget(index, control.deliveryResult().error);
}

void FleetDelivery::onEnded(qsizetype index)
{
    Slot *slot = m_slots[size_t(index)].get();
    if (m_outcomes[index].state != State::Running || !slot || slot->starting)
        return;
    finishTarget(index, slot->control->deliveryResult().error);
}

void FleetDelivery::finishTarget(qsizetype index, const OrvoError &error)
{
    Outcome &outcome = m_outcomes[index];
    Slot *slot = m_slots[size_t(index)].get();
    outcome.state = error ? State::Failed : State::Delivered;
    outcome.error = error;
    if (!error)
        outcome.bytes = m_job.size();
    outcome.elapsedMs = slot->clock.elapsed();
    if (slot->control) {
        // This may run inside the control's own signal: it goes once the
        // event loop is back, or with this object at the latest.
        slot->control->disconnect(this);
        OrvoComm *control = slot->control.release();
        control->setParent(this);
        control->deleteLater();
    }
    m_busyDevices.remove(m_targets[index].device);
    if (slot->closing)
        --m_closing;
    --m_running;
    ++m_ended;
    emit targetEnded(index);
    schedule();
}

#include "moc_fleetdelivery.cpp"
