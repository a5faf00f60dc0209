#pragma once

#include "../core/orvoerror.h"

#include <QByteArray>
#include <QString>

// Sequential output to a path: open, write the whole job, close. The output
// is closed on every path, and a failure of any of the three steps, a short
// write included, is returned with the system's reason.
namespace SequentialOutput {

enum class Target {
    File,   // created, or emptied when it exists
    Device, // must exist; never created
};

OrvoError write(const QString &path, const QByteArray &bytes, Target target);

} // namespace SequentialOutput
