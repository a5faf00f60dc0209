// The contents of a targets file, as `qvswitch ... --targets FILE` reads it.
// The input is the file's bytes; the target writes them to a file and names
// it. What must hold:
// - a refused file names the file (and the line, where one is at fault),
//   and the command line makes it a usage error that sends nothing;
// - an accepted file gives one target for each line that is neither blank
//   nor a comment, in the file's order: the line's URI as written, named
//   by the file and its line, its channel the one that the URI parses to,
//   its device the channel's; no two targets reach one device, except a
//   serial port at different settings;
// - `qvswitch self-test --targets FILE` sends the self-test job once to
//   every target over its own channel, or fails saying why with the
//   error's number (two names of one printer are a usage error).
#include "fuzztarget.h"

#include "commandline.h"
#include "enumerations.h"
#include "fileline.h"
#include "qvswitchrun.h"
#include "switchcommands.h"
#include "targetlist.h"

#include <QFile>

#include <algorithm>

namespace {

// A fleet of more targets costs more than it finds: the command line runs
// for lists up to this long.
constexpr qsizetype kMostTargetsRun = 16;

qint32 protocolOf(const ChannelUri::Channel &channel)
{
    return channel.lets.first().second.toInt();
}

} // namespace

FUZZ_TARGET(targets_file)
{
    const QByteArrayView input = Fuzz::bytes(data, size);
    const QString path = Fuzz::inputFile(QStringLiteral("shop.targets"), input);
    const QString what = QStringLiteral("targets file of %1 bytes: %2")
                             .arg(input.size())
                             .arg(QString::fromUtf8(input.first(std::min<qsizetype>(input.size(), 400))));

    TargetList list;
    const QString problem = list.addFile(path);
    const QList<QByteArray> command{"self-test", "--targets", QFile::encodeName(path)};
    const QStringList shown{QStringLiteral("self-test"), QStringLiteral("--targets"), path};

    if (!problem.isEmpty()) {
        if (!problem.startsWith(path + u':'))
            Fuzz::fail("a refused targets file is named", what + u'\n' + problem);
        const Fuzz::QvswitchRun run = Fuzz::runQvswitch(command);
        if (run.status != CommandLine::UsageError || !run.deliveries->recorded().isEmpty() || !run.out.isEmpty())
            Fuzz::fail("a refused targets file is a usage error that sends nothing", what + u'\n' + run.describe(shown));
        if (!QString::fromUtf8(run.err).contains(problem))
            Fuzz::fail("a refused targets file's problem is told on standard error", what + u'\n' + run.describe(shown));
        return 0;
    }

    // Every line that is neither blank nor a comment is a target, in order.
    const QList<QByteArray> lines = input.toByteArray().split('\n');
    qsizetype next = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<QString> line = FileLine::decode(lines[i], i == 0);
        if (!line)
            Fuzz::fail("a line that is not UTF-8 text is refused", what);
        const QString uri = line->trimmed();
        if (uri.isEmpty() || uri.startsWith(u'#'))
            continue;
        if (next >= list.size())
            Fuzz::fail("every line of a URI is a target", what + QStringLiteral("\nline %1 has none").arg(i + 1));
        const TargetList::Target &target = list.targets()[next++];
        const QString where = QStringLiteral("%1:%2").arg(path).arg(i + 1);
        if (target.uri != uri || target.givenAt != where)
            Fuzz::fail("a target is its line's URI, named by the file and the line",
                       what + QStringLiteral("\n%1 at %2 against line %3: %4").arg(target.uri, target.givenAt).arg(i + 1).arg(uri));
        const ChannelUri::Parsed parsed = ChannelUri::parse(uri);
        if (!parsed.channel || !(*parsed.channel == target.channel) || TargetList::deviceOf(target.channel) != target.device)
            Fuzz::fail("a target's channel and device are its URI's", what + u'\n' + uri);
    }
    if (next != list.size() || list.isEmpty())
        Fuzz::fail("an accepted targets file has a target for each of its URI lines and no other", what);
    for (qsizetype i = 0; i < list.size(); ++i) {
        for (qsizetype k = 0; k < i; ++k) {
            const TargetList::Target &a = list.targets()[k];
            const TargetList::Target &b = list.targets()[i];
            if (a.device == b.device && (protocolOf(a.channel) != OC_DirectSerial || a.channel == b.channel))
                Fuzz::fail("no two targets reach one device", what + QStringLiteral("\n%1 and %2").arg(a.uri, b.uri));
        }
    }

    if (list.size() > kMostTargetsRun)
        return 0;
    const Fuzz::QvswitchRun run = Fuzz::runQvswitch(command);
    const QString ran = what + u'\n' + run.describe(shown);
    const QList<FakeDeliveries::Delivery> sent = run.deliveries->recorded();
    switch (run.status) {
    case CommandLine::UsageError:
        // Only two names of one printer are refused once each URI is good.
        if (!sent.isEmpty() || !run.err.contains("the same printer as"))
            Fuzz::fail("a good targets file is refused only for two names of one printer", ran);
        return 0;
    case CommandLine::Failed:
        if (!run.err.contains("Error "))
            Fuzz::fail("a fleet that failed says why, with the error's number", ran);
        return 0;
    case CommandLine::Delivered:
        break;
    default:
        Fuzz::fail("the exit status is 0, 1 or 2", ran);
    }
    QList<qint32> expected;
    for (const TargetList::Target &target : list.targets())
        expected << protocolOf(target.channel);
    QList<qint32> protocols;
    for (const FakeDeliveries::Delivery &delivery : sent) {
        protocols << delivery.protocol;
        if (delivery.bytes != SwitchCommands::selfTest())
            Fuzz::fail("every target gets the self-test job", ran);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(protocols.begin(), protocols.end());
    if (protocols != expected)
        Fuzz::fail("every target gets the job once, over its own channel", ran);
    return 0;
}
