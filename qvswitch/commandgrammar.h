#pragma once

#include "fleetcommand.h"
#include "targetlist.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class HostResolver;

// The command line's grammar: the subcommands, their options and operands,
// and the help made from them. What a subcommand does is in subcommands.h;
// the delivery it ends with in commandsession.h.
namespace CommandLine {

inline const QString kProgram = QStringLiteral("qvswitch");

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
QString helpLine(const QString &left, const QString &text);

// The help of one subcommand, as --help shows it.
QString subcommandHelp(const Subcommand &cmd);

// The subcommand called `name`, or nullptr.
const Subcommand *findSubcommand(const QString &name);

// Whether -h or --help comes before any "--".
bool asksForHelp(const QStringList &arguments);

// Sorts the arguments into options and operands; returns the problem, if any.
QString parseArguments(const Subcommand &cmd, const QStringList &args, Invocation &invocation);

// Every --to and --targets, checked before anything is sent. One plain --to
// keeps the one-target delivery; more targets, or options for them, go
// through FleetCommand.
QString collectTargets(Invocation &invocation, const HostResolver &hosts);

// "settings, printers, ...": the subcommands' names, for a usage error.
QString validCommandNames();

// Arguments are UTF-8 text. One that is not cannot name a path or a setting
// faithfully, so it is refused rather than turned into other characters;
// `invalid` is the position of the first such argument, or -1.
QStringList decodeArguments(const QList<QByteArray> &raw, qsizetype &invalid);

} // namespace CommandLine
