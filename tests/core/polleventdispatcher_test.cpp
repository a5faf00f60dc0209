// The library's event dispatcher, on a thread of the test's own as a host's
// thread would have it: timers, descriptors, posted events and wake-ups
// from other threads, each with a deadline of its own.
#include "polleventdispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

constexpr int kDeadlineMs = 10000;

// Runs `body` on a new thread that has the library's dispatcher, as a host
// thread gets it on its first instance.
void onHostThread(const std::function<void()> &body)
{
    // A plain std::thread has no Qt dispatcher until one is installed, so the install must come
    // before the body creates any timer or notifier.
    std::thread thread([&body] {
        PollEventDispatcher::installOnCurrentThread();
        // A failed ASSERT returns only from this lambda: the body is skipped and the thread still
        // ends and is joined.
        ASSERT_NE(dynamic_cast<PollEventDispatcher *>(QThread::currentThread()->eventDispatcher()), nullptr);
        body();
    });
    // Joining before the return keeps `body`, and whatever the tests capture by reference, alive
    // for as long as the thread uses them.
    thread.join();
}

// Runs the thread's loop until `done` or the deadline; true when done.
bool runUntil(QEventLoop &loop, const std::function<bool()> &done)
{
    // This timer belongs to the same thread, so it also wakes a WaitForMoreEvents that would
    // otherwise sleep for good when the awaited event never comes.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(kDeadlineMs);
    // `done` is asked before the first wait, so a condition that already holds returns without
    // sleeping. A single-shot timer is inactive once it has fired, which ends the loop at the
    // deadline.
    while (!done() && deadline.isActive())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    // Asked once more, so a condition met in the same pass as the deadline still counts as done.
    return done();
}

// Owns both ends of a pipe. Declared before the notifiers that watch it, it is destroyed after
// them, so no notifier outlives its descriptor.
struct Pipe {
    int fds[2] = {-1, -1};
    // O_NONBLOCK lets a slot read until the pipe is empty without blocking the loop.
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe()
    {
        for (int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    void put() const { ASSERT_EQ(::write(fds[1], "x", 1), 1); }
};

} // namespace

TEST(PollEventDispatcher, TimersFireOnTimeInTheirOrderAndStopWhenStopped)
{
    onHostThread([] {
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        QList<int> order;
        qint64 firstAt = -1;
        // The 60 ms timer is started before the 20 ms one, so the expected {20, 60} can only come
        // from due times, not from the order of registration. They are precise timers because a
        // coarse one may fire a little early and break the check that the first came at 20 ms or
        // later.
        QTimer::singleShot(60, Qt::PreciseTimer, &loop, [&] { order << 60; });
        QTimer::singleShot(20, Qt::PreciseTimer, &loop, [&] {
            firstAt = clock.elapsed();
            order << 20;
        });
        // A repeating timer that stops itself from its third timeout.
        QTimer repeating;
        int repeats = 0;
        QObject::connect(&repeating, &QTimer::timeout, [&] {
            // Stopping from inside the timeout makes the dispatcher drop a timer it is just
            // delivering.
            if (++repeats == 3)
                repeating.stop();
        });
        repeating.start(5);
        EXPECT_TRUE(runUntil(loop, [&] { return order.size() == 2 && !repeating.isActive(); }));
        EXPECT_EQ(order, (QList<int>{20, 60}));
        EXPECT_GE(firstAt, 20);
        EXPECT_EQ(repeats, 3);
        // Stopped is stopped: nothing more comes while other timers run.
        bool later = false;
        // 30 ms is six intervals of the 5 ms timer, so one still registered would raise the count
        // above 3.
        QTimer::singleShot(30, &loop, [&] { later = true; });
        EXPECT_TRUE(runUntil(loop, [&] { return later; }));
        EXPECT_EQ(repeats, 3);
    });
}

TEST(PollEventDispatcher, TheRemainingTimeOfATimerAndTheTimersOfAnObject)
{
    onHostThread([] {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(5000);
        // No loop runs in this test, so the timer cannot fire. The lower bound of 4000 leaves a
        // slow machine a second between start and question.
        const int left = timer.remainingTime();
        EXPECT_GT(left, 4000);
        EXPECT_LE(left, 5000);
        QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher();
        const QList<QAbstractEventDispatcher::TimerInfo> timers = dispatcher->registeredTimers(&timer);
        ASSERT_EQ(timers.size(), 1);
        EXPECT_EQ(timers.first().interval, 5000);
        EXPECT_EQ(timers.first().timerType, Qt::PreciseTimer);
        timer.stop();
        // -1 is Qt's answer for a timer that is not active, as opposed to 0 for one that is
        // overdue.
        EXPECT_EQ(timer.remainingTime(), -1);
        EXPECT_TRUE(dispatcher->registeredTimers(&timer).isEmpty());
    });
}

TEST(PollEventDispatcher, ALoopRunFromATimersOwnTimeoutDoesNotDeliverItAgain)
{
    onHostThread([] {
        QEventLoop outer;
        QTimer timer;
        int timeouts = 0;
        bool innerDone = false;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // Only the first timeout opens the inner loop; later ones just count.
            if (++timeouts > 1)
                return;
            // A modal wait inside the timeout: the timer is due again and
            // again meanwhile, but its own timeout is still running.
            QEventLoop inner;
            bool other = false;
            QTimer::singleShot(50, &inner, [&] { other = true; });
            // With an interval of 1 ms the timer falls due many times in these 50 ms, yet the
            // count must stay at 1 while the other timer still gets through.
            EXPECT_TRUE(runUntil(inner, [&] { return other; }));
            EXPECT_EQ(timeouts, 1);
            innerDone = true;
        });
        timer.start(1);
        // Waiting for a second timeout shows that the timer is only held back while its slot runs,
        // and comes again after it returns.
        EXPECT_TRUE(runUntil(outer, [&] { return innerDone && timeouts >= 2; }));
        timer.stop();
    });
}

