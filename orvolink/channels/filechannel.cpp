// Print To File: the file is created or emptied and holds exactly the job.
#include "../core/dispatch.h"
#include "../platform/sequentialoutput.h"

namespace Dispatch {

OrvoError printToFile(const QString &path, const QByteArray &job)
{
    if (path.isEmpty())
        return {OrvoError::BadFileName, QStringLiteral("Bad file name or number: no output file is set")};
    return SequentialOutput::write(path, job, SequentialOutput::Target::File);
}

} // namespace Dispatch
