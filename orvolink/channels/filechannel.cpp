#include "filechannel.h"

#include "orvocomm.h"
#include "sequentialoutput.h"

ImmediateChannel::Outcome FileChannel::deliver(const OrvoComm &control, MessageSink &)
{
    OrvoError error;
    if (control.OutputFile().isEmpty())
        error = {OrvoError::BadFileName, QStringLiteral("Bad file name or number: no output file is set")};
    else
        error = SequentialOutput::write(control.OutputFile(), control.printJob(), SequentialOutput::Target::File);
    return {error, error};
}
