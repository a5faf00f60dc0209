/*
 * Turns the raw program arguments into an exit status. run() puts a text stream over each device,
 * and runCommand() answers help and version itself or has the grammar fill an Invocation, which
 * moves into a Session for the subcommand's handler. Standard output is reached both through the
 * text stream and through the device under it, so buffered text has to be flushed before bytes are
 * written directly.
 */
#include "commandline.h"

#include "commandgrammar.h"
#include "commandsession.h"
#include "descriptordevice.h"
#include "hexdump.h"
#include "hostresolver.h"
#include "lastingfile.h"
#include "orvolink.h"
#include "orvolink_c.h"

#include <QTextStream>

namespace CommandLine {

QString versionLine()
{
    // The library's version is the loaded file's, which may be newer than
    // the one the program was built with.
    return QStringLiteral("%1 %2 (liborvolink %3)")
        .arg(kProgram, QStringLiteral(ORVOLINK_PROGRAM_VERSION), QString::fromUtf8(orvo_version()));
}

namespace {

int runCommand(const QList<QByteArray> &raw, QTextStream &out, QIODevice &outDevice, QTextStream &err,
               const Environment &environment)
{
    // An index into `raw`, where 0 is the command's name; `rest` below is shifted by one against
    // it.
    qsizetype invalid = -1;
    const QStringList arguments = decodeArguments(raw, invalid);
    if (arguments.isEmpty()) {
        err << kProgram << ": missing command; valid commands: " << validCommandNames() << '\n'
            << "Try '" << kProgram << " --help' for more information.\n";
        return UsageError;
    }
    if (arguments.first() == QLatin1String("-h") || arguments.first() == QLatin1String("--help")) {
        out << usage();
        return Delivered;
    }
    if (arguments.first() == QLatin1String("--version")) {
        if (arguments.size() > 1) {
            err << kProgram << ": --version takes no other arguments\n"
                << "Try '" << kProgram << " --help' for more information.\n";
            return UsageError;
        }
        out << versionLine() << '\n';
        return Delivered;
    }

    const Subcommand *cmd = findSubcommand(arguments.first());
    if (!cmd) {
        // When the name itself is not UTF-8, its raw bytes are shown escaped in place of the
        // decoded text.
        err << kProgram << ": unknown command '"
            << (invalid == 0 ? escapedBytes(raw.first()) : arguments.first())
            << "'; valid commands: " << validCommandNames() << '\n'
            << "Try '" << kProgram << " --help' for more information.\n";
        return UsageError;
    }

    const QStringList rest = arguments.mid(1);
    // Help is answered before the options are checked, so a bad option or an undecodable argument
    // beside --help still ends with Delivered.
    if (asksForHelp(rest)) {
        out << subcommandHelp(*cmd);
        return Delivered;
    }

    Invocation invocation;
    QString problem;
    // The first problem wins: each later step runs only while `problem` is empty, so targets are
    // not collected from arguments that failed to parse.
    if (invalid >= 0) {
        problem = QStringLiteral("argument '%1' is not valid UTF-8; paths and names are taken "
                                 "as UTF-8 text").arg(escapedBytes(raw.at(invalid)));
    }
    if (problem.isEmpty())
        problem = parseArguments(*cmd, rest, invocation);
    if (problem.isEmpty())
        problem = collectTargets(invocation, *environment.hosts);
    // Made even when there is a problem, because usageError() needs the command's name and `err`.
    // This opens nothing, as the Session makes its control on first use. `invocation` is moved
    // from here on.
    Session session(*cmd, std::move(invocation), out, outDevice, err, environment);
    if (!problem.isEmpty())
        return session.usageError(problem);
    return cmd->handler(session);
}

} // namespace

Environment systemEnvironment()
{
    // The values are matched to Environment's members by position, so their order must follow the
    // struct's.
    return {[](const QHash<QString, QString> &overrides) { return OrvoLink::systemServices(overrides); },
            OrvoLink::printerSource(),
            [](const QString &path) { return LastingFile::read(path); },
            systemHostResolver()};
}

int run(const QList<QByteArray> &arguments, DescriptorDevice &outDevice, DescriptorDevice &errDevice)
{
    return run(arguments, outDevice, errDevice, systemEnvironment());
}

int run(const QList<QByteArray> &arguments, DescriptorDevice &outDevice, DescriptorDevice &errDevice,
        const Environment &environment)
{
    QTextStream out(&outDevice);
    QTextStream err(&errDevice);
    int status = runCommand(arguments, out, outDevice, err, environment);
    // What went to standard output counts only if all of it arrived.
    out.flush();
    if (outDevice.error()) {
        err << kProgram << ": " << outDevice.error().toString() << '\n';
        // Only success is turned into Failed; a UsageError or Interrupted status keeps its own
        // number.
        if (status == Delivered)
            status = Failed;
    }
    err.flush();
    return status;
}

} // namespace CommandLine
