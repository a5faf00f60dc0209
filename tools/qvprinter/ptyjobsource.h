#pragma once

#include "faultplan.h"
#include "orvoerror.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <optional>

class VirtualPrinter;

// Jobs over a serial line: a pseudo-terminal whose device is linked at a
// path the user names, so that a serial port setting (or the device map)
// can point at it. A serial line has no end of job: a job is what arrives
// until the line has been quiet for the quiet gap.
//
// A fault plan makes it misbehave on purpose: hold the line so that no byte
// is taken (cts-off), or hang up part way through a job and come back on a
// new line at the same path (hang-up-after).
class PtyJobSource : public QObject, public FaultControl
{
    Q_OBJECT

public:
    struct Settings {
        QString linkPath;
        int quietMs = 500;
        bool once = false;
        FaultPlan faults;
    };

    PtyJobSource(VirtualPrinter &printer, const Settings &settings, QObject *parent = nullptr);
    // Closes the pty and removes the link if it still points at it.
    ~PtyJobSource() override;

    // Creates the pty in raw mode (bytes 00 to FF pass unchanged) and links
    // it at the path. An existing link there is replaced; any other file is
    // left alone and is an error.
    [[nodiscard]] OrvoError open();
    // The pty's device, "/dev/pts/3".
    QString deviceName() const { return m_deviceName; }
    // Ends the job being read as interrupted and stops.
    void stop();
    // From the next job on; a job being read keeps its plan.
    void setNextFaults(const FaultPlan &plan) override;

signals:
    void finished();

private:
    // Creates a pty and links it at the path, over an earlier link.
    [[nodiscard]] OrvoError openLine();
    void readAvailable();
    void beginJob();
    void endJob();
    // Closes the line as a printer that hangs up, reports the job, and
    // comes back on a new line unless this was the last job.
    void hangUp();
    void finish();
    void close();
    // Puts a plan waiting for the end of a job in force.
    void applyFaults(const FaultPlan &plan);
    void applyWaitingFaults();

    VirtualPrinter &m_printer;
    Settings m_settings;
    int m_master = -1;
    // Held open so that the line stays up between the clients' opens.
    int m_slave = -1;
    QString m_deviceName;
    bool m_linked = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_quiet;
    bool m_done = false;
    qint64 m_read = 0;  // of the current job
    std::optional<FaultPlan> m_nextFaults;
};
