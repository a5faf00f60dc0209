#include "outputchannel.h"

#include "polleventdispatcher.h"

#include <QThread>

void OutputChannel::noteAcknowledged(qint64 acknowledged, bool announce)
{
    const qint64 now = std::clamp(acknowledged, m_figures.acknowledged, m_figures.sent);
    if (now == m_figures.acknowledged && !announce)
        return;
    m_figures.acknowledged = now;
    emit progress(now, m_figures.total);
}

WorkerChannel::~WorkerChannel()
{
    if (m_worker) {
        m_worker->disconnect(this);
        QThread *worker = m_worker;
        connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    }
}

void WorkerChannel::start(const DeliveryOrder &order)
{
    const qint64 total = order.job.take().size();
    beginFigures(total);
    auto ending = std::make_shared<Ending>();
    m_worker = QThread::create([work = prepare(order), ending] { *ending = work(); });
    m_worker->setObjectName(QStringLiteral("OrvoLink delivery"));
    // The work runs no events: the least of dispatchers will do.
    m_worker->setEventDispatcher(new PollEventDispatcher);
    connect(m_worker, &QThread::finished, this, [this, ending, total] {
        // The thread is past its work: what it still holds (its event
        // dispatcher's descriptor) goes before the delivery ends.
        m_worker->wait();
        m_worker->deleteLater();
        m_worker = nullptr;
        const qint64 handedOver =
            !ending->error.isError() || ending->handedOver < 0 ? total : std::min(ending->handedOver, total);
        noteSent(handedOver);
        noteAcknowledged(handedOver);
        emit ended(ending->error, ending->message);
    });
    m_worker->start();
}

#include "moc_outputchannel.cpp"
