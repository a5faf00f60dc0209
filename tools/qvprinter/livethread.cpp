#include "livethread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSemaphore>

#include <pthread.h>

LiveThread::LiveThread(QByteArray name)
    : m_name(std::move(name))
{
}

LiveThread::~LiveThread()
{
    stop();
}

void LiveThread::start()
{
    if (m_thread.joinable())
        return;
    QSemaphore ready;
    m_thread = std::thread([this, &ready] {
        pthread_setname_np(pthread_self(), m_name.left(15).constData());
        // The loop gives the thread its event dispatcher before anything
        // is queued to it, so sockets and timers made here have one.
        QEventLoop loop;
        QObject context;
        m_loop = &loop;
        m_context = &context;
        ready.release();
        loop.exec();
        // What was left for deletion, here and not at thread exit: the
        // objects still belong to a thread with its dispatcher.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    ready.acquire();
}

void LiveThread::stop()
{
    if (!m_thread.joinable())
        return;
    QEventLoop *loop = m_loop;
    QMetaObject::invokeMethod(m_context, [loop] { loop->quit(); }, Qt::QueuedConnection);
    // join(), unlike QThread::wait(), returns after the thread's
    // thread-local destructors, Qt's and the TLS library's, have run.
    m_thread.join();
    m_context = nullptr;
    m_loop = nullptr;
}
