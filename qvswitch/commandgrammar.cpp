/*
 * Turns a command's arguments into an Invocation and writes the usage and help texts. Two tables
 * drive it: kSubcommands has a row for each command and kOptions a row for each option, and an
 * option's row points at the Subcommand flag that lets a command take it. parseArguments finds the
 * row for an option and calls its take function, which stores the value in the Invocation.
 * collectTargets runs after that, since it turns the stored URIs and target files into the target
 * list and picks one-channel or fleet delivery. Both return the problem as text, and an empty
 * string means success.
 */
#include "commandgrammar.h"

#include "channeluri.h"
#include "commandline.h"
#include "hostresolver.h"
#include "plaintext.h"
#include "subcommands.h"

#include <QStringDecoder>

#include <algorithm>

namespace CommandLine {
namespace {

// The column at which explanations start in all help output. helpLine pads to it, and
// subcommandHelp builds its own indents from it so that the extra lines stay aligned.
constexpr int kHelpColumn = 24;
// Bounds of --jobs and --timeout. A delivery over TCP/IP waits a second
// after its last byte with nothing going out: a target needs longer.
constexpr int kMaxJobs = 256;
constexpr int kMinTimeoutS = 2;
constexpr int kMaxTimeoutS = 3600;

// The usage line after "Usage:", built from the same flags that findOption checks. For print-file
// it gives the program's name, then "print-file PATH [--to URI]... [--targets PATH] [--dry-run]".
QString synopsis(const Subcommand &cmd)
{
    QString s = kProgram + QLatin1Char(' ') + QLatin1String(cmd.name);
    if (cmd.takesSet)
        s += QStringLiteral(" [--profile PATH] [--set SETTING=ENTRY]...");
    // Tests for an empty string, not for nullptr: a command without operands must have "" here,
    // because the pointer is dereferenced unchecked.
    if (*cmd.operandSyntax)
        s += QLatin1Char(' ') + QLatin1String(cmd.operandSyntax);
    if (cmd.sends)
        s += QStringLiteral(" [--to URI]... [--targets PATH] [--dry-run]");
    return s;
}

// The columns after the operand syntax are the least and the most operands (-1 for no upper
// limit), then sends and takesSet. The row order is the order in usage() and validCommandNames().
// operandHelp is nullptr where there are no operands, which drops the "Arguments:" section.
// findSubcommand hands out pointers into this table, so it has to stay static.
const Subcommand kSubcommands[] = {
    {"settings", "", 0, 0, false, false,
     "list every setting with its entries",
     "List every setting: its caption, list name and tab, and each entry with\n"
     "its index. Store Settings processes the settings in this order.",
     nullptr, listSettings},
    {"printers", "", 0, 0, false, false,
     "list the print spooler's printers",
     "List the printers of the print spooler, one name a line, in the spooler's\n"
     "order: the names that --to spooler:NAME takes. Exit status 1 when the\n"
     "spooler is not running or does not answer within a few seconds.",
     nullptr, listPrinters},
    {"store", "", 0, 0, true, true,
     "store settings in the printer's memory switches",
     "Store Settings: send the memory switch commands of every setting given,\n"
     "in processing order, and after them the command that has the printer\n"
     "save its switches so that they outlast a power cycle, all as one job.\n"
     "With no --set or --profile, the job is that save command alone.",
     nullptr, storeSettings},
    {"profile", "", 0, 0, false, true,
     "write a setting profile for store --profile",
     "Write a setting profile to standard output: one SETTING=ENTRY line for\n"
     "every setting given, in processing order, for 'store --profile PATH'.\n"
     "For example: qvswitch profile --set \"Paper Width=58mm\" > shop.profile",
     nullptr, writeProfile},
    {"self-test", "", 0, 0, true, false,
     "print the printer's self-test page",
     "Print Self Test Page: send the printer's self-test command as one job.",
     nullptr, selfTest},
    {"print-file", "PATH", 1, 1, true, false,
     "send a file's bytes to the printer unchanged",
     "Print External Data File: send the bytes of a file unchanged, of any\n"
     "size, as one job. A file that cannot be read whole is not sent.",
     "the file to send; '-' is not special", printFile},
    {"test-page", "", 0, 0, true, false,
     "print the control's built-in test page",
     "Print the link control's built-in test page.",
     nullptr, testPage},
    {"command", "NAME|CODE...", 1, -1, true, false,
     "send single printer commands as one job",
     "Send single printer commands, in the order given, as one job.",
     "command names such as OC_FULL_CUT (any case)\nor codes 0 to 29", printerCommands},
};

// One option of the subcommands. A flag takes no value; any other option
// takes the next argument, or the text after '=' in --name=value.
struct OptionRule {
    // Written with its dashes, because findOption compares it with the whole word typed.
    const char *name;
    const char *valueName;           // what it needs ("PATH"); nullptr: a flag
    // A pointer to member, so that one table serves every command: findOption reads the flag from
    // the command at hand with cmd.*rule.acceptedBy.
    bool Subcommand::*acceptedBy;    // the Subcommand flag that lets a command take it
    // Puts the value (empty for a flag) where it goes; returns the problem, if any.
    QString (*take)(const OptionRule &rule, const QString &value, Invocation &invocation);
    int min = 0;                     // a whole number's bounds
    int max = 0;
    // Appended to the "needs" message when the value is missing. Without it the message is just
    // "--set needs SETTING=ENTRY".
    QString (*valueForms)() = nullptr; // the forms a missing value could take
};

// A value that must be a whole number from rule.min to rule.max.
QString takeWholeNumber(const OptionRule &rule, const QString &value, int &number)
{
    // The empty result is tested first, so the comparisons dereference only a real number.
    // `number` is written only on success; on a problem the caller's variable keeps its value.
    const std::optional<int> given = PlainText::digits(value);
    if (!given || *given < rule.min || *given > rule.max) {
        // All four texts go into one arg() call, so a '%1' typed by the user inside the value is
        // not taken for a place marker.
        return QStringLiteral("invalid %1 '%2': give a whole number from %3 to %4")
            .arg(QLatin1String(rule.name), value, QString::number(rule.min), QString::number(rule.max));
    }
    number = *given;
    return {};
}

// --to, --set and --targets collect every use, a second --profile is refused, and for --jobs and
// --timeout the last use wins. A new row also needs a helpLine in subcommandHelp, whose option
// texts are written by hand.
const OptionRule kOptions[] = {
    {"--to", "URI", &Subcommand::sends,
     [](const OptionRule &, const QString &value, Invocation &invocation) {
         invocation.to << value;
         return QString();
     },
     0, 0, ChannelUri::formList},
    {"--set", "SETTING=ENTRY", &Subcommand::takesSet,
     [](const OptionRule &, const QString &value, Invocation &invocation) {
         invocation.sets << value;
         return QString();
     }},
    {"--dry-run", nullptr, &Subcommand::sends,
     [](const OptionRule &, const QString &, Invocation &invocation) {
         invocation.dryRun = true;
         return QString();
     }},
    {"--profile", "PATH", &Subcommand::takesSet,
     [](const OptionRule &, const QString &value, Invocation &invocation) {
         // Tests whether a path was given, not what it holds: "--profile=" with nothing after it
         // counts as the first use too.
         if (invocation.profile)
             return QStringLiteral("option --profile is given more than once");
         invocation.profile = value;
         return QString();
     }},
    {"--targets", "PATH", &Subcommand::sends,
     [](const OptionRule &, const QString &value, Invocation &invocation) {
         invocation.targetFiles << value;
         // A target file selects fleet delivery by itself, even if it names a single printer.
         invocation.fleet = true;
         return QString();
     }},
    {"--jobs", "N", &Subcommand::sends,
     [](const OptionRule &rule, const QString &value, Invocation &invocation) {
         int jobs = 0;
         if (QString problem = takeWholeNumber(rule, value, jobs); !problem.isEmpty())
             return problem;
         invocation.fleetOptions.jobs = jobs;
         invocation.fleet = true;
         return QString();
     },
     1, kMaxJobs},
    {"--timeout", "SECONDS", &Subcommand::sends,
     [](const OptionRule &rule, const QString &value, Invocation &invocation) {
         int seconds = 0;
         if (QString problem = takeWholeNumber(rule, value, seconds); !problem.isEmpty())
             return problem;
         // Kept in milliseconds. The upper bound of 3600 seconds gives 3,600,000, well within an
         // int.
         invocation.fleetOptions.stallMs = seconds * 1000;
         invocation.fleet = true;
         return QString();
     },
     kMinTimeoutS, kMaxTimeoutS},
    {"--json", nullptr, &Subcommand::sends,
     [](const OptionRule &, const QString &, Invocation &invocation) {
         invocation.fleetOptions.json = true;
         invocation.fleet = true;
         return QString();
     }},
};

// The option `name` as `cmd` takes it, or nullptr.
const OptionRule *findOption(const Subcommand &cmd, const QString &name)
{
    for (const OptionRule &rule : kOptions) {
        // An option that exists but does not apply to this command gives nullptr as well, so
        // "profile --to lpt:1" is reported as an unknown option.
        if (name == QLatin1String(rule.name))
            return cmd.*rule.acceptedBy ? &rule : nullptr;
    }
    return nullptr;
}

} // namespace

// One help entry: `left` indented by two spaces, `text` from kHelpColumn on. Line breaks in `text`
// are followed by the same indent, so the table texts carry bare newlines only.
QString helpLine(const QString &left, const QString &text)
{
    const QString indent(kHelpColumn, QLatin1Char(' '));
    QString body = text;
    body.replace(QLatin1Char('\n'), QLatin1Char('\n') + indent);
    const QString lead = QStringLiteral("  ") + left;
    // At least two spaces must separate the columns, else the text moves to the next line.
    // "command NAME|CODE..." has 20 characters: 2 + 20 + 2 is exactly 24, so it still fits on one
    // line. One character more would not.
    if (lead.size() + 2 > kHelpColumn)
        return lead + QLatin1Char('\n') + indent + body + QLatin1Char('\n');
    return lead.leftJustified(kHelpColumn) + body + QLatin1Char('\n');
}


QString subcommandHelp(const Subcommand &cmd)
{
    QString text = QStringLiteral("Usage: %1\n\n%2\n").arg(synopsis(cmd), QLatin1String(cmd.description));
    if (cmd.operandHelp) {
        text += QStringLiteral("\nArguments:\n");
        text += helpLine(QLatin1String(cmd.operandSyntax), QLatin1String(cmd.operandHelp));
    }
    text += QStringLiteral("\nOptions:\n");
    if (cmd.takesSet) {
        text += helpLine(QStringLiteral("--profile PATH"),
                         QStringLiteral("read the settings from PATH, one SETTING=ENTRY\n"
                                        "a line ('#' starts a comment line); --set\n"
                                        "options override its lines"));
        text += helpLine(QStringLiteral("--set SETTING=ENTRY"),
                         QStringLiteral("change SETTING to ENTRY; may be repeated"));
        const QString indent(kHelpColumn, QLatin1Char(' '));
        text += indent + QStringLiteral("SETTING: a caption (\"Paper Width\") or a list name\n");
        text += indent + QStringLiteral("(cmbPaperWidth), without regard to case\n");
        text += indent + QStringLiteral("ENTRY: an entry's exact text (\"58mm\") or its index\n");
        text += indent + QStringLiteral("settings not named stay at \"No Change\"\n");
    }
    if (cmd.sends) {
        text += helpLine(QStringLiteral("--to URI"), QStringLiteral("the channel to send over:"));
        // The meanings line up after the longest form, continuation lines too.
        qsizetype width = 0;
        // A first pass finds the longest syntax, since the padding has to be known before the
        // first form is written.
        for (const ChannelUri::Form &form : ChannelUri::forms())
            width = std::max(width, qsizetype(qstrlen(form.syntax)));
        width += 2;
        const QString indent(kHelpColumn + 2, QLatin1Char(' '));
        for (const ChannelUri::Form &form : ChannelUri::forms()) {
            QString meaning = QLatin1String(form.meaning);
            // A second line of a meaning starts under the first one: kHelpColumn + 2 for the
            // indent, plus the width of the syntax column.
            meaning.replace(QLatin1Char('\n'), QLatin1Char('\n') + indent + QString(width, QLatin1Char(' ')));
            text += indent + QString::fromLatin1(form.syntax).leftJustified(width) + meaning + QLatin1Char('\n');
        }
        text += helpLine(QStringLiteral("--targets PATH"),
                         QStringLiteral("send to every URI in PATH, one a line ('#' starts\n"
                                        "a comment line); --to may be repeated too, and\n"
                                        "every target gets the same job"));
        // The bounds come from the constants that the option table checks, and the default from a
        // freshly made Options, so the help follows when either changes.
        text += helpLine(QStringLiteral("--jobs N"),
                         QStringLiteral("deliver to at most N targets at once (1 to %1,\n"
                                        "default %2); targets sharing a device go one\n"
                                        "after the other")
                             .arg(kMaxJobs)
                             .arg(FleetCommand::Options().jobs));
        // stallMs is in milliseconds and the option in seconds, hence the division.
        text += helpLine(QStringLiteral("--timeout SECONDS"),
                         QStringLiteral("give up a target that takes no byte for SECONDS\n"
                                        "(%1 to %2, default %3)")
                             .arg(kMinTimeoutS)
                             .arg(kMaxTimeoutS)
                             .arg(FleetCommand::Options().stallMs / 1000));
        text += helpLine(QStringLiteral("--json"),
                         QStringLiteral("with many targets, one JSON object per target a\n"
                                        "line in place of the table"));
        text += helpLine(QStringLiteral("--dry-run"),
                         QStringLiteral("write the job to standard output as a hex dump\nand send nothing"));
    }
    text += helpLine(QStringLiteral("-h, --help"), QStringLiteral("show this help and exit"));
    if (cmd.sends) {
        text += QStringLiteral("\nExit status: 0 when the job was delivered, 1 when it was not,\n"
                               "2 for a usage error (nothing is sent then), 130 when Ctrl-C\n"
                               "cancelled a job to one printer.\n");
        text += QStringLiteral("With more than one target a table at the end shows each target's\n"
                               "result; exit status 0 means that every target got every byte.\n"
                               "Ctrl-C starts no further deliveries, lets those under way end,\n"
                               "and shows the table; a second Ctrl-C cancels them.\n");
    }
    return text;
}

// The match is exact, including case. The result points into the static table and is nullptr for
// an unknown name.
const Subcommand *findSubcommand(const QString &name)
{
    for (const Subcommand &cmd : kSubcommands) {
        if (name == QLatin1String(cmd.name))
            return &cmd;
    }
    return nullptr;
}

// To be asked before parseArguments, which has no row for -h or --help and would refuse them as
// unknown. The scan does not know which options take values, so "--profile -h" asks for help too.
// After "--" the words are operands: "print-file -- -h" means a file named "-h".
bool asksForHelp(const QStringList &arguments)
{
    for (const QString &arg : arguments) {
        if (arg == QLatin1String("--"))
            return false;
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help"))
            return true;
    }
    return false;
}

// Fills `invocation` while it reads, so after a problem it holds whatever came before the faulty
// argument. Options and operands may be mixed in any order.
QString parseArguments(const Subcommand &cmd, const QStringList &args, Invocation &invocation)
{
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // A lone "-" is an ordinary operand. Once "--" has been seen everything is, including a
        // second "--".
        if (optionsEnded || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            invocation.operands << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }

        QString name = arg;
        std::optional<QString> value;
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        // Splits at the first '=' only, so "--set=Paper Width=58mm" gives the name "--set" and the
        // value "Paper Width=58mm". eq > 2 requires a name after the dashes; "--=x" stays whole
        // and ends as an unknown option.
        if (arg.startsWith(QLatin1String("--")) && eq > 2) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
        }
        const OptionRule *rule = findOption(cmd, name);
        if (!rule)
            return QStringLiteral("unknown option '%1'").arg(arg);

