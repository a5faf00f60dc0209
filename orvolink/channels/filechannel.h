#pragma once

#include "outputchannel.h"

// Print To File: the output file is created or emptied and holds exactly the
// job. The path is used unchanged.
class FileChannel : public ImmediateChannel
{
    Q_OBJECT

public:
    using ImmediateChannel::ImmediateChannel;

protected:
    Ending deliver(const OrvoComm &control) override;
};
