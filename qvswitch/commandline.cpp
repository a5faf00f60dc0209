#include "commandline.h"

#include "channeluri.h"
#include "lastingfile.h"
#include "descriptordevice.h"
#include "enumerations.h"
#include "fleetcommand.h"
#include "hexdump.h"
#include "hostresolver.h"
#include "interruptwatch.h"
#include "orvocomm.h"
#include "orvolink.h"
#include "orvolink_c.h"
#include "plaintext.h"
#include "printercommandtable.h"
#include "printersource.h"
#include "profile.h"
#include "settingscatalogue.h"
#include "switchutility.h"
#include "targetlist.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>
#include <QTextStream>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace CommandLine {
namespace {

const QString kProgram = QStringLiteral("qvswitch");
constexpr int kHelpColumn = 24;
// Jobs that take longer than this show a progress line on a terminal.
constexpr qint64 kProgressAfterMs = 1000;
// Bounds of --jobs and --timeout. A delivery over TCP/IP waits a second
// after its last byte with nothing going out: a target needs longer.
constexpr int kMaxJobs = 256;
constexpr int kMinTimeoutS = 2;
constexpr int kMaxTimeoutS = 3600;

// What one subcommand was given.
struct Invocation {
    QStringList sets;
    std::optional<QString> profile;
    QStringList to;
    QStringList targetFiles;
    TargetList targets;
    // The one target of a plain --to; none for many targets.
    std::optional<ChannelUri::Channel> channel;
    // Many targets, or options for them: the job goes out through FleetCommand.
    bool fleet = false;
    FleetCommand::Options fleetOptions;
    bool dryRun = false;
    QStringList operands;
};

class Session;
using Handler = int (*)(Session &);

struct Subcommand {
    const char *name;
    const char *operandSyntax;  // "PATH", "NAME|CODE..." or ""
    int minOperands;
    int maxOperands;            // -1: no limit
    bool sends;                 // takes --to, --dry-run and the fleet options
    bool takesSet;              // takes --set and --profile
    const char *summary;        // its line in the program's usage
    const char *description;    // the paragraph of its help
    const char *operandHelp;    // the operands' line in its help, or nullptr
    Handler handler;
};

// "  left    text", with the text at the help column; further lines of the
// text start there too.
QString helpLine(const QString &left, const QString &text)
{
    const QString indent(kHelpColumn, QLatin1Char(' '));
    QString body = text;
    body.replace(QLatin1Char('\n'), QLatin1Char('\n') + indent);
    const QString lead = QStringLiteral("  ") + left;
    if (lead.size() + 2 > kHelpColumn)
        return lead + QLatin1Char('\n') + indent + body + QLatin1Char('\n');
    return lead.leftJustified(kHelpColumn) + body + QLatin1Char('\n');
}

QString synopsis(const Subcommand &cmd)
{
    QString s = kProgram + QLatin1Char(' ') + QLatin1String(cmd.name);
    if (cmd.takesSet)
        s += QStringLiteral(" [--profile PATH] [--set SETTING=ENTRY]...");
    if (*cmd.operandSyntax)
        s += QLatin1Char(' ') + QLatin1String(cmd.operandSyntax);
    if (cmd.sends)
        s += QStringLiteral(" [--to URI]... [--targets PATH] [--dry-run]");
    return s;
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
        for (const ChannelUri::Form &form : ChannelUri::forms())
            width = std::max(width, qsizetype(qstrlen(form.syntax)));
        width += 2;
        const QString indent(kHelpColumn + 2, QLatin1Char(' '));
        for (const ChannelUri::Form &form : ChannelUri::forms()) {
            QString meaning = QLatin1String(form.meaning);
            meaning.replace(QLatin1Char('\n'), QLatin1Char('\n') + indent + QString(width, QLatin1Char(' ')));
            text += indent + QString::fromLatin1(form.syntax).leftJustified(width) + meaning + QLatin1Char('\n');
        }
        text += helpLine(QStringLiteral("--targets PATH"),
                         QStringLiteral("send to every URI in PATH, one a line ('#' starts\n"
                                        "a comment line); --to may be repeated too, and\n"
                                        "every target gets the same job"));
        text += helpLine(QStringLiteral("--jobs N"),
                         QStringLiteral("deliver to at most N targets at once (1 to %1,\n"
                                        "default %2); targets sharing a device go one\n"
                                        "after the other")
                             .arg(kMaxJobs)
                             .arg(FleetCommand::Options().jobs));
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

bool isTerminal(QTextStream &stream)
{
    const auto *device = qobject_cast<DescriptorDevice *>(stream.device());
    return device && ::isatty(device->descriptor());
}

// "sent 40960 of 102400 bytes (40%)" on a terminal, for jobs that take more
// than a second; nothing when standard error is not a terminal.
class ProgressLine
{
public:
    explicit ProgressLine(QTextStream &err) : m_err(err)
    {
        m_terminal = isTerminal(err);
        m_clock.start();
    }

    void show(qint64 done, qint64 total)
    {
        if (!m_terminal || m_clock.elapsed() < kProgressAfterMs || total <= 0)
            return;
        const int percent = int(done * 100 / total);
        if (percent == m_lastPercent)
            return;
        m_lastPercent = percent;
        m_err << "\r" << kProgram << ": sent " << done << " of " << total << " bytes (" << percent << "%)";
        m_err.flush();
    }

    void finish()
    {
        if (m_lastPercent >= 0) {
            m_err << '\n';
            m_err.flush();
        }
    }

private:
    QTextStream &m_err;
    bool m_terminal = false;
    QElapsedTimer m_clock;
    int m_lastPercent = -1;
};

// One invocation of a subcommand: its arguments, its streams and, once
// needed, the control that it sends through.
class Session
{
public:
    Session(const Subcommand &command, Invocation given, QTextStream &outText,
            QIODevice &outBytes, QTextStream &errText, const Environment &environmentGiven)
        : cmd(command), invocation(std::move(given)), out(outText), outDevice(outBytes), err(errText),
          environment(environmentGiven)
    {
    }

    int usageError(const QString &message)
    {
        err << kProgram << QLatin1Char(' ') << cmd.name << ": " << message << '\n'
            << "Try '" << kProgram << ' ' << cmd.name << " --help' for more information.\n";
        err.flush();
        return UsageError;
    }

    int failure(const OrvoError &error)
    {
        err << kProgram << ": " << error.toString() << '\n';
        err.flush();
        return Failed;
    }

    // The control as the utility hosts it, restored from its saved window and
    // pointed at the chosen channel. Made only once the arguments are known
    // to be good. A saved window that cannot be restored stops finish().
    OrvoComm &control()
    {
        if (!m_control) {
            const QHash<QString, QString> overrides =
                invocation.channel ? invocation.channel->deviceOverrides : QHash<QString, QString>();
            m_control = std::make_unique<OrvoComm>(environment.services(overrides));
            m_restoreError = SwitchUtility::restoreSavedWindow(*m_control);
            if (invocation.channel) {
                const OrvoError error = ChannelUri::apply(*invocation.channel, *m_control);
                Q_ASSERT_X(!error, "ChannelUri::apply", "a parsed channel's lets are valid");
                Q_UNUSED(error);
            }
        }
        return *m_control;
    }

    // The job composed in the control: shown on a dry run, else printed and
    // waited for until the delivery has ended, however it ends.
    int finish()
    {
        if (control(); m_restoreError)
            return failure(m_restoreError);
        OrvoComm &c = control();
        if (invocation.dryRun) {
            // Line by line: a job of any size is shown without a copy of it
            // as text. A failing write stops the dump; run() reports it.
            out.flush();
            writeHexDump(c.printJob(),
                         [this](QByteArrayView text) { return outDevice.write(text.data(), text.size()) == text.size(); });
            return Delivered;
        }
        if (invocation.fleet) {
            FleetCommand::Options options = invocation.fleetOptions;
            options.terminal = isTerminal(err);
            options.services = environment.services;
            return FleetCommand::run(invocation.targets, c.printJob(), options, out, err);
        }

        ProgressLine progress(err);
        qint64 handedOver = 0;
        qint64 total = c.jobToDeliver().size();
        QObject::connect(&c, &OrvoComm::deliveryProgress, &c, [&](qint64 done, qint64 all) {
            progress.show(done, all);
            handedOver = done;
            total = all;
        });
        // Ctrl-C cancels the job at a safe point, and the user learns how
        // far it got: the printer may hold part of it.
        InterruptWatch interrupts;
        bool interrupted = false;
        QObject::connect(&interrupts, &InterruptWatch::interrupted, &c, [&] {
            interrupted = true;
            c.cancelDelivery();
        });

        // However the print went, the delivery's own result tells whether
        // the printer has the job (a failure the control showed as its
        // message included: the exit status must say it too).
        (void)c.OrvoComm_Print();
        // The channels' own deadlines, within the control's last resort.
        const OrvoError ended = c.waitForDeliveryEnd();
        progress.finish();
        if (!ended)
            return Delivered;
        if (interrupted && ended.number() == OrvoError::UserInterrupt) {
            err << kProgram << ": interrupted: the job was cancelled after " << handedOver << " of " << total
                << " bytes had gone out; the printer may hold part of it\n";
            err.flush();
            return Interrupted;
        }
        // A data file shortened under the job is the cause, whatever the
        // channel made of the bytes that went missing.
        return failure(LastingFile::shortened().value_or(ended));
    }

    const Subcommand &cmd;
    const Invocation invocation;
    QTextStream &out;
    QIODevice &outDevice; // under `out`, for bytes
    QTextStream &err;
    const Environment &environment;

private:
    std::unique_ptr<OrvoComm> m_control;
    OrvoError m_restoreError;
};

// --- The subcommands ---------------------------------------------------------

int listSettings(Session &s)
{
    for (const SettingsCatalogue::Setting &setting : SettingsCatalogue::settings()) {
        s.out << setting.captionText() << "  [" << setting.listNameText() << ", tab "
              << SettingsCatalogue::tabName(setting.tab) << (setting.shown ? "" : ", not shown")
              << "]\n";
        for (qsizetype i = 0; i < setting.entryCount(); ++i)
            s.out << QStringLiteral("%1  ").arg(i, 5) << PlainText::quoted(setting.entryText(i)) << '\n';
    }
    s.out.flush();
    return Delivered;
}

int listPrinters(Session &s)
{
    const Result<QStringList> names = s.environment.printers->printerNames();
    if (!names.ok())
        return s.failure(names.error());
    for (const QString &name : names.value())
        s.out << name << '\n';
    s.out.flush();
    return Delivered;
}

// The settings of --profile, with the --set options over them; a problem
// is a usage error and nothing is sent.
std::optional<Profile> givenSettings(Session &s, int &status)
{
    Profile profile;
    if (s.invocation.profile) {
        Profile::Read read = Profile::fromFile(*s.invocation.profile);
        if (!read.problem.isEmpty()) {
            status = s.usageError(read.problem);
            return std::nullopt;
        }
        profile = read.profile;
    }
    if (const QString problem = profile.applySets(s.invocation.sets); !problem.isEmpty()) {
        status = s.usageError(problem);
        return std::nullopt;
    }
    return profile;
}

int storeSettings(Session &s)
{
    int status = UsageError;
    const std::optional<Profile> profile = givenSettings(s, status);
    if (!profile)
        return status;
    SwitchUtility utility(s.control());
    utility.composeStoreSettings(profile->selection());
    return s.finish();
}

int writeProfile(Session &s)
{
    int status = UsageError;
    const std::optional<Profile> profile = givenSettings(s, status);
    if (!profile)
        return status;
    // A failing write is reported by run().
    s.out.flush();
    s.outDevice.write(profile->text());
    return Delivered;
}

int selfTest(Session &s)
{
    SwitchUtility utility(s.control());
    utility.composeSelfTestPage();
    return s.finish();
}

int printFile(Session &s)
{
    const Result<QByteArray> bytes = s.environment.readDataFile(s.invocation.operands.first());
    if (!bytes.ok())
        return s.failure(bytes.error());
    // The file's bytes outlive the run (mapped for the process's life, or
    // an array of their own): the job takes them without a copy.
    s.control().OrvoComm_InitialisePrintJob();
    s.control().outputLasting(bytes.value());
    return s.finish();
}

int testPage(Session &s)
{
    // The building half of OrvoComm_PrintTestPage; finish() prints or shows it.
    s.control().buildTestPage();
    return s.finish();
}

QString validCommands()
{
    QString text = QStringLiteral("valid commands (name or code):");
    for (qint32 code = 0; code < PrinterCommandTable::commandCount; ++code)
        text += QStringLiteral("\n  %1  ").arg(code, 2) + PrinterCommandTable::name(code);
    return text;
}

int printerCommands(Session &s)
{
    QList<qint32> codes;
    for (const QString &operand : s.invocation.operands) {
        std::optional<qint32> code = PlainText::digits(operand);
        if (code && *code >= PrinterCommandTable::commandCount)
            code.reset();
        if (!code)
            code = PrinterCommandTable::codeFromName(operand);
        if (!code)
            return s.usageError(QStringLiteral("unknown printer command '%1'; %2").arg(operand, validCommands()));
        codes << *code;
    }

    OrvoComm &control = s.control();
    control.OrvoComm_InitialisePrintJob();
    for (const qint32 code : codes)
        control.OrvoComm_Command(code);
    return s.finish();
}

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

const Subcommand *findSubcommand(const QString &name)
{
    for (const Subcommand &cmd : kSubcommands) {
        if (name == QLatin1String(cmd.name))
            return &cmd;
    }
    return nullptr;
}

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

// One option of the subcommands. A flag takes no value; any other option
// takes the next argument, or the text after '=' in --name=value.
struct OptionRule {
    const char *name;
    const char *valueName;           // what it needs ("PATH"); nullptr: a flag
    bool Subcommand::*acceptedBy;    // the Subcommand flag that lets a command take it
    // Puts the value (empty for a flag) where it goes; returns the problem, if any.
    QString (*take)(const OptionRule &rule, const QString &value, Invocation &invocation);
    int min = 0;                     // a whole number's bounds
    int max = 0;
    QString (*valueForms)() = nullptr; // the forms a missing value could take
};

// A value that must be a whole number from rule.min to rule.max.
QString takeWholeNumber(const OptionRule &rule, const QString &value, int &number)
{
    const std::optional<int> given = PlainText::digits(value);
    if (!given || *given < rule.min || *given > rule.max) {
        return QStringLiteral("invalid %1 '%2': give a whole number from %3 to %4")
            .arg(QLatin1String(rule.name), value, QString::number(rule.min), QString::number(rule.max));
    }
    number = *given;
    return {};
}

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
         if (invocation.profile)
             return QStringLiteral("option --profile is given more than once");
         invocation.profile = value;
         return QString();
     }},
    {"--targets", "PATH", &Subcommand::sends,
     [](const OptionRule &, const QString &value, Invocation &invocation) {
         invocation.targetFiles << value;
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
        if (name == QLatin1String(rule.name))
            return cmd.*rule.acceptedBy ? &rule : nullptr;
    }
    return nullptr;
}

