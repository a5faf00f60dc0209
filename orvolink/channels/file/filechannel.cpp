/*
 * Turns a print-to-file request into a Work closure that writes the job or reports the missing
 * path.
 */
#include "filechannel.h"

#include "orvocomm.h"
#include "sequentialoutput.h"

WorkerChannel::Work FileChannel::prepare(const OrvoComm &control)
{
    const QString path = control.OutputFile();
    if (path.isEmpty()) {
        return [] {
            return Ending{{OrvoError::BadFileName, QStringLiteral("Bad file name or number: no output file is set")}};
        };
    }
    // Path and job are captured by value, so the closure never reads the control.
    return [path, job = control.jobToDeliver()] {
        return Ending{SequentialOutput::write(path, job, SequentialOutput::Target::File)};
    };
}

#include "moc_filechannel.cpp"
