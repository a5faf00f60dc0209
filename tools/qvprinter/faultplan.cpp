/*
 * Turns the texts of --fault options into a FaultPlan, or into a sentence saying why they cannot
 * be served. One table, kRules, drives the parsing, the help and the list of choices, so a fault's
 * name, value form and source are stated once. parse() checks each fault by itself against its
 * rule, stores it in the plan, and after the loop checks the combinations that do not depend on
 * the order given. The first problem found is the one reported.
 */
#include "faultplan.h"

#include <QRegularExpression>

#include <array>
#include <optional>

namespace {

enum class Fault {
    AcceptDelay,
    ReadRate,
    ReceiveBuffer,
    StopReadingAfter,
    HalfClose,
    ResetAfter,
    CloseAfter,
    NeverRead,
    NoAccept,
    CtsOff,
    HangUpAfter,
};

enum class Value {
    None,
    Bytes,        // 0 or more
    BytesOrAll,   // 0 or more, or "all"
    Milliseconds, // 0 to a day
    Rate,         // 1 or more bytes a second
    BufferSize,   // 1 to kMaxBuffer bytes
};

struct Rule {
    Fault fault;
    const char *name;
    Value value;
    FaultPlan::Line line;
    // Decides what the printer does with the rest of a job: only one of
    // these at a time.
    bool cuts;
    const char *help;
};

// The order here is the order of the help, of choices() and of the names listed in an error.
// Lookup is by name, so the order has no other effect. A new fault needs an enumerator, a row, a
// larger count and a case in the switch of parse().
constexpr std::array<Rule, 11> kRules{{
    {Fault::AcceptDelay, "accept-delay", Value::Milliseconds, FaultPlan::Line::Tcp, false,
     "accept each connection MS after it is seen"},
    {Fault::ReadRate, "read-rate", Value::Rate, FaultPlan::Line::Tcp, false,
     "read at most this fast, steadily, in small slices"},
    {Fault::ReceiveBuffer, "receive-buffer", Value::BufferSize, FaultPlan::Line::Tcp, false,
     "give each connection a receive buffer of BYTES"},
    {Fault::StopReadingAfter, "stop-reading-after", Value::Bytes, FaultPlan::Line::Tcp, true,
     "read BYTES, then nothing; keep the connection"},
    {Fault::HalfClose, "half-close", Value::None, FaultPlan::Line::Tcp, false,
     "end its own sending side, then read as usual"},
    {Fault::ResetAfter, "reset-after", Value::BytesOrAll, FaultPlan::Line::Tcp, true,
     "reset after BYTES (0: at once; all: at the end)"},
    {Fault::CloseAfter, "close-after", Value::Bytes, FaultPlan::Line::Tcp, true,
     "close after BYTES (unread bytes make a reset)"},
    {Fault::NeverRead, "never-read", Value::None, FaultPlan::Line::Tcp, true,
     "accept, then read nothing"},
    {Fault::NoAccept, "no-accept", Value::None, FaultPlan::Line::Tcp, false, "listen, and never accept"},
    {Fault::CtsOff, "cts-off", Value::None, FaultPlan::Line::Pty, true,
     "hold the line; no byte is taken"},
    {Fault::HangUpAfter, "hang-up-after", Value::Bytes, FaultPlan::Line::Pty, true,
     "hang up the line after BYTES"},
}};

// The match is exact and case-sensitive, on the name without "=value". The pointer refers to the
// static table, so it stays valid.
const Rule *ruleNamed(const QString &name)
{
    for (const Rule &rule : kRules) {
        if (name == QLatin1String(rule.name))
            return &rule;
    }
    return nullptr;
}

QString allNames()
{
    QStringList names;
    for (const Rule &rule : kRules)
        names << QLatin1String(rule.name);
    return names.join(QStringLiteral(", "));
}

// BufferSize shows the same form as Bytes; its narrower limits appear only in valueRange(). There
// is no default case, and reaching the end is undefined behaviour, so a new Value needs a case
// here.
QString valueForm(Value value)
{
    switch (value) {
    case Value::None:
        return {};
    case Value::Bytes:
        return QStringLiteral("BYTES");
    case Value::BytesOrAll:
        return QStringLiteral("BYTES|all");
    case Value::Milliseconds:
        return QStringLiteral("MS");
    case Value::Rate:
        return QStringLiteral("BYTES_PER_S");
    case Value::BufferSize:
        return QStringLiteral("BYTES");
    }
    Q_UNREACHABLE();
}

// The largest number of fifteen digits, the same limit as the pattern in parseValue() sets.
constexpr qint64 kMaxBytes = 999'999'999'999'999;
constexpr qint64 kMaxMs = 86'400'000;
// The system doubles a receive buffer for its bookkeeping, in an int.
constexpr qint64 kMaxBuffer = 1'073'741'823;

// The value's number; -1 for "all" where that is allowed; nothing when the
// text is not one.
std::optional<qint64> parseValue(Value kind, const QString &text)
{
    // -1 can stand for "all" because the pattern below admits no minus sign, so no typed number
    // collides with it.
    if (kind == Value::BytesOrAll && text == QLatin1String("all"))
        return -1;
    // Fifteen digits at most keep toLongLong() far from overflow, so its result needs no error
    // check. Signs and an empty text do not match: "-1" and "read-rate=" both end as nothing.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,15}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const qint64 number = text.toLongLong();
    if (number > kMaxBytes || (kind == Value::Milliseconds && number > kMaxMs) || (kind == Value::Rate && number < 1)
        || (kind == Value::BufferSize && (number < 1 || number > kMaxBuffer)))
        return std::nullopt;
    return number;
}

// Words for the error message when parseValue() refuses a text, so the limits named here must
// follow the ones tested there.
QString valueRange(Value kind)
{
    switch (kind) {
    case Value::Bytes:
        return QStringLiteral("a number of bytes, 0 or more");
    case Value::BytesOrAll:
        return QStringLiteral("a number of bytes, 0 or more, or all");
    case Value::Milliseconds:
        return QStringLiteral("milliseconds, 0 to 86400000");
    case Value::Rate:
        return QStringLiteral("bytes a second, 1 or more");
    case Value::BufferSize:
        return QStringLiteral("a number of bytes, 1 to %1").arg(kMaxBuffer);
    case Value::None:
        break;
    }
    return {};
}

} // namespace

