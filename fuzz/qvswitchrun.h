#pragma once

#include "fakechannels.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The qvswitch command line run in process, for the targets that read what
// it reads: nothing can be sent or read. The control's channels record their
// jobs in memory, the spooler is a fixed list ("Receipt", "Kitchen"), a data
// file's bytes are its path's own (a path that starts with "missing" does
// not exist), host names are never looked up, and standard output and error
// are kept in memory. Files the arguments name (--profile, --targets) are
// read as the program reads them.
namespace Fuzz {

struct QvswitchRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
    std::shared_ptr<FakeDeliveries> deliveries;
    // The data files print-file asked for, in order.
    QStringList readPaths;
    // The control's messages ("Open Printer Error!").
    QStringList messages;

    // The command line and its outcome, for a failure's message.
    QString describe(const QStringList &arguments) const;
};

QvswitchRun runQvswitch(const QList<QByteArray> &arguments);

} // namespace Fuzz
