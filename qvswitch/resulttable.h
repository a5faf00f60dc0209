#pragma once

#include "fleetdelivery.h"

#include <QList>
#include <QString>

// How a run to many printers went, for people and for programs.
namespace ResultTable {

// One row per target in list order: the target, the bytes handed over, the
// seconds its delivery took and "delivered" or the error's number and
// description; under it a count of what was delivered and what failed.
//
//     TARGET               BYTES  SECONDS  RESULT
//     tcp://10.1.0.21         22     1.01  delivered
//     tcp://10.1.0.22          0     0.00  Error 10061: Connection refused: ...
//     1 of 2 delivered, 1 failed
QString table(const QList<FleetDelivery::Target> &targets, const QList<FleetDelivery::Outcome> &outcomes);

// The same as one JSON object per target a line, keys in this order:
//     {"target":"tcp://10.1.0.21","result":"delivered","error":0,
//      "description":"","bytes":22,"seconds":1.013}
// "result" is "delivered", "failed" or "not started".
QString jsonLines(const QList<FleetDelivery::Target> &targets, const QList<FleetDelivery::Outcome> &outcomes);

// "18 of 20 delivered, 2 failed" (", 3 not started" where some were not).
QString summary(const QList<FleetDelivery::Outcome> &outcomes);

} // namespace ResultTable
