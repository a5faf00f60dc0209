#pragma once

#include "outputchannel.h"

#include <QHash>

// Direct Parallel: the job goes to the chosen port's device in one write,
// with no line end after it. Port n's device comes from `overrides`, else the
// user's device map, else the system's usual printer device.
class ParallelChannel : public WorkerChannel
{
    Q_OBJECT

public:
    explicit ParallelChannel(QHash<QString, QString> overrides = {}, QObject *parent = nullptr);

protected:
    Work prepare(const DeliveryOrder &order) override;

private:
    QHash<QString, QString> m_overrides;
};
