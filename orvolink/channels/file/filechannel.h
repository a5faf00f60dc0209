#pragma once

#include "outputchannel.h"

// Print To File: the output file is created or emptied and holds exactly the
// job. The path is used unchanged.
class FileChannel : public WorkerChannel
{
    Q_OBJECT

public:
    using WorkerChannel::WorkerChannel;

protected:
    Work prepare(const DeliveryOrder &order) override;
};
