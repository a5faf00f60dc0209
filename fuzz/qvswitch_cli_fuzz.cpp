// The whole qvswitch command line, in process. The input is the argument
// list as the system gives it (bytes), the arguments separated by NUL bytes.
// Nothing can be sent or read (see Fuzz::runQvswitch): the channels record
// their jobs, a data file's bytes are its path's own. What must hold:
// - the exit status is 0, 1 or 2, and a usage error (2) sends nothing,
//   writes nothing to standard output and tells the user on standard error;
// - a dry run sends nothing;
// - at most one job goes out, over the channel that --to names (LPT1
//   without it), and it is the job of its subcommand;
// - a job that was not delivered says why with the error's number.
#include "fuzztarget.h"

#include "channeluri.h"
#include "commandline.h"
#include "enumerations.h"
#include "qvswitchrun.h"
#include "switchcommands.h"

namespace {

// Whether `args` (after the subcommand) hold a dry run, and the --to value,
// as the command line reads its options: here only for the checks.
struct Seen {
    bool dryRun = false;
    std::optional<QString> to;
    int toCount = 0;
    bool otherTargets = false; // --targets: printers from a file
};

Seen options(const QStringList &args)
{
    // The first argument is the subcommand.
    Seen seen;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--"))
            break;
        if (a == QLatin1String("--dry-run"))
            seen.dryRun = true;
        else if (a.startsWith(QLatin1String("--to="))) {
            seen.to = a.mid(5);
            ++seen.toCount;
        } else if (a.startsWith(QLatin1String("--targets"))) {
            seen.otherTargets = true;
            if (a == QLatin1String("--targets"))
                ++i;
        } else if ((a == QLatin1String("--to") || a == QLatin1String("--set") || a == QLatin1String("--profile")
                    || a == QLatin1String("--jobs") || a == QLatin1String("--timeout"))
                   && i + 1 < args.size()) {
            if (a == QLatin1String("--to")) {
                seen.to = args[i + 1];
                ++seen.toCount;
            }
            ++i;
        }
    }
    return seen;
}

} // namespace

FUZZ_TARGET(qvswitch_cli)
{
    // The arguments as the system gives them: bytes, UTF-8 or not.
    QList<QByteArray> raw;
    if (size > 0)
        raw = Fuzz::bytes(data, size).toByteArray().split('\0');
    // Without arguments the program opens its window: not the command line's.
    if (raw.isEmpty())
        return 0;
    QStringList args;
    for (const QByteArray &arg : raw)
        args << QString::fromUtf8(arg);

    const Fuzz::QvswitchRun run = Fuzz::runQvswitch(raw);
    const int status = run.status;
    const QByteArray &errBytes = run.err;
    const QList<FakeDeliveries::Delivery> deliveries = run.deliveries->recorded();
    const QStringList &readPaths = run.readPaths;
    const QString what = run.describe(args);
    if (status != CommandLine::Delivered && status != CommandLine::Failed && status != CommandLine::UsageError)
        Fuzz::fail("the exit status is 0, 1 or 2", what);
    if (status == CommandLine::UsageError) {
        if (!deliveries.isEmpty() || !readPaths.isEmpty())
            Fuzz::fail("a usage error sends nothing and reads nothing", what);
        if (!run.out.isEmpty() || !errBytes.startsWith("qvswitch"))
            Fuzz::fail("a usage error is told on standard error alone", what);
        return 0;
    }
    if (status == CommandLine::Failed && !QString::fromUtf8(errBytes).contains(QLatin1String("qvswitch: Error ")))
        Fuzz::fail("a job that was not delivered says why, with the error's number", what);

    const Seen seen = options(args);
    const QString &command = args.first();
    if (deliveries.isEmpty())
        return 0;

    const FakeDeliveries::Delivery &job = deliveries.first();
    if (seen.dryRun)
        Fuzz::fail("a dry run sends nothing", what);
    if (status != CommandLine::Delivered)
        Fuzz::fail("a job that went out was delivered", what);
    const bool many = seen.toCount > 1 || seen.otherTargets;
    if (!many && deliveries.size() > 1)
        Fuzz::fail("a command line with one printer sends one job", what);
    for (const FakeDeliveries::Delivery &other : deliveries) {
        if (other.bytes != job.bytes)
            Fuzz::fail("every printer gets the same job", what);
    }
    qint32 expectedProtocol = OC_DirectParallel;
    if (many) {
        expectedProtocol = job.protocol; // each printer over its own channel
    } else if (seen.to) {
        const ChannelUri::Parsed parsed = ChannelUri::parse(*seen.to);
        if (!parsed.channel)
            Fuzz::fail("a job goes out only over a channel that parses", what);
        expectedProtocol = parsed.channel->lets.first().second.toInt();
    }
    if (job.protocol != expectedProtocol)
        Fuzz::fail("the job goes over the channel that --to names, LPT1 without it", what);

    if (command == QLatin1String("store") && !job.bytes.endsWith(SwitchCommands::writeSwitches()))
        Fuzz::fail("Store Settings ends with the write command", what);
    if (command == QLatin1String("self-test") && job.bytes != SwitchCommands::selfTest())
        Fuzz::fail("the self-test job is the self-test command", what);
    if (command == QLatin1String("print-file") && (readPaths.size() != 1 || job.bytes != readPaths.first().toUtf8()))
        Fuzz::fail("a data file goes out unchanged", what);
    if (command == QLatin1String("test-page") && job.bytes.size() != 282)
        Fuzz::fail("the test page is 282 bytes", what);
    if (command == QLatin1String("settings") || command == QLatin1String("printers"))
        Fuzz::fail("listing sends nothing", what);
    return 0;
}