std::optional<FaultPlan::Line> FaultPlan::lineOf(const QString &fault)
{
    // Without a "=", indexOf() gives -1, and left(-1) is the whole string, so "half-close" and
    // "reset-after=50000" both work. The value is not checked here.
    const Rule *rule = ruleNamed(fault.left(fault.indexOf(QLatin1Char('='))));
    if (!rule)
        return std::nullopt;
    return rule->line;
}

QString FaultPlan::help()
{
    QString text;
    for (const Rule &rule : kRules) {
        QString form = QLatin1String(rule.name);
        if (rule.value != Value::None)
            form += QLatin1Char('=') + valueForm(rule.value);
        // The column of 24 is exactly as wide as the longest form, "stop-reading-after=BYTES"; a
        // longer one would not be cut, but would push its help text out of line.
        text += QStringLiteral("  %1 %2%3\n")
                    .arg(form.leftJustified(24), rule.line == Line::Pty ? QStringLiteral("pty: ") : QString(),
                         QLatin1String(rule.help));
    }
    return text;
}

QList<FaultPlan::Choice> FaultPlan::choices(Line line)
{
    QList<Choice> list;
    for (const Rule &rule : kRules) {
        if (rule.line == line)
            list.append({QLatin1String(rule.name), valueForm(rule.value), QLatin1String(rule.help)});
    }
    return list;
}