TEST(PollEventDispatcher, ADescriptorIsReportedWhenReadyAndNotBefore)
{
    onHostThread([] {
        Pipe pipe;
        QEventLoop loop;
        QSocketNotifier readable(pipe.fds[0], QSocketNotifier::Read);
        int reports = 0;
        QObject::connect(&readable, &QSocketNotifier::activated, [&] {
            ++reports;
            char byte;
            // Empties the pipe. A byte left behind would keep the descriptor ready and be reported
            // again in the next pass, and the exact counts below would not hold.
            while (::read(pipe.fds[0], &byte, 1) == 1) {
            }
        });
        // Nothing to read: a short wait reports nothing.
        bool waited = false;
        QTimer::singleShot(30, &loop, [&] { waited = true; });
        EXPECT_TRUE(runUntil(loop, [&] { return waited; }));
        EXPECT_EQ(reports, 0);
        pipe.put();
        EXPECT_TRUE(runUntil(loop, [&] { return reports == 1; }));
        // Disabled, it reports nothing however ready it is.
        readable.setEnabled(false);
        pipe.put();
        waited = false;
        QTimer::singleShot(30, &loop, [&] { waited = true; });
        EXPECT_TRUE(runUntil(loop, [&] { return waited; }));
        EXPECT_EQ(reports, 1);
        readable.setEnabled(true);
        // No new byte is written here: the one put while the notifier was disabled is still in the
        // pipe, so enabling it must be enough for the second report.
        EXPECT_TRUE(runUntil(loop, [&] { return reports == 2; }));
    });
}

