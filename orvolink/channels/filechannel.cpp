/*
 * Writes the job to the output file within deliver() itself and returns the outcome as an Ending.
 */
#include "filechannel.h"

#include "orvocomm.h"
#include "sequentialoutput.h"

ImmediateChannel::Ending FileChannel::deliver(const OrvoComm &control)
{
    OrvoError error;
    if (control.OutputFile().isEmpty())
        error = {OrvoError::BadFileName, QStringLiteral("Bad file name or number: no output file is set")};
    else
        error = SequentialOutput::write(control.OutputFile(), control.jobToDeliver(), SequentialOutput::Target::File);
    // An empty path also ends here, with nothing written.
    return {error};
}