// Sorts the arguments into options and operands; returns the problem, if any.
QString parseArguments(const Subcommand &cmd, const QStringList &args, Invocation &invocation)
{
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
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
        if (arg.startsWith(QLatin1String("--")) && eq > 2) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
        }
        const OptionRule *rule = findOption(cmd, name);
        if (!rule)
            return QStringLiteral("unknown option '%1'").arg(arg);

        if (!rule->valueName) {
            if (value)
                return QStringLiteral("option %1 takes no value").arg(name);
        } else if (!value) {
            if (i + 1 >= args.size()) {
                QString problem = QStringLiteral("%1 needs %2").arg(name, QLatin1String(rule->valueName));
                if (rule->valueForms)
                    problem += QStringLiteral(": ") + rule->valueForms();
                return problem;
            }
            value = args.at(++i);
        }
        if (QString problem = rule->take(*rule, value.value_or(QString()), invocation); !problem.isEmpty())
            return problem;
    }

    const auto count = invocation.operands.size();
    if (count < cmd.minOperands)
        return QStringLiteral("missing %1").arg(QLatin1String(cmd.operandSyntax));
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
    if (const QString problem = invocation.targets.findSharedAddresses(hosts); !problem.isEmpty())
        return problem;
    invocation.fleet = invocation.fleet || invocation.targets.size() > 1;
    if (!invocation.fleet && invocation.targets.size() == 1)
        invocation.channel = invocation.targets.targets().first().channel;
    if (invocation.fleet && invocation.targets.isEmpty()) {
        // The default channel, as for a plain run.
        const QString problem = invocation.targets.addUri(QStringLiteral("lpt:1"));
        Q_ASSERT(problem.isEmpty());
        Q_UNUSED(problem);
    }
    return {};
}

} // namespace

