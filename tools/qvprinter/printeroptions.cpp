/*
 * Turns the command line into a PrinterOptions value, or into a problem text that says why it
 * cannot be used. parse() walks the arguments once and takeOption() looks each one up in the
 * kOptions table, whose row says how its value is stored. What has been read gathers in a Parse,
 * beside notes needed only until the end, such as the raw fault texts. Rules that span several
 * options wait until all are read: checkCombination() runs first, then takeFaults(), which relies
 * on the sources being settled. An empty string means no problem, and the first problem found ends
 * the work.
 */
#include "printeroptions.h"

#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace {

// Seconds as "10" or "0.25", more than 0 and at most a day: milliseconds.
std::optional<int> parseSeconds(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,5}(\\.[0-9]{1,3})?$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const double seconds = text.toDouble();
    // "0" and "0.000" fit the form but are refused here, as is "86401". The largest value, 86400
    // seconds, is 86400000 milliseconds and fits an int.
    if (seconds <= 0 || seconds > 86400)
        return std::nullopt;
    // "0.25" becomes 250. Rounding matters because a decimal fraction may sit just below its whole
    // millisecond as a double.
    return qMax(1, qRound(seconds * 1000));
}

// "[HOST:]PORT" or "[HOST:]FIRST-LAST"; HOST an IP address (IPv6 in
// brackets) or "localhost", 127.0.0.1 when not given.
QString parseTcp(const QString &text, PrinterOptions::TcpPorts &ports)
{
    // Kept word for word, since checkTcpPorts() and checkCombination() quote it in their problem
    // texts.
    ports.given = text;
    QString host;
    QString port = text;
    // The last colon parts host and port: "[::1]:9100" gives "[::1]" and "9100". A bare "::1"
    // splits into ":" and "1", and the colon left in the host leads to the advice about brackets.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = text.left(colon);
        port = text.mid(colon + 1);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        else if (host.contains(QLatin1Char(':')))
            return QStringLiteral("--tcp %1: write an IPv6 address in brackets, such as [::1]:9100").arg(text);
    }
    static const QRegularExpression single(QStringLiteral("^[0-9]{1,5}$"));
    static const QRegularExpression range(QStringLiteral("^([0-9]{1,5})-([0-9]{1,5})$"));
    // Five digits reach 99999, so the bounds are checked on ints before the values are narrowed to
    // quint16. Port 0 is refused in a range, as "any free port" only makes sense alone.
    if (const QRegularExpressionMatch r = range.match(port); r.hasMatch()) {
        const int first = r.captured(1).toInt();
        const int last = r.captured(2).toInt();
        if (first < 1 || first > 65535 || last < 1 || last > 65535)
            return QStringLiteral("--tcp %1: the ports of a range are numbers from 1 to 65535").arg(text);
        // Equal ends are allowed: "9100-9100" is a range of one port.
        if (first > last) {
            return QStringLiteral("--tcp %1: the range runs backwards and holds no port; give the first port, "
                                  "then the last, such as %2-%3")
                .arg(text)
                .arg(last)
                .arg(first);
        }
        ports.first = quint16(first);
        ports.last = quint16(last);
    } else if (port.contains(QLatin1Char('-'))) {
        // Reached by a dash that does not fit the range form, as in "20000-" or "1-2-3".
        return QStringLiteral("--tcp %1: a range is two port numbers, the first and the last, such as 20000-20999")
            .arg(text);
    } else if (!single.match(port).hasMatch() || port.toInt() > 65535) {
        // "100000" fails the five-digit form, while "65536" fits it and fails the number test. 0
        // passes here; whether it may be used depends on the other sources, which
        // checkCombination() looks at.
        return QStringLiteral("--tcp %1: the port must be a number from 0 to 65535 (0: any free port), or a "
                              "range such as 20000-20999")
            .arg(text);
    } else {
        // A single port is stored as a range of one, so count() gives 1 and later code needs no
        // special case.
        ports.first = ports.last = quint16(port.toInt());
    }
    // Without a colon there is no host to read, and ports.host keeps its default, 127.0.0.1.
    if (colon >= 0) {
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
            // The word is mapped straight to the IPv4 loopback address, in upper or lower case,
            // without a name lookup. Other host names are refused below.
            ports.host = QHostAddress(QHostAddress::LocalHost);
        } else if (!ports.host.setAddress(host)) {
            return QStringLiteral("--tcp %1: the host must be an IP address or localhost").arg(text);
        }
    }
    return {};
}

