#pragma once

#include "orvoerror.h"

#include <QByteArrayView>
#include <QString>

#include <memory>

// One printer of the system's print spooler, as the spooler channel uses it:
// opened by name, given one raw job, closed. Every request to the spooler
// has a deadline of a few seconds. The real one talks to CUPS; a test can
// put a scripted one in its place.
class SpoolerPrinter
{
public:
    virtual ~SpoolerPrinter() = default;

    // Connects to the spooler and finds the printer. Fails with 68 Device
    // unavailable for a printer the spooler does not know or a spooler that
    // is not running (each said so), 24 Device timeout for a spooler that
    // does not answer.
    [[nodiscard]] virtual OrvoError open(const QString &name) = 0;

    // One job named `jobName` of one raw document holding `bytes`
    // unchanged, written in one piece. A printer that is stopped or does not
    // accept jobs, a refused job, a failed write and a spooler that goes
    // away are errors; a job created but not finished is cancelled. The
    // spooler holds no document without data, so an empty job creates no
    // job: there is nothing to deliver.
    [[nodiscard]] virtual OrvoError printRaw(const QString &jobName, QByteArrayView bytes) = 0;
};

// A printer of the CUPS scheduler that the user's environment names: the
// spooler module's.
std::unique_ptr<SpoolerPrinter> cupsSpoolerPrinter();

// The same printer through the spooler module, which the first one made
// loads (spoolerclient.h); a printer whose every request fails with 68,
// saying why, when the module cannot be loaded.
std::unique_ptr<SpoolerPrinter> systemSpoolerPrinter();
