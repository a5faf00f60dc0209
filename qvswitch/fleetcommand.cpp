/*
 * Delivers one job to the given targets and reports how they fared. run() hands FleetDelivery the
 * targets, the job and a function that makes a target's control, then waits in an event loop until
 * the fleet has finished, while signals drive the progress line and the Ctrl-C handling. The
 * outcomes then become JSON lines, a table or a single error, and the exit status. The callbacks
 * refer to run()'s own variables, so they work only while that call lasts.
 */
#include "fleetcommand.h"

#include "fleetdelivery.h"
#include "interruptwatch.h"
#include "messagesink.h"
#include "orvocomm.h"
#include "orvolink.h"
#include "resulttable.h"
#include "switchutility.h"
#include "targetlist.h"

#include <QEventLoop>
#include <QTextStream>

#include <memory>
#include <vector>

namespace FleetCommand {
namespace {

const QString kProgram = QStringLiteral("qvswitch");

OrvoCommServices servicesFor(const QHash<QString, QString> &deviceOverrides, const Options &options)
{
    // An unset function means the system's services. Session::finish() passes its Environment's
    // function, so a caller's own services reach each target's control too.
    return options.services ? options.services(deviceOverrides) : OrvoLink::systemServices(deviceOverrides);
}

// The controls of the targets, as the utility hosts them, each pointed at
// its target's channel. The saved window is restored once for each set of
// device names the targets use (most runs have one): every target's control
// starts from that control's settings, which is what restoring it again
// would give, at a fraction of the cost. Their own messages ("TCP/IP
// Error!") are not shown: the target's row carries the error they stand
// for, number and description.
class TargetControls
{
public:
    explicit TargetControls(const Options &options) : m_options(options) {}

    // Returns a control with `error` clear, or nullptr with `error` set. The target's channel is
    // applied to the new control, not to the restored one, which stays a clean starting point for
    // the next target.
    std::unique_ptr<OrvoComm> make(const TargetList::Target &target, OrvoError &error)
    {
        const Restored &restored = restoredFor(target.channel.deviceOverrides);
        error = restored.error;
        if (error)
            return nullptr;
        auto control = std::make_unique<OrvoComm>(*restored.control,
                                                  servicesFor(target.channel.deviceOverrides, m_options));
        control->setMessageSink(m_silent);
        error = ChannelUri::apply(target.channel, *control);
        if (error)
            return nullptr;
        return control;
    }

private:
    // The outcome of one restore, kept whether or not it worked: targets with the same overrides
    // get the same error without a second attempt.
    struct Restored {
        QHash<QString, QString> deviceOverrides;
        std::unique_ptr<OrvoComm> control;
        OrvoError error; // why the saved window could not be restored
    };

    // The result points into m_restored, and a later call that adds an entry may move it, so use
    // it before calling again.
    const Restored &restoredFor(const QHash<QString, QString> &deviceOverrides)
    {
        // Entries match on the whole map: two targets that map "COM1" to "/dev/ttyUSB0" share one,
        // while a target that maps "COM1" to another device gets its own.
        for (const Restored &restored : m_restored) {
            if (restored.deviceOverrides == deviceOverrides)
                return restored;
        }
        Restored restored{deviceOverrides, std::make_unique<OrvoComm>(servicesFor(deviceOverrides, m_options)), {}};
        // Set before the restore, so that a message raised during it is not shown either.
        restored.control->setMessageSink(m_silent);
        restored.error = SwitchUtility::restoreSavedWindow(*restored.control);
        m_restored.push_back(std::move(restored));
        return m_restored.back();
    }

    // Held by reference: the options must outlive this object.
    const Options &m_options;
    const std::shared_ptr<MessageSink> m_silent = std::make_shared<FunctionMessageSink>([](const QString &) {});
    std::vector<Restored> m_restored;
};

} // namespace

int run(const TargetList &targets, const QByteArray &job, const Options &options, QTextStream &out,
        QTextStream &err)
{
    QList<FleetDelivery::Target> fleetTargets;
    for (const TargetList::Target &target : targets.targets())
        fleetTargets << FleetDelivery::Target{target.uri, target.device};
    TargetControls controls(options);
    // `index` counts in the order of fleetTargets, which was filled from targets.targets() in
    // sequence, so both lists name the same target.
    const auto makeControl = [&targets, &controls](qsizetype index, OrvoError &error) {
        return controls.make(targets.targets().at(index), error);
    };
    FleetDelivery fleet(fleetTargets, job, makeControl, {options.jobs, options.stallMs});

    const qsizetype total = fleetTargets.size();
    // Rewrites one terminal line, such as "qvswitch: 3 of 5 done, 1 failed". The failures are
    // counted afresh from the outcomes each time; a single target gets no line.
    const auto showProgress = [&] {
        if (!options.terminal || total < 2)
            return;
        qsizetype failed = 0;
        for (const FleetDelivery::Outcome &outcome : fleet.outcomes())
            failed += outcome.state == FleetDelivery::State::Failed ? 1 : 0;
        err << '\r' << kProgram << ": " << fleet.endedCount() << " of " << total << " done";
        if (failed > 0)
            err << ", " << failed << " failed";
        err.flush();
    };
    QObject::connect(&fleet, &FleetDelivery::targetEnded, &fleet, showProgress);

    InterruptWatch interrupts;
    int interruptCount = 0;
    QObject::connect(&interrupts, &InterruptWatch::interrupted, &fleet, [&] {
        ++interruptCount;
        // The first Ctrl-C lets running deliveries end, the second cancels them, and further ones
        // change nothing. On a terminal the leading line break keeps the message off the progress
        // line.
        if (interruptCount == 1) {
            err << (options.terminal ? "\n" : "") << kProgram
                << ": interrupted: no further deliveries start; waiting for the " << fleet.runningCount()
                << " under way (Ctrl-C again cancels them)\n";
            err.flush();
            fleet.stopStarting();
        } else if (interruptCount == 2) {
            err << kProgram << ": cancelling the deliveries under way\n";
            err.flush();
            fleet.cancelRunning();
        }
    });

    QEventLoop loop;
    QObject::connect(&fleet, &FleetDelivery::finished, &loop, &QEventLoop::quit);
    showProgress();
    fleet.start();
    // The fleet may finish inside start(). Its quit() would then reach a loop that is not running
    // yet and be lost, and exec() would wait for a signal that has already passed.
    if (!fleet.isFinished())
        loop.exec();
    // Ends the progress line, under the same condition that let it be shown.
    if (options.terminal && total >= 2) {
        err << '\n';
        err.flush();
    }

    const QList<FleetDelivery::Outcome> &outcomes = fleet.outcomes();
    bool allDelivered = true;
    // Any state other than Delivered counts against the job, not just Failed.
    for (const FleetDelivery::Outcome &outcome : outcomes)
        allDelivered = allDelivered && outcome.state == FleetDelivery::State::Delivered;

    // JSON is written for any number of targets. Without it, a lone target prints nothing on
    // success and only its error on failure.
    if (options.json) {
        out << ResultTable::jsonLines(fleetTargets, outcomes);
    } else if (total > 1) {
        out << ResultTable::table(fleetTargets, outcomes);
    } else if (!allDelivered) {
        err << kProgram << ": " << outcomes.first().error.toString() << '\n';
    }
    out.flush();
    err.flush();
    // Session::finish() returns this as the exit status, so 0 and 1 must agree with Delivered and
    // Failed. An interrupted fleet also ends with one of these, not with Interrupted.
    return allDelivered ? 0 : 1;
}

} // namespace FleetCommand