TEST(PollEventDispatcher, ANotifierDroppedByAnotherOnesSlotIsNotDelivered)
{
    onHostThread([] {
        Pipe first, second;
        // Both pipes are filled before the loop first runs, so that one poll finds both ready.
        first.put();
        second.put();
        QEventLoop loop;
        auto *a = new QSocketNotifier(first.fds[0], QSocketNotifier::Read);
        auto *b = new QSocketNotifier(second.fds[0], QSocketNotifier::Read);
        int delivered = 0;
        // Whichever comes first deletes the other: both are ready in the
        // same poll, and the deleted one must not be delivered.
        QObject::connect(a, &QSocketNotifier::activated, [&] {
            ++delivered;
            delete b;
            b = nullptr;
            // The byte is never read, so the surviving notifier has to disable itself or it would
            // be reported again and spoil the count of 1.
            a->setEnabled(false);
        });
        QObject::connect(b, &QSocketNotifier::activated, [&] {
            ++delivered;
            delete a;
            a = nullptr;
            b->setEnabled(false);
        });
        EXPECT_TRUE(runUntil(loop, [&] { return delivered > 0; }));
        bool waited = false;
        // Further passes give a stale delivery of the deleted notifier the chance to show up.
        QTimer::singleShot(30, &loop, [&] { waited = true; });
        EXPECT_TRUE(runUntil(loop, [&] { return waited; }));
        EXPECT_EQ(delivered, 1);
        // The slot that ran set the other pointer to null, so one of these deletes does nothing
        // and the other frees the survivor.
        delete a;
        delete b;
    });
}

TEST(PollEventDispatcher, AWriteNotifierReportsRoomAndAHangUp)
{
    onHostThread([] {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
        QEventLoop loop;
        QSocketNotifier writable(pair[0], QSocketNotifier::Write);
        int reports = 0;
        QObject::connect(&writable, &QSocketNotifier::activated, [&] {
            ++reports;
            // An empty socket is always writable, so a write notifier left enabled would report in
            // every pass.
            writable.setEnabled(false);
        });
        EXPECT_TRUE(runUntil(loop, [&] { return reports == 1; }));
        // Full, then the peer goes: the hang-up wakes the writer, which
        // then learns of it by writing.
        char block[4096] = {};
        // Sends until the buffer is full and send() fails instead of blocking. From then on the
        // socket has no room, and the 30 ms wait below must bring no report.
        while (::send(pair[0], block, sizeof block, MSG_DONTWAIT) > 0) {
        }
        writable.setEnabled(true);
        bool waited = false;
        QTimer::singleShot(30, &loop, [&] { waited = true; });
        EXPECT_TRUE(runUntil(loop, [&] { return waited; }));
        EXPECT_EQ(reports, 1);
        ::close(pair[1]);
        EXPECT_TRUE(runUntil(loop, [&] { return reports == 2; }));
        ::close(pair[0]);
    });
}

TEST(PollEventDispatcher, AClosedDescriptorIsDisabledInsteadOfEndingEveryWait)
{
    onHostThread([] {
        // Bare descriptors rather than a Pipe, whose destructor would close the same numbers a
        // second time.
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        QEventLoop loop;
        QSocketNotifier readable(fds[0], QSocketNotifier::Read);
        ::close(fds[0]);
        ::close(fds[1]);
        // poll() returns at once for a closed descriptor, so a notifier left enabled would turn
        // each wait into a busy loop. The dispatcher has to disable it, and that is what ends this
        // wait.
        EXPECT_TRUE(runUntil(loop, [&] { return !readable.isEnabled(); }));
    });
}

TEST(PollEventDispatcher, AnotherThreadWakesALoopThatWaitsForNothingElse)
{
    // Hands the receiver to the other thread, which spins until it is set. It is stored only once
    // the receiver exists on the host thread, so the queued call is delivered there.
    std::atomic<QObject *> target{nullptr};
    std::atomic<bool> quit{false};
    std::thread poster([&] {
        while (!target.load())
            std::this_thread::yield();
        // The loop below sleeps with no timer and no descriptor of its own.
        QMetaObject::invokeMethod(target.load(), [&] { quit = true; }, Qt::QueuedConnection);
    });
    onHostThread([&] {
        QObject receiver;
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        target = &receiver;
        // No deadline timer in this loop: a lost wake-up would hang, so the
        // test's own time-out is the deadline.
        while (!quit && clock.elapsed() < kDeadlineMs)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        EXPECT_TRUE(quit);
        // The poster may still be inside invokeMethod when its call has already run here, so it is
        // joined before the receiver goes out of scope.
        poster.join();
    });
}

