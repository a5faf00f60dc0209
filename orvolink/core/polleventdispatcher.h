#pragma once

#include <QAbstractEventDispatcher>

#include <atomic>
#include <chrono>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

class QSocketNotifier;

// The event dispatcher of the threads the library runs its deliveries on (a
// host's thread, the command line's), made for a delivery's few events: a
// wait is one poll() of the watched descriptors; watching or dropping a
// descriptor and starting or stopping a timer cost no system call (timers
// run on the process's own clock); a wake-up writes to the thread's wake-up
// descriptor only when the thread sleeps or is about to, so an event posted
// by the thread to itself costs nothing. The glib dispatcher, by contrast,
// wakes its own context for every descriptor it starts or stops watching.
//
// Timers keep to the millisecond whatever their type. A descriptor that was
// closed while watched is reported once and its notifiers are disabled.
class PollEventDispatcher : public QAbstractEventDispatcher
{
    Q_OBJECT

public:
    explicit PollEventDispatcher(QObject *parent = nullptr);
    ~PollEventDispatcher() override;

    // Gives the calling thread a dispatcher of this kind, unless it has a
    // dispatcher already (Qt's own thread objects and applications make one
    // as they start, a host's thread has none until it is given one).
    static void installOnCurrentThread();

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;

    // From any thread.
    void wakeUp() override;
    void interrupt() override;

private:
    using Clock = std::chrono::steady_clock;

    struct Timer {
        qint64 intervalMs;
        Qt::TimerType type;
        QObject *object;
        Clock::time_point due;
        // Tells a timer registered again under the same number from the one
        // a pass found due.
        quint64 serial;
        // Its event is being delivered: a loop run from inside it does not
        // deliver it again.
        bool firing = false;
    };
    // The notifiers of one descriptor, one of each kind at most.
    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
        QSocketNotifier *exception = nullptr;
        bool empty() const { return !read && !write && !exception; }
    };

    // Delivers the timers due now, each once; true when any was.
    bool activateTimers();
    // The wait until the first timer that can fire is due: -1 for none, 0
    // when one is due now.
    int msUntilNextTimer() const;
    // Waits at most `timeoutMs` (-1 for ever, 0 for a look) for the watched
    // descriptors, the wake-up descriptor with them when `wakeable`, and
    // delivers the notifiers of those that are ready; true when any was.
    bool pollDescriptors(int timeoutMs, bool withNotifiers, bool wakeable);
    void signalWakeUp();
    void dropPending(QSocketNotifier *notifier);

    int m_wakeFd = -1;
    // A wake-up was asked for since the thread last looked at its posted events.
    std::atomic<bool> m_wakePending{false};
    // The thread is in its wait, or about to enter it.
    std::atomic<bool> m_sleeping{false};
    std::atomic<bool> m_interrupted{false};

    std::unordered_map<int, Timer> m_timers;
    // The timers by due time.
    std::set<std::pair<Clock::time_point, int>> m_timerQueue;
    quint64 m_nextSerial = 0;

    std::unordered_map<int, Watch> m_watches;
    // The notifiers that a poll found ready and that are still to be
    // delivered; one dropped meanwhile becomes nullptr.
    std::vector<QSocketNotifier *> m_pending;
    // Passes since the descriptors were last looked at while posted events
    // kept coming.
    int m_passesWithoutLook = 0;
};