// On a problem the plan is left as far as it was filled, so a caller must look at the problem
// before using the plan. All the faults must belong to the one line given.
FaultPlan::Parsed FaultPlan::parse(const QStringList &faults, Line line)
{
    Parsed parsed;
    FaultPlan &plan = parsed.plan;
    std::optional<QString> cutBy;  // the fault that decides the rest of a job
    QStringList given;             // names only, for the checks across faults

    for (const QString &fault : faults) {
        const qsizetype eq = fault.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? fault : fault.left(eq);
        // No "=" and an empty value are kept apart: "half-close=" has a text, though an empty one,
        // and is refused as taking no value, while "read-rate" has none and is told which form to
        // give.
        const std::optional<QString> text = eq < 0 ? std::nullopt : std::optional<QString>(fault.mid(eq + 1));
        const Rule *rule = ruleNamed(name);
        if (!rule) {
            // Both texts go in through one arg() call, so a "%2" typed inside the fault is shown
            // as it is and not replaced. The messages below that quote the fault rely on the same.
            parsed.problem = QStringLiteral("--fault %1: no such fault; the faults are %2").arg(fault, allNames());
            return parsed;
        }
        if (rule->line != line) {
            parsed.problem = QStringLiteral("--fault %1: this fault is for %2 only")
                                 .arg(fault, rule->line == Line::Tcp ? QStringLiteral("--tcp") : QStringLiteral("--pty"));
            return parsed;
        }
        // Compared by name, so "read-rate=5" and "read-rate=9" clash too.
        if (given.contains(name)) {
            parsed.problem = QStringLiteral("--fault %1: the fault %2 is given more than once").arg(fault, name);
            return parsed;
        }
        std::optional<qint64> value;
        if (rule->value == Value::None && text) {
            parsed.problem = QStringLiteral("--fault %1: %2 takes no value").arg(fault, name);
            return parsed;
        }
        if (rule->value != Value::None) {
            if (!text) {
                parsed.problem =
                    QStringLiteral("--fault %1: give a value, %1=%2").arg(name, valueForm(rule->value));
                return parsed;
            }
            value = parseValue(rule->value, *text);
            if (!value) {
                parsed.problem = QStringLiteral("--fault %1: give %2").arg(fault, valueRange(rule->value));
                return parsed;
            }
        }
        if (rule->cuts) {
            if (cutBy) {
                parsed.problem = QStringLiteral("--fault %1 contradicts --fault %2: each decides what the printer "
                                                "does with the rest of a job; give one of them")
                                     .arg(fault, *cutBy);
                return parsed;
            }
            // Kept as typed, for the message above, whereas cutName below takes the normalised
            // form.
            cutBy = fault;
        }
        given << name;
        // Numbers written as the program reads them: "reset-after=050" is 50.
        plan.names << (value ? name + QLatin1Char('=') + (*value < 0 ? QStringLiteral("all") : QString::number(*value))
                             : name);
        if (rule->cuts)
            plan.cutName = plan.names.back();

        switch (rule->fault) {
        case Fault::AcceptDelay:
            // The value fits an int because parseValue() has limited it to a day in milliseconds;
            // the receive buffer's limit does the same for its cast.
            plan.acceptDelayMs = int(*value);
            break;
        case Fault::ReadRate:
            plan.readRate = *value;
            break;
        case Fault::ReceiveBuffer:
            plan.receiveBuffer = int(*value);
            break;
        case Fault::StopReadingAfter:
            plan.cut = Cut::StopReading;
            plan.cutAfter = *value;
            break;
        case Fault::HalfClose:
            plan.halfClose = true;
            break;
        case Fault::ResetAfter:
            // "all" leaves cut at None, so readLimit() stays -1 and the whole job is read.
            // "reset-after=0" is different: it sets a cut with a limit of 0 bytes.
            if (*value < 0) {
                plan.resetAtSenderEnd = true;
            } else {
                plan.cut = Cut::Reset;
                plan.cutAfter = *value;
            }
            break;
        case Fault::CloseAfter:
            plan.cut = Cut::Close;
            plan.cutAfter = *value;
            break;
        case Fault::NeverRead:
            // The same plan as "stop-reading-after=0"; only the names tell them apart.
            plan.cut = Cut::StopReading;
            plan.cutAfter = 0;
            break;
        case Fault::NoAccept:
            plan.noAccept = true;
            break;
        case Fault::CtsOff:
            // This fault counts as a cut in its rule, so it excludes hang-up-after and gets a
            // cutName, but cut stays None and readLimit() stays -1. A reader of the plan has to
            // test lineHeld as well.
            plan.lineHeld = true;
            break;
        case Fault::HangUpAfter:
            plan.cut = Cut::HangUp;
            plan.cutAfter = *value;
            break;
        }
    }

    // The receive buffer is the system's, so it holds for connections
    // that wait unaccepted too.
    QStringList besideNoAccept = given;
    // What is left after these removals cannot go with no-accept. For "no-accept",
    // "receive-buffer=4096", "half-close" that is "half-close", which the message then names.
    besideNoAccept.removeAll(QStringLiteral("no-accept"));
    besideNoAccept.removeAll(QStringLiteral("receive-buffer"));
    if (plan.noAccept && !besideNoAccept.isEmpty()) {
        parsed.problem = QStringLiteral("--fault no-accept contradicts --fault %1: a connection that is never "
                                        "accepted is never read")
                             .arg(besideNoAccept.front());
    } else if (plan.halfClose && plan.resetAtSenderEnd) {
        parsed.problem = QStringLiteral("--fault reset-after=all contradicts --fault half-close: once a printer "
                                        "that ended its sending side reads the sender's end, the connection has "
                                        "ended both ways and no reset can follow");
    } else if (plan.readRate > 0 && given.contains(QStringLiteral("never-read"))) {
        // Tested by name, not by cut, because stop-reading-after sets the same cut and does go
        // with a rate: the bytes before the stop are read at that rate.
        parsed.problem = QStringLiteral("--fault read-rate contradicts --fault never-read: a printer that never "
                                        "reads has no reading rate");
    }
    return parsed;
}
