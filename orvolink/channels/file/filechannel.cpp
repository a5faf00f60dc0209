/*
 * Turns a print order into work that writes its job to the output file.
 */
#include "filechannel.h"

#include "sequentialoutput.h"

WorkerChannel::Work FileChannel::prepare(const DeliveryOrder &order)
{
    const QString &path = order.outputFile;
    if (path.isEmpty()) {
        return refuse({OrvoError::BadFileName, QStringLiteral("Bad file name or number: no output file is set")});
    }
    // The work carries its own path and job, so it needs nothing from the order later.
    return [path, job = order.job.take()] {
        bool reached = false;
        const OrvoError error = SequentialOutput::write(path, job, SequentialOutput::Target::File, {}, &reached);
        return Ending{error, {}, reached ? -1 : 0};
    };
}

#include "moc_filechannel.cpp"