        if (!rule->valueName) {
            // `value` is set even when nothing follows the '=', so "--json=" is refused just like
            // "--json=yes".
            if (value)
                return QStringLiteral("option %1 takes no value").arg(name);
        } else if (!value) {
            if (i + 1 >= args.size()) {
                QString problem = QStringLiteral("%1 needs %2").arg(name, QLatin1String(rule->valueName));
                if (rule->valueForms)
                    problem += QStringLiteral(": ") + rule->valueForms();
                return problem;
            }
            // The next argument is taken as it stands, even if it starts with a dash: "--to
            // --json" makes "--json" the URI. Advancing i keeps the loop from reading it again.
            value = args.at(++i);
        }
        if (QString problem = rule->take(*rule, value.value_or(QString()), invocation); !problem.isEmpty())
            return problem;
    }

    const auto count = invocation.operands.size();
    // Operands can follow options, so they are counted only after the loop.
    if (count < cmd.minOperands)
        return QStringLiteral("missing %1").arg(QLatin1String(cmd.operandSyntax));
    // A negative maximum means no limit. The index maxOperands is the first operand too many: for
    // "print-file a b" the maximum is 1 and the message names "b".
    if (cmd.maxOperands >= 0 && count > cmd.maxOperands)
        return QStringLiteral("unexpected argument '%1'").arg(invocation.operands.at(cmd.maxOperands));
    return {};
}

