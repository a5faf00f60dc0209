// The live page's thread: when stop() returns, the thread has ended, its
// thread-exit work included, so a program can leave main() right after.
#include "livethread.h"

#include "testsupport.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <pthread.h>

namespace {

// What a library keeps per thread and frees in a thread-specific key's
// destructor, as the TLS library does: those run after everything else of
// the thread, Qt's own thread end included.
struct ThreadExit {
    std::atomic<bool> stopReturned{false};
    std::atomic<bool> ended{false};
};

void keyDestructor(void *value)
{
    auto *exit = static_cast<ThreadExit *>(value);
    // Slow, as freeing a library's state on a busy machine can be: a stop()
    // that does not wait for the thread's end returns meanwhile, which ends
    // this wait at once; a stop() that waits lets it run out.
    const QDeadlineTimer slow(300);
    while (!exit->stopReturned.load() && !slow.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    exit->ended = true;
}

TEST(LiveThread, StopReturnsOnlyOnceTheThreadHasRunItsThreadExitWork)
{
    pthread_key_t key;
    ASSERT_EQ(pthread_key_create(&key, keyDestructor), 0);
    ThreadExit exit;
    {
        LiveThread thread(QByteArrayLiteral("live test"));
        thread.start();
        ASSERT_TRUE(thread.isRunning());
        QMetaObject::invokeMethod(
            thread.context(), [&] { pthread_setspecific(key, &exit); }, Qt::BlockingQueuedConnection);
        thread.stop();
        const bool endedFirst = exit.ended.load();
        exit.stopReturned = true;
        EXPECT_TRUE(endedFirst) << "stop() returned while the thread was still ending";
        EXPECT_FALSE(thread.isRunning());
        EXPECT_EQ(thread.context(), nullptr);
    }
    // Where it did not wait, the thread still holds `exit`.
    EXPECT_TRUE(waitUntil([&] { return exit.ended.load(); }));
    pthread_key_delete(key);
}

TEST(LiveThread, RunsQueuedCallsOnItsOwnThreadAndStopsTwiceOrNeverStarted)
{
    LiveThread never(QByteArrayLiteral("live never"));
    never.stop();
    EXPECT_FALSE(never.isRunning());

    LiveThread thread(QByteArrayLiteral("live test"));
    thread.start();
    std::thread::id ranOn;
    char name[16] = {};
    QMetaObject::invokeMethod(
        thread.context(),
        [&] {
            ranOn = std::this_thread::get_id();
            pthread_getname_np(pthread_self(), name, sizeof name);
        },
        Qt::BlockingQueuedConnection);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_STREQ(name, "live test");
    // A call queued just before the stop still runs, on the thread.
    std::atomic<bool> late{false};
    QMetaObject::invokeMethod(thread.context(), [&] { late = true; }, Qt::QueuedConnection);
    thread.stop();
    EXPECT_TRUE(late.load());
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
}

} // namespace