QString versionLine()
{
    // The library's version is the loaded file's, which may be newer than
    // the one the program was built with.
    return QStringLiteral("%1 %2 (liborvolink %3)")
        .arg(kProgram, QStringLiteral(ORVOLINK_PROGRAM_VERSION), QString::fromUtf8(orvo_version()));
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

namespace {

QString validCommandNames()
{
    QStringList names;
    for (const Subcommand &known : kSubcommands)
        names << QLatin1String(known.name);
    return names.join(QStringLiteral(", "));
}

// Arguments are UTF-8 text. One that is not cannot name a path or a setting
// faithfully, so it is refused rather than turned into other characters;
// `invalid` is the position of the first such argument, or -1.
QStringList decodeArguments(const QList<QByteArray> &raw, qsizetype &invalid)
{
    invalid = -1;
    QStringList decoded;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        decoded << QString(utf8.decode(raw.at(i)));
        if (utf8.hasError() && invalid < 0)
            invalid = i;
    }
    return decoded;
}

int runCommand(const QList<QByteArray> &raw, QTextStream &out, QIODevice &outDevice, QTextStream &err,
               const Environment &environment)
{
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
        err << kProgram << ": unknown command '"
            << (invalid == 0 ? escapedBytes(raw.first()) : arguments.first())
            << "'; valid commands: " << validCommandNames() << '\n'
            << "Try '" << kProgram << " --help' for more information.\n";
        return UsageError;
    }

    const QStringList rest = arguments.mid(1);
    if (asksForHelp(rest)) {
        out << subcommandHelp(*cmd);
        return Delivered;
    }

    Invocation invocation;
    QString problem;
    if (invalid >= 0) {
        problem = QStringLiteral("argument '%1' is not valid UTF-8; paths and names are taken "
                                 "as UTF-8 text").arg(escapedBytes(raw.at(invalid)));
    }
    if (problem.isEmpty())
        problem = parseArguments(*cmd, rest, invocation);
    if (problem.isEmpty())
        problem = collectTargets(invocation, *environment.hosts);
    Session session(*cmd, std::move(invocation), out, outDevice, err, environment);
    if (!problem.isEmpty())
        return session.usageError(problem);
    return cmd->handler(session);
}

} // namespace

Environment systemEnvironment()
{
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
        if (status == Delivered)
            status = Failed;
    }
    err.flush();
    return status;
}

} // namespace CommandLine
