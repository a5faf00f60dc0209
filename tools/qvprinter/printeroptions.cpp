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
    if (seconds <= 0 || seconds > 86400)
        return std::nullopt;
    return qMax(1, qRound(seconds * 1000));
}

// "[HOST:]PORT" of `option`; HOST an IP address (IPv6 in brackets) or
// "localhost". The host is left as it is when the text gives none.
QString parseAddress(const QString &option, const QString &text, QHostAddress &hostOut, quint16 &portOut)
{
    QString host;
    QString port = text;
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = text.left(colon);
        port = text.mid(colon + 1);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        else if (host.contains(QLatin1Char(':')))
            return QStringLiteral("%1 %2: write an IPv6 address in brackets, such as [::1]:9100").arg(option, text);
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(port).hasMatch() || port.toInt() > 65535)
        return QStringLiteral("%1 %2: the port must be a number from 0 to 65535 (0: any free port)").arg(option, text);
    portOut = quint16(port.toInt());
    if (colon >= 0) {
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
            hostOut = QHostAddress(QHostAddress::LocalHost);
        } else if (!hostOut.setAddress(host)) {
            return QStringLiteral("%1 %2: the host must be an IP address or localhost").arg(option, text);
        }
    }
    return {};
}

} // namespace

QString PrinterOptions::usage()
{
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
        "  --http [HOST:]PORT    serve a live page at http://HOST:PORT/ (HOST\n"
        "                        127.0.0.1 unless given; port 0: any free port):\n"
        "                        each job as it ends (its paper, size, SHA-256,\n"
        "                        ending, decoded commands, raw bytes), the stored\n"
        "                        switches, and controls for the faults of the next\n"
        "                        connection. With --file it stays until interrupted\n"
        "  --http-history N      jobs of each printer the page keeps (default 200)\n"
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

namespace {

using Source = PrinterOptions::Source;

// What the options given so far have set.
struct Parse {
    PrinterOptions options;
    bool idleGiven = false;
    bool quietGiven = false;
    bool historyGiven = false;
    QStringList faults;
};

// One option of the command line: a flag, a text kept as given, or a value
// that `take` reads. A flag takes no value; any other option takes the next
// argument, or the text after '=' in --name=value.
struct OptionRule {
    const char *name;
    const char *shortName = nullptr;  // "-h"
    bool PrinterOptions::*flag = nullptr;
    QString PrinterOptions::*text = nullptr;
    // Puts the value where it goes; returns the problem, if any.
    QString (*take)(const OptionRule &rule, const QString &value, Parse &parse) = nullptr;
    // Where jobs come from; only one such option may be given.
    Source source = Source::None;
    bool onlyOnce = false;            // may be given once
    bool alone = false;               // takes no other arguments
    const char *whenEmpty = nullptr;  // the problem an empty value is
};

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

const OptionRule kOptions[] = {
    {.name = "--help", .shortName = "-h", .flag = &PrinterOptions::help},
    {.name = "--version", .flag = &PrinterOptions::version, .alone = true},
    {.name = "--once", .flag = &PrinterOptions::once},
    {.name = "--json", .flag = &PrinterOptions::json},
    {.name = "--reset", .flag = &PrinterOptions::reset},
    {.name = "--tcp",
     .take = [](const OptionRule &, const QString &value, Parse &p) {
         return parseAddress(QStringLiteral("--tcp"), value, p.options.host, p.options.port);
     },
     .source = Source::Tcp},
    {.name = "--http",
     .take = [](const OptionRule &, const QString &value, Parse &p) {
         p.options.http = true;
         return parseAddress(QStringLiteral("--http"), value, p.options.httpHost, p.options.httpPort);
     },
     .onlyOnce = true},
    {.name = "--http-history",
     .take = [](const OptionRule &, const QString &value, Parse &p) {
         static const QRegularExpression count(QStringLiteral("^[0-9]{1,6}$"));
         if (!count.match(value).hasMatch() || value.toInt() < 1 || value.toInt() > 100000)
             return QStringLiteral("--http-history %1: give a number of jobs, 1 to 100000").arg(value);
         p.historyGiven = true;
         p.options.httpHistory = value.toInt();
         return QString();
     },
     .onlyOnce = true},
    {.name = "--pty", .text = &PrinterOptions::ptyPath, .source = Source::Pty, .whenEmpty = "--pty needs a path"},
    {.name = "--file",
     .text = &PrinterOptions::filePath,
     .source = Source::File,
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
         p.options.maxJobBytes = qint64(value.toInt()) * 1024 * 1024;
         return QString();
     }},
    {.name = "--fault",
     .take = [](const OptionRule &, const QString &value, Parse &p) {
         p.faults << value;
         return QString();
     }},
};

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
    const qsizetype eq = name.indexOf(QLatin1Char('='));
    if (name.startsWith(QLatin1String("--")) && eq > 2) {
        value = name.mid(eq + 1);
        name = name.left(eq);
    }
    const OptionRule *rule = findOption(name);
    if (!rule)
        return QStringLiteral("unknown option '%1'").arg(arguments.at(i));

    if (rule->alone && arguments.size() > 1)
        return QStringLiteral("%1 takes no other arguments").arg(name);
    if (rule->onlyOnce && given.contains(rule))
        return QStringLiteral("option %1 is given more than once").arg(name);
    given.insert(rule);
    if (rule->source != Source::None) {
        if (parse.options.source != Source::None)
            return QStringLiteral("give only one of --tcp, --pty and --file");
        parse.options.source = rule->source;
    }
    if (rule->flag) {
        if (value)
            return QStringLiteral("option %1 takes no value").arg(name);
        parse.options.*rule->flag = true;
        return {};
    }
    if (!value) {
        if (i + 1 >= arguments.size())
            return QStringLiteral("option %1 needs a value").arg(name);
        value = arguments.at(++i);
    }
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
QString checkCombination(const Parse &parse, bool tcp)
{
    const PrinterOptions &o = parse.options;
    if (parse.idleGiven && !tcp)
        return QStringLiteral("--idle-timeout is for TCP jobs only");
    if (parse.quietGiven && o.source != Source::Pty)
        return QStringLiteral("--quiet-gap is for --pty only");
    if (!o.paperFolder.isEmpty() && o.reset && o.source == Source::None)
        return QStringLiteral("--paper needs a source of jobs; --reset alone only resets");
    if (o.http && o.reset && o.source == Source::None)
        return QStringLiteral("--http needs a source of jobs; --reset alone only resets");
    if (parse.historyGiven && !o.http)
        return QStringLiteral("--http-history is for --http only");
    if (o.once && o.reset && o.source == Source::None)
        return QStringLiteral("--once needs a source of jobs; --reset alone only resets");
    if (!parse.faults.isEmpty() && o.source == Source::File)
        return QStringLiteral("--fault is for --tcp and --pty only; a file has no printer to misbehave");
    if (!parse.faults.isEmpty() && !tcp && o.source != Source::Pty)
        return QStringLiteral("--fault needs a source of jobs; --reset alone only resets");
    return {};
}

} // namespace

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
    parsed.options = parse.options;
    if (parse.options.help || parse.options.version)
        return parsed;
    const bool tcp = parse.options.source == Source::Tcp || (parse.options.source == Source::None && !parse.options.reset);
    parsed.problem = checkCombination(parse, tcp);
    if (!parsed.problem.isEmpty() || parse.faults.isEmpty())
        return parsed;
    FaultPlan::Parsed plan = FaultPlan::parse(parse.faults, tcp ? FaultPlan::Line::Tcp : FaultPlan::Line::Pty);
    parsed.problem = plan.problem;
    parsed.options.faults = plan.plan;
    return parsed;
}
