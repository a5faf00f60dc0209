#pragma once

#include "orvocomm.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

class QTextStream;
class TargetList;

// The command line's side of a run to many printers: a control per target,
// the deliveries, a progress line, Ctrl-C, and the result at the end.
namespace FleetCommand {

struct Options {
    int jobs = 8;
    // A target that hands nothing to its channel for this long fails.
    int stallMs = 30000;
    // One JSON object per target a line in place of the table.
    bool json = false;
    // Standard error is a terminal: it shows a progress line.
    bool terminal = false;
    // The services of each target's control; empty: the system's.
    std::function<OrvoCommServices(const QHash<QString, QString> &deviceOverrides)> services;
};

// Sends `job` to every target and writes how each went to `out`: the table
// when there is more than one target, the JSON lines when asked; a single
// target's failure goes to `err` as "qvswitch: Error N: description".
// The first Ctrl-C starts no further deliveries and lets those under way
// end or reach their deadline, a second one cancels them; the result shows
// what happened either way. Returns 0 when every target got every byte,
// else 1.
int run(const TargetList &targets, const QByteArray &job, const Options &options, QTextStream &out,
        QTextStream &err);

} // namespace FleetCommand