// Each port is one printer, named by its number: no two --tcp may share one,
// whatever their hosts.
QString checkTcpPorts(const QList<PrinterOptions::TcpPorts> &given, const PrinterOptions::TcpPorts &added)
{
    for (const PrinterOptions::TcpPorts &earlier : given) {
        // Port 0 is any free port, for a lone printer only (checked once all are given).
        if (added.first == 0 || earlier.first == 0)
            continue;
        // Two inclusive ranges meet when each starts no later than the other ends. For 20000-20999
        // and 20500-21000, 20500 <= 20999 and 20000 <= 21000 both hold, and the larger start,
        // 20500, is the first shared port, which the problem names.
        if (added.first <= earlier.last && earlier.first <= added.last) {
            return QStringLiteral("--tcp %1 overlaps --tcp %2 at port %3: each port is one printer")
                .arg(added.given, earlier.given)
                .arg(qMax(added.first, earlier.first));
        }
    }
    // `given` does not hold `added` yet, so its ports are counted separately. 20000-24095 is
    // exactly 4096 ports and passes; one port more is refused. The pty and the file are not part
    // of this sum.
    int ports = added.count();
    for (const PrinterOptions::TcpPorts &earlier : given)
        ports += earlier.count();
    if (ports > PrinterOptions::maxPrinters) {
        return QStringLiteral("--tcp %1: %2 ports in all, more than the %3 printers one qvprinter serves; "
                              "run several")
            .arg(added.given)
            .arg(ports)
            .arg(PrinterOptions::maxPrinters);
    }
    return {};
}

} // namespace

// %1 is the help text of the faults and %2 the limit on printers. Both go into one arg() call,
// which replaces them in a single pass, so a percent sign inside the fault help is not taken for a
// place marker.
QString PrinterOptions::usage()
{
    return QStringLiteral(
        "Usage: qvprinter [--tcp [HOST:]PORT[-LAST]]... [--pty PATH] [--file PATH|-]\n"
        "                 [OPTION]...\n"
        "A virtual QV318 printer: it receives jobs, decodes the printer commands and\n"
        "memory switch commands in them, keeps the memory switches as the printer\n"
        "does, and reports after each job what it found and the stored settings.\n"
        "\n"
        "Where jobs come from (any of these, side by side; TCP on 127.0.0.1:9100\n"
        "without any). Each TCP port, the pty and the file is a printer of its own,\n"
        "with its own stored switches, jobs and faults:\n"
        "  --tcp [HOST:]PORT     listen on PORT (0: any free port, for a lone\n"
        "                        printer); one job per connection, ended by the\n"
        "                        sender's close. HOST is 127.0.0.1 unless given (an\n"
        "                        IP address, IPv6 in brackets, or localhost).\n"
        "                        Repeatable, and PORT may be a range, FIRST-LAST:\n"
        "                        --tcp 127.0.0.1:20000-20999 is a thousand printers\n"
        "                        (at most %2 in all), named tcp-20000 and on\n"
        "  --pty PATH            create a pseudo-terminal and link it at PATH; a\n"
        "                        job ends when the line has been quiet for the gap\n"
        "  --file PATH           one job from a file; '-' reads standard input\n"
        "\n"
        "Options:\n"
        "  --once                each printer stops after its first job; qvprinter\n"
        "                        ends when every printer has served one\n"
        "  --json                report each job as one JSON object a line\n"
        "  --state PATH          the file that keeps the stored switches between runs\n"
        "                        (default $XDG_STATE_HOME/qvprinter/switches); with\n"
        "                        several printers the folder of their files,\n"
        "                        tcp-20000.state, pty.state, file.state (default\n"
        "                        $XDG_STATE_HOME/qvprinter/printers)\n"
        "  --paper DIR           draw each job's paper as PNG files in DIR\n"
        "                        (job-0001.png, ...; with several printers in a\n"
        "                        folder of each, DIR/tcp-20000/); the report names them\n"
        "  --reset               restore the factory state (all switches 0000) of\n"
        "                        every printer first; without a source, only that\n"
        "  --idle-timeout SECS   TCP: cut off a connection that sends nothing for\n"
        "                        this long (default 10)\n"
        "  --quiet-gap SECS      pty: the quiet time that ends a job (default 0.5)\n"
        "  --max-job MB          cut a job off at this size, 1 to 65536 (default 256);\n"
        "                        an endless sender cannot fill the disk with reports\n"
        "  --fault NAME[=VALUE]  misbehave on purpose, as a faulty printer would;\n"
        "                        repeatable; each fault applies to every printer\n"
        "                        whose line it fits (see Faults)\n"
        "  -h, --help            show this help and exit\n"
        "  --version             show the program's and the library's version and exit\n"
        "\n"
        "Faults (TCP unless marked; BYTES count the bytes of each job):\n"
        "%1"
        "\n"
        "Reports go to standard output, everything else to standard error; with\n"
        "several printers each report and message names its printer.\n"
        "Exit status: 0 when all went well, 1 when a source, the state file or the\n"
        "report failed, 2 for a usage error.\n")
        .arg(FaultPlan::help(), QString::number(maxPrinters));
}