// Every --to and --targets, checked before anything is sent. One plain --to
// keeps the one-target delivery; more targets, or options for them, go
// through FleetCommand.
QString collectTargets(Invocation &invocation, const HostResolver &hosts)
{
    for (const QString &uri : std::as_const(invocation.to)) {
        if (const QString problem = invocation.targets.addUri(uri); !problem.isEmpty())
            return problem;
    }
    for (const QString &path : std::as_const(invocation.targetFiles)) {
        if (const QString problem = invocation.targets.addFile(path); !problem.isEmpty())
            return problem;
    }
    // Comes after both loops so that it covers the targets from --to and from the files together.
    if (const QString problem = invocation.targets.findSharedAddresses(hosts); !problem.isEmpty())
        return problem;
    // Keeps a flag already set by an option such as --jobs or --json, and sets it for more than
    // one target.
    invocation.fleet = invocation.fleet || invocation.targets.size() > 1;
    // With no target given, and no fleet option, `channel` is left as it was.
    if (!invocation.fleet && invocation.targets.size() == 1)
        invocation.channel = invocation.targets.targets().first().channel;
    // Reached for example by "self-test --json" without --to: fleet delivery works from the target
    // list, so the default has to be put there.
    if (invocation.fleet && invocation.targets.isEmpty()) {
        // The default channel, as for a plain run.
        const QString problem = invocation.targets.addUri(QStringLiteral("lpt:1"));
        Q_ASSERT(problem.isEmpty());
        // Q_ASSERT drops its condition in release builds, where `problem` would otherwise count as
        // an unused variable.
        Q_UNUSED(problem);
    }
    return {};
}

