// qvprinter's command line and its --fault specifications. The input is an
// argument list, the arguments separated by NUL bytes; it is parsed as the
// program's arguments, and each argument on its own as a --fault value for
// the TCP and for the pty source. What must hold:
// - a command line parses the same way twice; "--name=value" is
//   "--name value";
// - a fault plan that parses writes its faults by the names the report
//   uses, and those names parse back to the same plan;
// - the name a plan reports as its cut is the fault that decides the rest
//   of a job, when one does; its read limit is the cut's;
// - a refused fault names the value given.
#include "fuzztarget.h"

#include "faultplan.h"
#include "printeroptions.h"

#include <optional>
#include <utility>

namespace {

QString planText(const FaultPlan &plan)
{
    return QStringLiteral("noAccept %1 acceptDelay %2 halfClose %3 readRate %4 resetAtEnd %5 cut %6 after %7 "
                          "cutName '%8' lineHeld %9 names '%10'")
        .arg(plan.noAccept)
        .arg(plan.acceptDelayMs)
        .arg(plan.halfClose)
        .arg(plan.readRate)
        .arg(plan.resetAtSenderEnd)
        .arg(int(plan.cut))
        .arg(plan.cutAfter)
        .arg(plan.cutName)
        .arg(plan.lineHeld)
        .arg(plan.names.join(QStringLiteral("', '")));
}

// Everything the options hold but where a TCP source listens.
QString optionsText(const PrinterOptions &o)
{
    return QStringLiteral("tcp %1 pty '%2' file '%3' once %4 json %5 reset %6 help %7 version %8 state '%9' ")
               .arg(o.tcp.size())
               .arg(o.ptyPath, o.filePath)
               .arg(o.once)
               .arg(o.json)
               .arg(o.reset)
               .arg(o.help)
               .arg(o.version)
               .arg(o.statePath)
           + QStringLiteral("paper '%1' idle %2 quiet %3 max %4 tcp faults: %5 pty faults: %6")
                 .arg(o.paperFolder)
                 .arg(o.idleMs)
                 .arg(o.quietMs)
                 .arg(o.maxJobBytes)
                 .arg(planText(o.tcpFaults), planText(o.ptyFaults));
}

// The options that take a value as the next argument, and the flags.
const QStringList kValueOptions = Fuzz::texts({"--tcp", "--pty", "--file", "--state", "--paper", "--idle-timeout",
                                               "--quiet-gap", "--max-job", "--fault"});
const QStringList kFlags = Fuzz::texts({"-h", "--help", "--version", "--once", "--json", "--reset"});

// The arguments with every option's "--name=value" as two arguments;
// nothing for an option not known here, whose value could be taken for
// an option.
std::optional<QStringList> splitValues(const QStringList &arguments)
{
    QStringList split;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        const qsizetype eq = argument.indexOf(u'=');
        if (argument.startsWith(QLatin1String("--")) && eq > 2) {
            split << argument.left(eq) << argument.mid(eq + 1);
        } else if (kValueOptions.contains(argument) && i + 1 < arguments.size()) {
            split << argument << arguments[++i];
        } else if (kFlags.contains(argument) || !argument.startsWith(u'-')) {
            split << argument;
        } else {
            return std::nullopt;
        }
    }
    return split;
}

void checkPlan(const FaultPlan::Parsed &parsed, const QStringList &faults, FaultPlan::Line line, const QString &what)
{
    if (!parsed.problem.isEmpty()) {
        bool named = false;
        for (const QString &fault : faults)
            named = named || parsed.problem.startsWith(QStringLiteral("--fault ") + fault.section(u'=', 0, 0));
        if (!named)
            Fuzz::fail("a refused fault names the value given", what + u'\n' + parsed.problem);
        return;
    }
    const FaultPlan &plan = parsed.plan;
    if (plan.names.size() != faults.size())
        Fuzz::fail("a plan names every fault given", what + u'\n' + planText(plan));
    const FaultPlan::Parsed again = FaultPlan::parse(plan.names, line);
    if (!again.problem.isEmpty() || planText(again.plan) != planText(plan))
        Fuzz::fail("a plan's fault names parse back to the same plan",
                   what + u'\n' + planText(plan) + u'\n' + planText(again.plan) + u'\n' + again.problem);
    const bool cuts = plan.cut != FaultPlan::Cut::None;
    // A reset at the sender's end and a held line decide the rest of a job
    // too, without cutting it at a count.
    const bool decides = cuts || plan.resetAtSenderEnd || plan.lineHeld;
    if (decides == plan.cutName.isEmpty() || (decides && !plan.names.contains(plan.cutName)))
        Fuzz::fail("the cut a plan reports is one of its faults", what + u'\n' + planText(plan));
    if (plan.readLimit() != (cuts ? plan.cutAfter : -1) || plan.cutAfter < 0)
        Fuzz::fail("a plan's read limit is its cut's", what + u'\n' + planText(plan));
    // The report's numbers are the ones the printer acts on.
    for (const QString &name : plan.names) {
        const QString fault = name.section(u'=', 0, 0);
        const QString value = name.section(u'=', 1);
        if (value.isEmpty() || value == QLatin1String("all"))
            continue;
        const qint64 n = value.toLongLong();
        const bool acts = fault == QLatin1String("read-rate")      ? plan.readRate == n
                          : fault == QLatin1String("accept-delay") ? plan.acceptDelayMs == n
                          : name == plan.cutName                   ? plan.cutAfter == n
                                                                   : false;
        if (!acts || value != QString::number(n))
            Fuzz::fail("a plan's fault names carry the numbers it acts on, as numbers", what + u'\n' + planText(plan));
    }
    if (plan.isEmpty() != faults.isEmpty())
        Fuzz::fail("a plan is empty only without faults", what);
}

} // namespace

FUZZ_TARGET(qvprinter_options)
{
    QStringList arguments;
    if (size > 0) {
        for (const QByteArray &argument : Fuzz::bytes(data, size).toByteArray().split('\0'))
            arguments << QString::fromUtf8(argument);
    }
    const QString what = QStringLiteral("qvprinter '%1'").arg(arguments.join(QStringLiteral("' '")));

    const PrinterOptions::Parsed parsed = PrinterOptions::parse(arguments);
    const PrinterOptions::Parsed again = PrinterOptions::parse(arguments);
    const QString text = optionsText(parsed.options);
    if (parsed.problem != again.problem || (parsed.problem.isEmpty() && text != optionsText(again.options)))
        Fuzz::fail("a command line parses the same way twice", what);

    if (parsed.problem.isEmpty()) {
        if (const std::optional<QStringList> split = splitValues(arguments)) {
            const PrinterOptions::Parsed separate = PrinterOptions::parse(*split);
            if (!separate.problem.isEmpty() || optionsText(separate.options) != text)
                Fuzz::fail("--name=value is --name value",
                           what + u'\n' + text + u'\n' + optionsText(separate.options) + u'\n' + separate.problem);
        }
        for (const auto &[plan, line] : {std::pair{&parsed.options.tcpFaults, FaultPlan::Line::Tcp},
                                         std::pair{&parsed.options.ptyFaults, FaultPlan::Line::Pty}}) {
            if (!plan->isEmpty())
                checkPlan(FaultPlan::parse(plan->names, line), plan->names, line, what);
        }
    }

    // Each argument on its own as a --fault value.
    for (const FaultPlan::Line line : {FaultPlan::Line::Tcp, FaultPlan::Line::Pty})
        checkPlan(FaultPlan::parse(arguments, line), arguments, line, what + QStringLiteral(" as faults"));
    return 0;
}
