#include "outputchannel.h"

#include <QThread>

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
    auto ending = std::make_shared<Ending>();
    m_worker = QThread::create([work = prepare(order), ending] { *ending = work(); });
    m_worker->setObjectName(QStringLiteral("OrvoLink delivery"));
    connect(m_worker, &QThread::finished, this, [this, ending, total] {
        // The thread is past its work: what it still holds (its event
        // dispatcher's descriptor) goes before the delivery ends.
        m_worker->wait();
        m_worker->deleteLater();
        m_worker = nullptr;
        if (!ending->error.isError())
            emit progress(total, total);
        emit ended(ending->error, ending->message);
    });
    m_worker->start();
}

#include "moc_outputchannel.cpp"
