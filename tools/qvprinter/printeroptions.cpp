/*
 * Turns the argument list into a PrinterOptions value, or into one sentence saying why it cannot
 * be used. parse walks the arguments once and stops at the first problem; checks that involve
 * several options wait until after the loop, because options may come in any order. Fault texts
 * are likewise only collected on the way and handed to FaultPlan last, when the kind of line is
 * known. The helpers report success with an empty string, and on a problem the options may be
 * partly filled.
 */
#include "printeroptions.h"

#include <QRegularExpression>

#include <optional>

namespace {

// Seconds as "10" or "0.25", more than 0 and at most a day: milliseconds.
std::optional<int> parseSeconds(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,5}(\\.[0-9]{1,3})?$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const double seconds = text.toDouble();
    // "0" and "0.000" fit the pattern and are refused here. The upper limit also keeps the result
    // within int: 86400 seconds are 86,400,000 ms.
    if (seconds <= 0 || seconds > 86400)
        return std::nullopt;
    return qMax(1, qRound(seconds * 1000));
}

// "[HOST:]PORT"; HOST an IP address (IPv6 in brackets) or "localhost".
QString parseTcp(const QString &text, PrinterOptions &options)
{
    QString host;
    QString port = text;
    // The last colon separates the port, so "[::1]:9100" gives "[::1]" and "9100". Without a colon
    // the text is only a port, and the host keeps its default.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = text.left(colon);
        port = text.mid(colon + 1);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        else if (host.contains(QLatin1Char(':')))
            return QStringLiteral("--tcp %1: write an IPv6 address in brackets, such as [::1]:9100").arg(text);
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    // At most five digits reach toInt, so it cannot overflow; 99999 is refused by the range.
    if (!digits.match(port).hasMatch() || port.toInt() > 65535)
        return QStringLiteral("--tcp %1: the port must be a number from 0 to 65535 (0: any free port)").arg(text);
    options.port = quint16(port.toInt());
    if (colon >= 0) {
        // setAddress takes literal addresses and looks up no names, so localhost is matched here;
        // it means the IPv4 address 127.0.0.1.
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
            options.host = QHostAddress(QHostAddress::LocalHost);
        } else if (!options.host.setAddress(host)) {
            return QStringLiteral("--tcp %1: the host must be an IP address or localhost").arg(text);
        }
    }
    return {};
}

} // namespace

QString PrinterOptions::usage()
{
    // The defaults in this text (port 9100, 10 and 0.5 seconds, 256 MB) are written out by hand,
    // so they must change together with the initialisers in PrinterOptions.
    return QStringLiteral(
        "Usage: qvprinter [--tcp [HOST:]PORT | --pty PATH | --file PATH|-] [OPTION]...\n"
        "A virtual QV318 printer: it receives jobs, decodes the printer commands and\n"
        "memory switch commands in them, keeps the memory switches as the printer\n"
        "does, and reports after each job what it found and the stored settings.\n"
        "\n"
        "Where jobs come from (one of these; TCP on 127.0.0.1:9100 without any):\n"
        "  --tcp [HOST:]PORT     listen on PORT (0: any free port); one job per\n"
        "                        connection, ended by the sender's close. HOST is\n"
        "                        127.0.0.1 unless given (an IP address, IPv6 in\n"
        "                        brackets, or localhost)\n"
        "  --pty PATH            create a pseudo-terminal and link it at PATH; a\n"
        "                        job ends when the line has been quiet for the gap\n"
        "  --file PATH           one job from a file; '-' reads standard input\n"
        "\n"
        "Options:\n"
        "  --once                stop after the first job\n"
        "  --json                report each job as one JSON object a line\n"
        "  --state PATH          the file that keeps the stored switches between runs\n"
        "                        (default $XDG_STATE_HOME/qvprinter/switches)\n"
        "  --paper DIR           draw each job's paper as PNG files in DIR\n"
        "                        (job-0001.png, ...); the report names them\n"
        "  --reset               restore the factory state (all switches 0000) first;\n"
        "                        without a source, only that\n"
        "  --idle-timeout SECS   TCP: cut off a connection that sends nothing for\n"
        "                        this long (default 10)\n"
        "  --quiet-gap SECS      pty: the quiet time that ends a job (default 0.5)\n"
        "  --max-job MB          cut a job off at this size, 1 to 65536 (default 256);\n"
        "                        an endless sender cannot fill the disk with reports\n"
        "  --fault NAME[=VALUE]  misbehave on purpose, as a faulty printer would;\n"
        "                        repeatable (see Faults)\n"
        "  -h, --help            show this help and exit\n"
        "  --version             show the program's and the library's version and exit\n"
        "\n"
        "Faults (TCP unless marked; BYTES count the bytes of each job):\n"
        "%1"
        "\n"
        "Reports go to standard output, everything else to standard error.\n"
        "Exit status: 0 when all went well, 1 when a source, the state file or the\n"
        "report failed, 2 for a usage error.\n")
        .arg(FaultPlan::help());
}

