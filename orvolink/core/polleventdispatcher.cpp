#include "polleventdispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimerEvent>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// The descriptors are looked at, while posted events keep coming, at least
// once in this many passes: posted events alone never hold them up for long.
constexpr int kMostPassesWithoutLook = 8;

// What a ready descriptor delivers: a read notifier its end and its errors
// too, a write notifier also a hang-up (a write then tells what went wrong),
// so that no readiness is reported over and over to nobody.
constexpr short kReadReady = POLLIN | POLLHUP | POLLERR;
constexpr short kWriteReady = POLLOUT | POLLHUP | POLLERR;
constexpr short kExceptionReady = POLLPRI;

} // namespace

PollEventDispatcher::PollEventDispatcher(QObject *parent) : QAbstractEventDispatcher(parent)
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        qFatal("PollEventDispatcher: no wake-up descriptor: %s", qPrintable(qt_error_string(errno)));
}

PollEventDispatcher::~PollEventDispatcher()
{
    ::close(m_wakeFd);
}

void PollEventDispatcher::installOnCurrentThread()
{
    QThread *thread = QThread::currentThread();
    if (!thread->eventDispatcher())
        thread->setEventDispatcher(new PollEventDispatcher);
}

bool PollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    m_interrupted.store(false);
    emit awake();
    // Consumed before the posted events are sent: whatever is posted from
    // here on asks again.
    const bool woken = m_wakePending.exchange(false);
    QCoreApplication::sendPostedEvents();
    if (m_interrupted.load())
        return woken;

    const bool withNotifiers = !(flags & QEventLoop::ExcludeSocketNotifiers);
    bool delivered = woken;
    const int timerMs = msUntilNextTimer();
    // A wake-up ends the pass, as a wait it had ended would: the caller
    // looks again at what it waits for (a wake-up may be a loop's exit).
    const bool mayWait = (flags & QEventLoop::WaitForMoreEvents) && timerMs != 0 && !woken;
    bool waited = false;
    if (mayWait && !m_wakePending.load()) {
        emit aboutToBlock();
        m_sleeping.store(true);
        // A wake-up asked for before the thread said it sleeps wrote
        // nothing: it is seen here instead.
        if (!m_wakePending.load() && !m_interrupted.load()) {
            waited = true;
            delivered = pollDescriptors(timerMs, withNotifiers, true) || delivered;
            m_passesWithoutLook = 0;
        }
        m_sleeping.store(false);
    }
    if (!waited && withNotifiers && !m_watches.empty()) {
        // Posted events came or more wait: they go first, for a few passes
        // at most; the wait of the next pass looks at the descriptors.
        const bool posted = woken || m_wakePending.load();
        if (!posted || ++m_passesWithoutLook >= kMostPassesWithoutLook) {
            m_passesWithoutLook = 0;
            delivered = pollDescriptors(0, true, false) || delivered;
        }
    }
    if (m_interrupted.load())
        return delivered;
    return activateTimers() || delivered;
}

bool PollEventDispatcher::pollDescriptors(int timeoutMs, bool withNotifiers, bool wakeable)
{
    std::vector<pollfd> fds;
    fds.reserve((withNotifiers ? m_watches.size() : 0) + 1);
    if (wakeable)
        fds.push_back({m_wakeFd, POLLIN, 0});
    const size_t firstWatch = fds.size();
    if (withNotifiers) {
        for (const auto &[fd, watch] : m_watches) {
            short events = 0;
            if (watch.read)
                events |= POLLIN;
            if (watch.write)
                events |= POLLOUT;
            if (watch.exception)
                events |= POLLPRI;
            fds.push_back({fd, events, 0});
        }
    }
    if (fds.empty())
        return false;
    const int ready = ::poll(fds.data(), nfds_t(fds.size()), timeoutMs);
    // Awake from here: what the notifiers post needs no write.
    m_sleeping.store(false);
    if (ready <= 0)
        return false; // timed out, or a signal came (EINTR): the caller's loop comes round again

    bool delivered = false;
    if (wakeable && (fds[0].revents & POLLIN)) {
        std::uint64_t count = 0;
        // Non-blocking: a second reader finds nothing, which is fine.
        (void)!::read(m_wakeFd, &count, sizeof count);
        delivered = true;
    }
    m_pending.clear();
    std::vector<QSocketNotifier *> invalid;
    for (size_t i = firstWatch; i < fds.size(); ++i) {
        const short revents = fds[i].revents;
        if (revents == 0)
            continue;
        const auto found = m_watches.find(fds[i].fd);
        if (found == m_watches.end())
            continue;
        const Watch &watch = found->second;
        if (revents & POLLNVAL) {
            qWarning("QSocketNotifier: Invalid socket %d, disabling...", fds[i].fd);
            for (QSocketNotifier *notifier : {watch.read, watch.write, watch.exception}) {
                if (notifier)
                    invalid.push_back(notifier);
            }
            continue;
        }
        if (watch.read && (revents & kReadReady))
            m_pending.push_back(watch.read);
        if (watch.write && (revents & kWriteReady))
            m_pending.push_back(watch.write);
        if (watch.exception && (revents & kExceptionReady))
            m_pending.push_back(watch.exception);
    }
    // Closed while watched: no longer watched, or every wait would end at once.
    for (QSocketNotifier *notifier : invalid)
        notifier->setEnabled(false);
    // A notifier's slot may drop or make others: one dropped meanwhile is
    // not delivered.
    for (size_t i = 0; i < m_pending.size(); ++i) {
        QSocketNotifier *notifier = m_pending[i];
        if (!notifier)
            continue;
        m_pending[i] = nullptr;
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &event);
        delivered = true;
    }
    m_pending.clear();
    return delivered;
}

void PollEventDispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
    Q_ASSERT(notifier);
    const int fd = int(notifier->socket());
    if (fd < 0) {
        qWarning("QSocketNotifier: Internal error: the descriptor is negative");
        return;
    }
    Watch &watch = m_watches[fd];
    QSocketNotifier **slot = nullptr;
    switch (notifier->type()) {
    case QSocketNotifier::Read:
        slot = &watch.read;
        break;
    case QSocketNotifier::Write:
        slot = &watch.write;
        break;
    case QSocketNotifier::Exception:
        slot = &watch.exception;
        break;
    }
    if (*slot && *slot != notifier) {
        qWarning("QSocketNotifier: Multiple socket notifiers for same socket %d and type %d", fd,
                 int(notifier->type()));
    }
    *slot = notifier;
}

void PollEventDispatcher::unregisterSocketNotifier(QSocketNotifier *notifier)
{
    Q_ASSERT(notifier);
    dropPending(notifier);
    const auto found = m_watches.find(int(notifier->socket()));
    if (found == m_watches.end())
        return;
    Watch &watch = found->second;
    for (QSocketNotifier **slot : {&watch.read, &watch.write, &watch.exception}) {
        if (*slot == notifier)
            *slot = nullptr;
    }
    if (watch.empty())
        m_watches.erase(found);
}

void PollEventDispatcher::dropPending(QSocketNotifier *notifier)
{
    std::replace(m_pending.begin(), m_pending.end(), notifier, static_cast<QSocketNotifier *>(nullptr));
}

void PollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object)
{
    Q_ASSERT(timerId > 0 && interval >= 0 && object);
    unregisterTimer(timerId);
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(interval);
    m_timers.emplace(timerId, Timer{interval, timerType, object, due, ++m_nextSerial});
    m_timerQueue.emplace(due, timerId);
}

bool PollEventDispatcher::unregisterTimer(int timerId)
{
    const auto found = m_timers.find(timerId);
    if (found == m_timers.end())
        return false;
    m_timerQueue.erase({found->second.due, timerId});
    m_timers.erase(found);
    return true;
}

bool PollEventDispatcher::unregisterTimers(QObject *object)
{
    bool any = false;
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->second.object == object) {
            m_timerQueue.erase({it->second.due, it->first});
            it = m_timers.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> PollEventDispatcher::registeredTimers(QObject *object) const
{
    QList<TimerInfo> timers;
    for (const auto &[id, timer] : m_timers) {
        if (timer.object == object) {
            timers.append(TimerInfo(id, int(std::min<qint64>(timer.intervalMs, std::numeric_limits<int>::max())),
                                    timer.type));
        }
    }
    return timers;
}

int PollEventDispatcher::remainingTime(int timerId)
{
    const auto found = m_timers.find(timerId);
    if (found == m_timers.end())
        return -1;
    const auto left = found->second.due - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // Whole milliseconds, rounded up: a timer is never said to be due before it is.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return int(std::min<qint64>(ms, std::numeric_limits<int>::max()));
}

int PollEventDispatcher::msUntilNextTimer() const
{
    const Clock::time_point now = Clock::now();
    for (const auto &[due, id] : m_timerQueue) {
        if (m_timers.at(id).firing)
            continue;
        if (due <= now)
            return 0;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
        return int(std::min<qint64>(ms, std::numeric_limits<int>::max()));
    }
    return -1;
}

bool PollEventDispatcher::activateTimers()
{
    if (m_timerQueue.empty())
        return false;
    const Clock::time_point now = Clock::now();
    // The timers due now, as they are now: one that is registered again
    // while this pass delivers is due in a later pass, not in this one.
    std::vector<std::pair<int, quint64>> due;
    for (const auto &[when, id] : m_timerQueue) {
        if (when > now)
            break;
        const Timer &timer = m_timers.at(id);
        if (!timer.firing)
            due.emplace_back(id, timer.serial);
    }
    bool delivered = false;
    for (const auto &[id, serial] : due) {
        auto found = m_timers.find(id);
        if (found == m_timers.end() || found->second.serial != serial || found->second.firing)
            continue;
        Timer &timer = found->second;
        // Its next time first, so that its event may stop or start it again.
        m_timerQueue.erase({timer.due, id});
        timer.due += std::chrono::milliseconds(timer.intervalMs);
        // A timer that fell behind skips the times it missed.
        if (timer.due < now)
            timer.due = now + std::chrono::milliseconds(timer.intervalMs);
        m_timerQueue.emplace(timer.due, id);
        timer.firing = true;
        QObject *object = timer.object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        delivered = true;
        found = m_timers.find(id);
        if (found != m_timers.end() && found->second.serial == serial)
            found->second.firing = false;
    }
    return delivered;
}

void PollEventDispatcher::wakeUp()
{
    // One write at most for all the wake-ups until the thread looks, and
    // none while it is awake: it looks at its posted events before it
    // sleeps.
    if (m_wakePending.exchange(true))
        return;
    if (m_sleeping.load())
        signalWakeUp();
}

void PollEventDispatcher::interrupt()
{
    m_interrupted.store(true);
    // The thread may have looked at its posted events already.
    if (m_sleeping.load())
        signalWakeUp();
    wakeUp();
}

void PollEventDispatcher::signalWakeUp()
{
    const std::uint64_t one = 1;
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

#include "moc_polleventdispatcher.cpp"