// Counts every port of every range, so 20000-20999 with a pty makes 1001. It must agree with the
// number of plans PrinterShop::plan() makes from the same sources, because both decide whether
// there are several printers.
int PrinterOptions::printerCount() const
{
    int count = (ptyPath.isEmpty() ? 0 : 1) + (filePath.isEmpty() ? 0 : 1);
    for (const TcpPorts &ports : tcp)
        count += ports.count();
    return count;
}

namespace {

// What the options given so far have set.
struct Parse {
    // Starts with the defaults of PrinterOptions, so an option that is not given needs no
    // handling.
    PrinterOptions options;
    // Records that the option was given, whatever its value. The milliseconds alone could not tell
    // an explicit "10" from the default, and checkCombination() refuses the option when its kind
    // of line is not in use.
    bool idleGiven = false;
    bool quietGiven = false;
    // The fault texts as given, in order. They are read only in takeFaults(), because the line a
    // fault belongs to depends on sources that may come later on the command line.
    QStringList faults;
};

// One option of the command line: a flag, a text kept as given, or a value
// that `take` reads. A flag takes no value; any other option takes the next
// argument, or the text after '=' in --name=value.
struct OptionRule {
    const char *name;
    const char *shortName = nullptr;  // "-h"
    // Each row of kOptions sets exactly one of `flag`, `text` and `take`. takeOption() tries them
    // in that order and calls `take` without testing it, so a row with none of them would call a
    // null pointer.
    bool PrinterOptions::*flag = nullptr;
    QString PrinterOptions::*text = nullptr;
    // Puts the value where it goes; returns the problem, if any.
    QString (*take)(const OptionRule &rule, const QString &value, Parse &parse) = nullptr;
    // Without this, a repeated option either adds up, as --tcp and --fault do, or the last value
    // wins, as with --max-job.
    bool onlyOnce = false;            // may be given once
    bool alone = false;               // takes no other arguments
    // When null, an empty value goes on to `take`, which judges it itself.
    const char *whenEmpty = nullptr;  // the problem an empty value is
};

// Writes `ms` only when the value is good. The rule is passed in for its name, so one function
// serves both options that take seconds.
QString takeSeconds(const OptionRule &rule, const QString &value, int &ms)
{
    const std::optional<int> given = parseSeconds(value);
    if (!given) {
        return QStringLiteral("%1 %2: give seconds, more than 0 and at most 86400, such as 10 or 0.5")
            .arg(QLatin1String(rule.name), value);
    }
    ms = *given;
    return {};
}

// takeOption() remembers the options already given by the addresses of these rows, so the table
// has to stay in one place for the whole parse.
const OptionRule kOptions[] = {
    {.name = "--help", .shortName = "-h", .flag = &PrinterOptions::help},
    {.name = "--version", .flag = &PrinterOptions::version, .alone = true},
    {.name = "--once", .flag = &PrinterOptions::once},
    {.name = "--json", .flag = &PrinterOptions::json},
    {.name = "--reset", .flag = &PrinterOptions::reset},
    {.name = "--tcp",
     .take = [](const OptionRule &, const QString &value, Parse &p) {
         // Appended only after both checks, so each new --tcp is compared with all accepted before
         // it and every pair is checked once. The order of the list becomes the order of the
         // printers.
         PrinterOptions::TcpPorts ports;
         QString problem = parseTcp(value, ports);
         if (problem.isEmpty())
             problem = checkTcpPorts(p.options.tcp, ports);
         if (problem.isEmpty())
             p.options.tcp.append(ports);
         return problem;
     }},
    {.name = "--pty", .text = &PrinterOptions::ptyPath, .onlyOnce = true, .whenEmpty = "--pty needs a path"},
    {.name = "--file",
     .text = &PrinterOptions::filePath,
     .onlyOnce = true,
     .whenEmpty = "--file needs a path, or '-' for standard input"},
    {.name = "--state", .text = &PrinterOptions::statePath, .onlyOnce = true, .whenEmpty = "--state needs a path"},
    {.name = "--paper", .text = &PrinterOptions::paperFolder, .onlyOnce = true, .whenEmpty = "--paper needs a folder"},
    {.name = "--idle-timeout",
     .take = [](const OptionRule &rule, const QString &value, Parse &p) {
         p.idleGiven = true;
         return takeSeconds(rule, value, p.options.idleMs);
     }},
    {.name = "--quiet-gap",
     .take = [](const OptionRule &rule, const QString &value, Parse &p) {
         p.quietGiven = true;
         return takeSeconds(rule, value, p.options.quietMs);
     }},
    {.name = "--max-job",
     .take = [](const OptionRule &, const QString &value, Parse &p) {
         static const QRegularExpression megabytes(QStringLiteral("^[0-9]{1,5}$"));
         if (!megabytes.match(value).hasMatch() || value.toInt() < 1 || value.toInt() > 65536)
             return QStringLiteral("--max-job %1: give megabytes, 1 to 65536").arg(value);
         // Widened before multiplying: 65536 megabytes are 68719476736 bytes, and 2048 would
         // already overflow a 32-bit int.
         p.options.maxJobBytes = qint64(value.toInt()) * 1024 * 1024;
         return QString();
     }},
    {.name = "--fault",
     .take = [](const OptionRule &, const QString &value, Parse &p) {
         // Accepts any text for now; a wrong fault is reported by takeFaults() once all options
         // are read.
         p.faults << value;
         return QString();
     }},
};

// Matches whole names only, with no abbreviations. An argument that is no option, such as a stray
// file name, also gives nullptr and is reported as unknown.
const OptionRule *findOption(const QString &name)
{
    for (const OptionRule &rule : kOptions) {
        if (name == QLatin1String(rule.name) || (rule.shortName && name == QLatin1String(rule.shortName)))
            return &rule;
    }
    return nullptr;
}

// Takes the option at arguments[i] and its value, moving i past them;
// returns the problem, if any.
QString takeOption(const QStringList &arguments, qsizetype &i, QSet<const OptionRule *> &given, Parse &parse)
{
    QString name = arguments.at(i);
    std::optional<QString> value;
    // The first '=' splits, so "--file=a=b" names the file "a=b". "--=x" has its '=' at index 2
    // and stays whole, as does "-h=1"; both then fail as unknown options.
    const qsizetype eq = name.indexOf(QLatin1Char('='));
    if (name.startsWith(QLatin1String("--")) && eq > 2) {
        value = name.mid(eq + 1);
        name = name.left(eq);
    }
    const OptionRule *rule = findOption(name);
    if (!rule)
        return QStringLiteral("unknown option '%1'").arg(arguments.at(i));

    // Counts every argument rather than those read so far, so the order of the options makes no
    // difference.
    if (rule->alone && arguments.size() > 1)
        return QStringLiteral("%1 takes no other arguments").arg(name);
    if (rule->onlyOnce && given.contains(rule))
        return QStringLiteral("option %1 is given more than once").arg(name);
    given.insert(rule);
    if (rule->flag) {
        // "--json=" is refused too: its value is empty but present, which the optional keeps apart
        // from no value at all.
        if (value)
            return QStringLiteral("option %1 takes no value").arg(name);
        parse.options.*rule->flag = true;
        return {};
    }
    if (!value) {
        if (i + 1 >= arguments.size())
            return QStringLiteral("option %1 needs a value").arg(name);
        // The next argument is taken whatever it starts with, which is how "--file -" works. `i`
        // is left on the value, and the loop in parse() then steps past it.
        value = arguments.at(++i);
    }
    // An empty path in PrinterOptions means that the option was not given, so an empty value, as
    // from "--pty=", must not be stored silently.
    if (rule->whenEmpty && value->isEmpty())
        return QLatin1String(rule->whenEmpty);
    if (rule->text) {
        parse.options.*rule->text = *value;
        return {};
    }
    return rule->take(*rule, *value, parse);
}

// The options that only make sense together with others; returns the
// problem, if any.
QString checkCombination(const Parse &parse)
{
    const PrinterOptions &o = parse.options;
    const bool tcp = !o.tcp.isEmpty();
    // parse() has already added the default TCP port unless --reset was given, so having no source
    // here means that only a reset is wanted.
    const bool resetAlone = o.reset && !o.hasSource();
    // Port 0 counts as one printer. This catches what checkTcpPorts() let through: two --tcp 0, or
    // a 0 beside a pty or a file.
    if (o.printerCount() > 1) {
        for (const PrinterOptions::TcpPorts &ports : o.tcp) {
            if (ports.first == 0) {
                return QStringLiteral("--tcp %1: any free port (0) is for a lone printer; with several, "
                                      "each is named by its port: give each one")
                    .arg(ports.given);
            }
        }
    }
    // The default port counts as TCP, so --idle-timeout without any source is accepted.
    if (parse.idleGiven && !tcp)
        return QStringLiteral("--idle-timeout is for TCP jobs only");
    if (parse.quietGiven && o.ptyPath.isEmpty())
        return QStringLiteral("--quiet-gap is for --pty only");
    if (!o.paperFolder.isEmpty() && resetAlone)
        return QStringLiteral("--paper needs a source of jobs; --reset alone only resets");
    if (o.once && resetAlone)
        return QStringLiteral("--once needs a source of jobs; --reset alone only resets");
    // A file beside TCP or a pty passes; the faults then apply to those lines and not to the file.
    if (!parse.faults.isEmpty() && !tcp && o.ptyPath.isEmpty()) {
        if (!o.filePath.isEmpty())
            return QStringLiteral("--fault is for --tcp and --pty only; a file has no printer to misbehave");
        return QStringLiteral("--fault needs a source of jobs; --reset alone only resets");
    }
    return {};
}

// The faults of each kind of line in use. Beside a pty, each fault goes to
// the line it is made for; a fault that fits no line in use is refused.
QString takeFaults(const QStringList &faults, PrinterOptions &options)
{
    // checkCombination() has to run first: it makes sure that a TCP port or a pty is in use
    // whenever there are faults, which lets the last branch below assume a pty.
    const bool tcp = !options.tcp.isEmpty();
    const bool pty = !options.ptyPath.isEmpty();
    QStringList forTcp;
    QStringList forPty;
    for (const QString &fault : faults) {
        const std::optional<FaultPlan::Line> line = FaultPlan::lineOf(fault);
        // With both lines in use, only a fault known to be for the pty goes there. All others,
        // also one for which lineOf() gives no line, go to the TCP list, where parsing decides
        // about them. With one line in use, it gets every fault.
        if (tcp && pty && line == FaultPlan::Line::Pty)
            forPty << fault;
        else if (tcp)
            forTcp << fault;
        else
            forPty << fault;
    }
    // Each list is parsed as a whole. Without faults for a line, its plan keeps the default.
    if (!forTcp.isEmpty()) {
        FaultPlan::Parsed plan = FaultPlan::parse(forTcp, FaultPlan::Line::Tcp);
        if (!plan.problem.isEmpty())
            return plan.problem;
        options.tcpFaults = plan.plan;
    }
    if (!forPty.isEmpty()) {
        FaultPlan::Parsed plan = FaultPlan::parse(forPty, FaultPlan::Line::Pty);
        if (!plan.problem.isEmpty())
            return plan.problem;
        options.ptyFaults = plan.plan;
    }
    return {};
}

} // namespace

// When an option itself is wrong, the result carries the problem and default options; a problem
// found in the later checks comes with the options as read. Callers have to look at `problem`
// first.
PrinterOptions::Parsed PrinterOptions::parse(const QStringList &arguments)
{
    Parse parse;
    Parsed parsed;
    QSet<const OptionRule *> given;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        parsed.problem = takeOption(arguments, i, given, parse);
        if (!parsed.problem.isEmpty())
            return parsed;
    }
    // Help and version skip the checks on combinations, so "--help --quiet-gap 1" still shows the
    // help. A malformed or unknown option anywhere has already ended the loop above with its
    // problem.
    if (parse.options.help || parse.options.version) {
        parsed.options = parse.options;
        return parsed;
    }
    // Without any source, and not only resetting: TCP on the default address.
    if (!parse.options.hasSource() && !parse.options.reset)
        parse.options.tcp.append(TcpPorts{QStringLiteral("127.0.0.1:9100")});
    // Comes after the default port is added, as the checks ask which sources are in use.
    parsed.problem = checkCombination(parse);
    if (parsed.problem.isEmpty())
        parsed.problem = takeFaults(parse.faults, parse.options);
    parsed.options = parse.options;
    return parsed;
}
