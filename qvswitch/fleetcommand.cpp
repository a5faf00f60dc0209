/*
 * Runs one job against a list of targets and reports the outcome. FleetDelivery asks for a control
 * by index when it starts a target, so targetControl() builds each one only when its turn comes.
 * Signals from the fleet redraw the progress line and end the local event loop, while interrupts
 * act back on the fleet. The results are written after that.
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

namespace FleetCommand {
namespace {

const QString kProgram = QStringLiteral("qvswitch");

// The control of one target, as the utility hosts it, pointed at the
// target's channel. Its own messages ("TCP/IP Error!") are not shown: the
// target's row carries the error they stand for, number and description.
std::unique_ptr<OrvoComm> targetControl(const TargetList::Target &target, const Options &options, OrvoError &error)
{
    auto control = std::make_unique<OrvoComm>(options.services ? options.services(target.channel.deviceOverrides)
                                                               : OrvoLink::systemServices(target.channel.deviceOverrides));
    control->setMessageSink(std::make_shared<FunctionMessageSink>([](const QString &) {}));
    // The target's channel is applied last, on top of the restored window, and not at all when the
    // restore fails.
    error = SwitchUtility::restoreSavedWindow(*control);
    if (!error)
        error = ChannelUri::apply(target.channel, *control);
    if (error)
        return nullptr;
    return control;
}

} // namespace

int run(const TargetList &targets, const QByteArray &job, const Options &options, QTextStream &out,
        QTextStream &err)
{
    QList<FleetDelivery::Target> fleetTargets;
    for (const TargetList::Target &target : targets.targets())
        fleetTargets << FleetDelivery::Target{target.uri, target.device};
    const auto makeControl = [&targets, &options](qsizetype index, OrvoError &error) {
        return targetControl(targets.targets().at(index), options, error);
    };
    FleetDelivery fleet(fleetTargets, job, makeControl, {options.jobs, options.stallMs});

    const qsizetype total = fleetTargets.size();
    const auto showProgress = [&] {
        if (!options.terminal || total < 2)
            return;
        qsizetype failed = 0;
        for (const FleetDelivery::Outcome &outcome : fleet.outcomes())
            failed += outcome.state == FleetDelivery::State::Failed ? 1 : 0;
        // The carriage return makes each call write over the line before it; the counts never
        // shrink, so no old characters are left behind.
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
        if (interruptCount == 1) {
            // The newline keeps the progress line from running into the message. The count is read
            // before stopStarting(), which can end the run at once.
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
    // start() can end the whole run before it returns, for instance with no targets or when no
    // control could be made. finished() has then already been emitted, and a loop entered now
    // would never be told to quit.
    if (!fleet.isFinished())
        loop.exec();
    if (options.terminal && total >= 2) {
        err << '\n';
        err.flush();
    }

    const QList<FleetDelivery::Outcome> &outcomes = fleet.outcomes();
    bool allDelivered = true;
    // An empty list leaves this true, so the run returns 0, and first() below is reached only when
    // there is an outcome to read.
    for (const FleetDelivery::Outcome &outcome : outcomes)
        allDelivered = allDelivered && outcome.state == FleetDelivery::State::Delivered;

    if (options.json) {
        out << ResultTable::jsonLines(fleetTargets, outcomes);
    } else if (total > 1) {
        out << ResultTable::table(fleetTargets, outcomes);
    } else if (!allDelivered) {
        err << kProgram << ": " << outcomes.first().error.toString() << '\n';
    }
    out.flush();
    err.flush();
    return allDelivered ? 0 : 1;
}

} // namespace FleetCommand