TEST(PollEventDispatcher, ManyWakeUpsFromOtherThreadsAreNeverLost)
{
    constexpr int kPosts = 2000;
    std::atomic<QObject *> target{nullptr};
    std::atomic<int> received{0};
    std::thread poster([&] {
        while (!target.load())
            std::this_thread::yield();
        for (int i = 0; i < kPosts; ++i) {
            QMetaObject::invokeMethod(target.load(), [&] { ++received; }, Qt::QueuedConnection);
            // Yielding after every seventh post mixes bursts with pauses, so that some posts meet
            // a busy loop and others one about to sleep.
            if (i % 7 == 0)
                std::this_thread::yield();
        }
    });
    onHostThread([&] {
        QObject receiver;
        QEventLoop loop;
        target = &receiver;
        // Each post must arrive: if the wake-up for the last one were lost, the count would stay
        // short of 2000 until the deadline.
        EXPECT_TRUE(runUntil(loop, [&] { return received == kPosts; }));
        poster.join();
    });
}

TEST(PollEventDispatcher, AnInterruptFromAnotherThreadEndsTheWait)
{
    std::atomic<QAbstractEventDispatcher *> dispatcher{nullptr};
    std::atomic<bool> stop{false};
    std::thread interrupter([&] {
        while (!dispatcher.load())
            std::this_thread::yield();
        // Set before the interrupt, because a loop woken first could still read false and go back
        // to sleep.
        stop = true;
        dispatcher.load()->interrupt();
    });
    onHostThread([&] {
        QEventLoop loop;
        // The deadline only ends a wait that nothing else ends; it is not
        // what the test waits for.
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.start(kDeadlineMs);
        dispatcher = QThread::currentThread()->eventDispatcher();
        while (!stop && deadline.isActive())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        // A deadline still running proves that the interrupt ended the wait and not the timer.
        EXPECT_TRUE(deadline.isActive());
        interrupter.join();
    });
}

TEST(PollEventDispatcher, EventsPostedWithoutEndHoldUpNoDescriptor)
{
    onHostThread([] {
        Pipe pipe;
        QEventLoop loop;
        QObject spinner;
        bool spinning = true;
        int spins = 0;
        // Each run queues the next one, so the posted events never run out while `spinning` is
        // true. It is a std::function because it has to name itself.
        std::function<void()> spin = [&] {
            ++spins;
            if (spinning)
                QMetaObject::invokeMethod(&spinner, spin, Qt::QueuedConnection);
        };
        QMetaObject::invokeMethod(&spinner, spin, Qt::QueuedConnection);
        QSocketNotifier readable(pipe.fds[0], QSocketNotifier::Read);
        bool read = false;
        QObject::connect(&readable, &QSocketNotifier::activated, [&] { read = true; });
        pipe.put();
        bool timedOut = false;
        QTimer::singleShot(20, &loop, [&] { timedOut = true; });
        // Both must come through the flood, the descriptor and the 20 ms timer: neither may wait
        // for the queue to become empty.
        EXPECT_TRUE(runUntil(loop, [&] { return read && timedOut; }));
        EXPECT_GT(spins, 0);
        spinning = false;
        // One call is still queued at this point. With `spinning` false it runs without posting
        // another, so the chain ends while its captured variables still exist.
        loop.processEvents();
    });
}

TEST(PollEventDispatcher, AThreadWithADispatcherKeepsIt)
{
    // Runs on the test's own thread and not through onHostThread, because it needs a thread that
    // already has a dispatcher.
    QThread *thread = QThread::currentThread();
    QAbstractEventDispatcher *before = thread->eventDispatcher();
    ASSERT_NE(before, nullptr);
    // Installing must do nothing here: timers and notifiers already registered with the present
    // dispatcher would be lost with it.
    PollEventDispatcher::installOnCurrentThread();
    EXPECT_EQ(thread->eventDispatcher(), before);
}