PrinterOptions::Parsed PrinterOptions::parse(const QStringList &arguments)
{
    Parsed parsed;
    PrinterOptions &o = parsed.options;
    bool idleGiven = false;
    bool quietGiven = false;
    bool stateGiven = false;
    QStringList faults;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        // Unset means that no value was attached; "--state=" sets it to an empty string, which is
        // a different case below.
        std::optional<QString> value;
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        // Only long options are split, and at the first '=', so "--fault=NAME=VALUE" keeps
        // "NAME=VALUE" whole. A bare "--=x" has its '=' at index 2, is not split and ends as an
        // unknown option.
        if (name.startsWith(QLatin1String("--")) && eq > 2) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        }

        const auto flag = [&](bool &target) {
            if (value)
                return QStringLiteral("option %1 takes no value").arg(name);
            target = true;
            return QString();
        };
        // Takes the attached value, or else the next argument, moving i past it. That argument may
        // begin with a dash, which "--file -" relies on. After an empty result value is set, so
        // the branches dereference it only then.
        const auto needValue = [&]() -> QString {
            if (value)
                return {};
            if (i + 1 >= arguments.size())
                return QStringLiteral("option %1 needs a value").arg(name);
            value = arguments.at(++i);
            return {};
        };
        // The source is recorded before its value is checked, so a second source option is refused
        // even when it repeats the first.
        const auto takeSource = [&](Source chosen) -> QString {
            if (o.source != Source::None)
                return QStringLiteral("give only one of --tcp, --pty and --file");
            o.source = chosen;
            return needValue();
        };

        QString problem;
        if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            // Parsing goes on after --help, so a mistake in a later argument is still reported
            // instead of the help.
            problem = flag(o.help);
        } else if (name == QLatin1String("--version")) {
            // The count covers the whole list, so --version is refused whether the other argument
            // stands before or after it.
            problem = arguments.size() > 1 ? QStringLiteral("--version takes no other arguments") : flag(o.version);
        } else if (name == QLatin1String("--once")) {
            problem = flag(o.once);
        } else if (name == QLatin1String("--json")) {
            problem = flag(o.json);
        } else if (name == QLatin1String("--reset")) {
            problem = flag(o.reset);
        } else if (name == QLatin1String("--tcp")) {
            problem = takeSource(Source::Tcp);
            if (problem.isEmpty())
                problem = parseTcp(*value, o);
        } else if (name == QLatin1String("--pty")) {
            problem = takeSource(Source::Pty);
            if (problem.isEmpty() && value->isEmpty())
                problem = QStringLiteral("--pty needs a path");
            if (problem.isEmpty())
                o.ptyPath = *value;
        } else if (name == QLatin1String("--file")) {
            problem = takeSource(Source::File);
            if (problem.isEmpty() && value->isEmpty())
                problem = QStringLiteral("--file needs a path, or '-' for standard input");
            if (problem.isEmpty())
                o.filePath = *value;
        } else if (name == QLatin1String("--state")) {
            problem = stateGiven ? QStringLiteral("option --state is given more than once") : needValue();
            if (problem.isEmpty() && value->isEmpty())
                problem = QStringLiteral("--state needs a path");
            if (problem.isEmpty())
                o.statePath = *value;
            stateGiven = true;
        } else if (name == QLatin1String("--paper")) {
            // A folder that is not empty can stand for "already given", since an empty value is
            // refused just below.
            problem = o.paperFolder.isEmpty() ? needValue() : QStringLiteral("option --paper is given more than once");
            if (problem.isEmpty() && value->isEmpty())
                problem = QStringLiteral("--paper needs a folder");
            if (problem.isEmpty())
                o.paperFolder = *value;
        } else if (name == QLatin1String("--idle-timeout") || name == QLatin1String("--quiet-gap")) {
            const bool idle = name == QLatin1String("--idle-timeout");
            // These two options may be repeated; the last value counts.
            problem = needValue();
            if (problem.isEmpty()) {
                const std::optional<int> ms = parseSeconds(*value);
                if (!ms)
                    problem = QStringLiteral("%1 %2: give seconds, more than 0 and at most 86400, such as 10 or 0.5")
                                  .arg(name, *value);
                else
                    (idle ? o.idleMs : o.quietMs) = *ms;
            }
            (idle ? idleGiven : quietGiven) = true;
        } else if (name == QLatin1String("--max-job")) {
            problem = needValue();
            static const QRegularExpression megabytes(QStringLiteral("^[0-9]{1,5}$"));
            if (problem.isEmpty() && (!megabytes.match(*value).hasMatch() || value->toInt() < 1 || value->toInt() > 65536))
                problem = QStringLiteral("--max-job %1: give megabytes, 1 to 65536").arg(*value);
            else if (problem.isEmpty())
                o.maxJobBytes = qint64(value->toInt()) * 1024 * 1024;
        } else if (name == QLatin1String("--fault")) {
            problem = needValue();
            if (problem.isEmpty())
                faults << *value;
        } else {
            // Shows the argument as typed, with any "=value" that was split off. Arguments that
            // are no option at all end here too.
            problem = QStringLiteral("unknown option '%1'").arg(arguments.at(i));
        }
        if (!problem.isEmpty()) {
            parsed.problem = problem;
            return parsed;
        }
    }

    // Help and version skip the combined checks, so "--help --quiet-gap 1" still shows the help.
    if (o.help || o.version)
        return parsed;
    // No source means the default TCP address, except with --reset, which alone runs no jobs. The
    // source itself stays None in both cases, so this flag and not o.source tells whether TCP is
    // used.
    const bool tcp = o.source == Source::Tcp || (o.source == Source::None && !o.reset);
    if (idleGiven && !tcp)
        parsed.problem = QStringLiteral("--idle-timeout is for TCP jobs only");
    else if (quietGiven && o.source != Source::Pty)
        parsed.problem = QStringLiteral("--quiet-gap is for --pty only");
    else if (!o.paperFolder.isEmpty() && o.reset && o.source == Source::None)
        parsed.problem = QStringLiteral("--paper needs a source of jobs; --reset alone only resets");
    else if (o.once && o.reset && o.source == Source::None)
        parsed.problem = QStringLiteral("--once needs a source of jobs; --reset alone only resets");
    else if (!faults.isEmpty() && o.source == Source::File)
        parsed.problem = QStringLiteral("--fault is for --tcp and --pty only; a file has no printer to misbehave");
    else if (!faults.isEmpty() && !tcp && o.source != Source::Pty)
        parsed.problem = QStringLiteral("--fault needs a source of jobs; --reset alone only resets");
    if (!parsed.problem.isEmpty() || faults.isEmpty())
        return parsed;
    // Faults with a file or with --reset alone were refused above, so whatever is not TCP here is
    // the pseudo-terminal.
    FaultPlan::Parsed plan = FaultPlan::parse(faults, tcp ? FaultPlan::Line::Tcp : FaultPlan::Line::Pty);
    parsed.problem = plan.problem;
    o.faults = plan.plan;
    return parsed;
}