QString usage()
{
    QString text = QStringLiteral("Usage: %1 COMMAND [OPTION]... [ARGUMENT]...\n"
                                  "Change the QV318 printer's memory switches and send jobs to it.\n"
                                  "Without a command, %1 opens its window.\n"
                                  "\nCommands:\n")
                       .arg(kProgram);
    for (const Subcommand &cmd : kSubcommands) {
        QString left = QLatin1String(cmd.name);
        if (*cmd.operandSyntax)
            left += QLatin1Char(' ') + QLatin1String(cmd.operandSyntax);
        text += helpLine(left, QLatin1String(cmd.summary));
    }
    text += QStringLiteral("\nOptions:\n");
    text += helpLine(QStringLiteral("-h, --help"), QStringLiteral("show this help and exit"));
    text += helpLine(QStringLiteral("--version"), QStringLiteral("show the program's and the library's version and exit"));
    text += QStringLiteral("\nRun '%1 COMMAND --help' for the options of a command. Jobs go to the\n"
                           "parallel port LPT1 unless --to names another channel.\n"
                           "\nExit status: 0 when the job was delivered, 1 when it was not,\n"
                           "2 for a usage error (nothing is sent then).\n")
                .arg(kProgram);
    return text;
}

QString validCommandNames()
{
    QStringList names;
    for (const Subcommand &known : kSubcommands)
        names << QLatin1String(known.name);
    return names.join(QStringLiteral(", "));
}

// The result has one entry for each raw argument, so indexes match. `invalid` becomes the index of
// the first argument that is not valid UTF-8, or -1. Decoding goes on after a bad one.
QStringList decodeArguments(const QList<QByteArray> &raw, qsizetype &invalid)
{
    invalid = -1;
    QStringList decoded;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // A new decoder for each argument, so that an error in one is not charged to the next.
        // Stateless makes a sequence cut off at the end an error at once, where it would otherwise
        // wait for more bytes.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() only works when its result is turned into a QString, so the conversion has to
        // come before hasError() is asked.
        decoded << QString(utf8.decode(raw.at(i)));
        if (utf8.hasError() && invalid < 0)
            invalid = i;
    }
    return decoded;
}

} // namespace CommandLine
