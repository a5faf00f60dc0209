#pragma once

#include <QByteArray>
#include <QObject>

#include <thread>

class QEventLoop;

// The live page's thread: an event loop of its own, and a thread that is
// over, its thread-exit work included, when stop() returns. A QThread is not
// enough here: its wait() returns before the thread's own thread-local
// destructors have run, and the TLS library that Qt Network brings up on
// this thread frees its per-thread state in one of them. A program that
// leaves main() then would run that library's process-exit cleanup at the
// same time, and both free the same blocks.
class LiveThread
{
public:
    // `name` is what the system shows for the thread (15 bytes at most).
    explicit LiveThread(QByteArray name);
    ~LiveThread();
    LiveThread(const LiveThread &) = delete;
    LiveThread &operator=(const LiveThread &) = delete;

    // Starts the thread; returns once its loop can take calls.
    void start();
    bool isRunning() const { return m_thread.joinable(); }
    // An object that lives on the thread: the context of the calls queued
    // to it. Only while the thread runs.
    QObject *context() const { return m_context; }
    // Ends the loop, deletes what was left for deletion on the thread, and
    // waits until the thread has ended. Nothing may be queued to the thread
    // once this begins.
    void stop();

private:
    QByteArray m_name;
    std::thread m_thread;
    QObject *m_context = nullptr;
    QEventLoop *m_loop = nullptr;
};
