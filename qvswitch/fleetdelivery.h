#pragma once

#include "orvoerror.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class OrvoComm;

// Delivers one job to many printers at once, on the thread's event loop:
// one control per target (a control delivers one job at a time), at most
// `jobs` deliveries under way that still have bytes to hand over (one that
// only waits to close its connection does not count), targets that share a device one after the
// other, each in list order as far as those bounds allow. Every target gets
// byte for byte the same job.
//
// A delivery that hands no byte to its channel for `stallMs` is cancelled
// by its control and fails with Device timeout, so no target holds the
// others up past its deadline; a TCP/IP connection keeps that deadline
// itself and fails with its own timeout (10060). Each row shows how its control says the
// delivery ended.
class FleetDelivery : public QObject
{
    Q_OBJECT

public:
    struct Options {
        int jobs = 8;
        int stallMs = 30000;
    };

    struct Target {
        QString name;   // as the table shows it
        QString device; // targets with the same device go one after the other
    };

    enum class State { Waiting, Running, Delivered, Failed, NotStarted };

    // How one target's delivery went.
    struct Outcome {
        State state = State::Waiting;
        // Why it failed: how its control says the delivery ended; User
        // interrupt for a target never started.
        OrvoError error;
        qint64 bytes = 0;   // handed to the channel (all of the job when delivered)
        qint64 elapsedMs = 0;
    };

    // Makes the control for target `index`, pointed at its channel, or says
    // why it cannot be made (that target then fails; the others go on).
    using ControlFactory = std::function<std::unique_ptr<OrvoComm>(qsizetype index, OrvoError &error)>;

    // `job` may lie outside any array (a mapped file): its bytes must stay
    // valid until every control of the run is gone.
    FleetDelivery(QList<Target> targets, QByteArray job, ControlFactory makeControl, Options options,
                  QObject *parent = nullptr);
    ~FleetDelivery() override;

    // Starts the first deliveries; the rest follow as earlier ones end.
    // finished() comes once every target has its outcome.
    void start();
    // Starts no further deliveries; those under way run on to their end or
    // deadline, and the targets not started end as not started.
    void stopStarting();
    // Cancels the deliveries under way as well.
    void cancelRunning();

    bool isFinished() const { return m_finished; }
    bool isStopping() const { return m_stopping; }
    qsizetype runningCount() const { return m_running; }
    qsizetype endedCount() const { return m_ended; }
    const QList<Target> &targets() const { return m_targets; }
    const QList<Outcome> &outcomes() const { return m_outcomes; }

signals:
    void targetEnded(qsizetype index);
    void finished();

private:
    struct Slot;

    void schedule();
    void startTarget(qsizetype index);
    bool deviceBusy(const QString &device) const;
    void onEnded(qsizetype index);
    void finishTarget(qsizetype index, const OrvoError &error);

    QList<Target> m_targets;
    QByteArray m_job;
    ControlFactory m_makeControl;
    Options m_options;
    QList<Outcome> m_outcomes;
    std::vector<std::unique_ptr<Slot>> m_slots;
    // Devices with a delivery under way.
    QSet<QString> m_busyDevices;
    qsizetype m_next = 0; // the first target that may still be waiting
    qsizetype m_running = 0;
    qsizetype m_closing = 0; // of those running, the ones only closing
    qsizetype m_ended = 0;
    bool m_scheduling = false;
    bool m_scheduleAgain = false;
    bool m_stopping = false;
    bool m_finished = false;
};
