// The late-bound dispatcher: calls by member number with random argument
// lists. Each line of the input is one call: MEMBER KIND ARGUMENT..., with
// MEMBER in hexadecimal, KIND 1 (method), 2 (get) or 4 (let) and each
// argument TYPE:VALUE (see Fuzz::hostValue). What must hold:
// - a call fault (no such member, wrong kind, wrong argument count) is told
//   apart, raises no error and changes nothing;
// - a get changes nothing and gives a value of the member's interface type;
// - a failing let changes nothing;
// - every call has the effect of the same member called by name on a twin
//   control, with the same error: late binding is only a route.
#include "fuzztarget.h"

#include "automation.h"
#include "fakechannels.h"
#include "messagesink.h"
#include "printersource.h"
#include "variantconvert.h"

#include <QHash>
#include <QSet>

namespace {

using Automation::Kind;
using Automation::Status;
using Automation::Type;

// Both controls get this same list, so a call that depends on the printers cannot turn out
// differently because of what the host has installed.
const QStringList kPrinters = {QStringLiteral("Receipt"), QStringLiteral("Kitchen")};

// One control with deliveries and a settings store of its own, so rig and twin share no state
// beyond the printer names. The member order matters: control's initialiser reads deliveries and
// store, which must be built before it. Messages are dropped.
struct Rig {
    std::shared_ptr<FakeDeliveries> deliveries = std::make_shared<FakeDeliveries>();
    std::shared_ptr<Fuzz::MemorySettingsStore> store = std::make_shared<Fuzz::MemorySettingsStore>();
    OrvoComm control{OrvoCommServices{std::make_shared<FixedPrinterSource>(kPrinters), fakeChannels(deliveries),
                                      std::make_shared<FunctionMessageSink>([](const QString &) {}), store}};
};

// The type id that a get's result must have. Text is a byte array here, not a QString, and Empty
// falls through to UnknownType, the id of an invalid QVariant.
int metaTypeOf(Type type)
{
    switch (type) {
    case Type::Integer: return QMetaType::Short;
    case Type::Long: return QMetaType::Int;
    case Type::Text: return QMetaType::QByteArray;
    case Type::Boolean: return QMetaType::Bool;
    case Type::Empty: break;
    }
    return QMetaType::UnknownType;
}

// The empty value as automation converts it for a parameter of `type`.
QVariant zeroOf(Type type)
{
    // The twin is given this in place of an invalid first argument. The casts keep the parameter's
    // width, 16 bits for Integer and 32 for Long; Empty gives an invalid QVariant.
    switch (type) {
    case Type::Integer: return QVariant::fromValue(qint16(0));
    case Type::Long: return QVariant::fromValue(qint32(0));
    case Type::Text: return QVariant(QByteArray());
    case Type::Boolean: return QVariant(false);
    case Type::Empty: break;
    }
    return {};
}

// A text argument's bytes: byte texts as they are, other values as their
// automation text, one byte a character.
Result<QByteArray> textBytes(const QVariant &value)
{
    // Taken before any text conversion, so that bytes such as 0x80 or NUL arrive unaltered.
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    const Result<QString> text = VariantConvert::toText(value);
    if (!text.ok())
        return text.error();
    // A character above U+00FF has no Latin-1 byte and does not survive this step.
    return text.value().toLatin1();
}

// The method called by name on the twin.
OrvoError callByName(OrvoComm &twin, const Automation::Operation &op, const QVariant &argument)
{
    // Void methods return a default OrvoError, which counts as no error when the caller compares
    // numbers.
    const QByteArray name(op.name);
    if (name == "OrvoComm_InitialisePrintJob") {
        twin.OrvoComm_InitialisePrintJob();
        return {};
    }
    if (name == "OrvoComm_Print")
        return twin.OrvoComm_Print();
    if (name == "OrvoComm_PrintTestPage")
        return twin.OrvoComm_PrintTestPage();
    if (name == "OrvoComm_Command") {
        // A value that does not convert gives its error without running the method; the call by
        // member number must then raise the same number.
        const Result<qint32> code = VariantConvert::toLong(argument);
        if (!code.ok())
            return code.error();
        twin.OrvoComm_Command(code.value());
        return {};
    }
    // The methods still to be matched all take one text, so they share this conversion. Those
    // without a parameter have to be handled above it.
    const Result<QByteArray> bytes = textBytes(argument);
    if (!bytes.ok())
        return bytes.error();
    if (name == "OrvoComm_Output") {
        twin.OrvoComm_Output(bytes.value());
        return {};
    }
    // The exact reverse of toLatin1: each byte becomes one character, so no byte is lost on the
    // way to the QString.
    if (name == "SaveSettings")
        return twin.SaveSettings(QString::fromLatin1(bytes.value()));
    if (name == "LoadSettings")
        return twin.LoadSettings(QString::fromLatin1(bytes.value()));
    // A method added to the operations table needs a branch above, or its first successful
    // conversion ends here. No return follows, so this counts on fail not coming back.
    Fuzz::fail("every method of the interface is known here", QString::fromLatin1(name));
}

// How long a delivery to a channel that records at once may take to end:
// a deadline for a worker thread starved on a busy machine, never reached
// otherwise.
constexpr int kDeliveryDeadlineMs = 10000;

// A TCP/IP print has only started when its call returns, and the fake
// channel records the job when its worker runs: a delivery is compared
// once it has ended.
void waitForDelivery(OrvoComm &control, const QString &what)
{
    if (!control.isDelivering())
        return;
    const OrvoError ended = control.waitForDeliveryEnd(kDeliveryDeadlineMs);
    if (control.isDelivering() || ended.number() == OrvoError::DeviceTimeout)
        Fuzz::fail("a delivery to a channel that records at once ends within the deadline",
                   what + QStringLiteral(": ") + ended.toString());
}

void sameDeliveries(const FakeDeliveries &a, const FakeDeliveries &b, const QString &what)
{
    const QList<FakeDeliveries::Delivery> ours = a.recorded();
    const QList<FakeDeliveries::Delivery> theirs = b.recorded();
    bool same = ours.size() == theirs.size();
    for (qsizetype i = 0; same && i < ours.size(); ++i)
        same = ours[i].protocol == theirs[i].protocol && ours[i].bytes == theirs[i].bytes;
    if (!same) {
        Fuzz::fail("a print by member number delivers what a print by name does",
                   what + QStringLiteral(": %1 against %2 deliveries").arg(ours.size()).arg(theirs.size()));
    }
}

} // namespace

FUZZ_TARGET(automation)
{
    Rig rig;
    Rig twin;
    QSet<qint32> members;
    for (const Automation::Operation &op : Automation::operations())
        members.insert(op.member);

    for (const QByteArrayView line : Fuzz::lines(Fuzz::bytes(data, size))) {
        const QList<QByteArray> words = line.toByteArray().split(' ');
        if (words.size() < 2)
            continue;
        bool ok = false;
        const qint32 member = qint32(words[0].toUInt(&ok, 16));
        if (!ok)
            continue;
        const Kind kind = Kind(words[1].toInt());
        QVariantList arguments;
        for (qsizetype i = 2; i < words.size(); ++i)
            arguments << Fuzz::hostValue(words[i]);
        const QString what = QStringLiteral("member %1 kind %2 with %3 argument(s): %4")
                                 .arg(QString::number(quint32(member), 16), QString::number(kind),
                                      QString::number(arguments.size()), QString::fromUtf8(line));

        const Fuzz::ControlState before(rig.control);
        const Automation::Outcome outcome = Automation::invoke(rig.control, member, kind, arguments);
        const Fuzz::ControlState after(rig.control);
        const Automation::Lookup found = Automation::lookup(member, kind);

        // Call faults.
        if (!found.operation) {
            const Status expected = members.contains(member) ? Status::WrongKind : Status::UnknownMember;
            if (outcome.status != expected || found.status != expected)
                Fuzz::fail("a member that is not there, or not of that kind, is told apart", what);
        } else if (arguments.size() != Automation::argumentCount(*found.operation)) {
            if (outcome.status != Status::WrongArgumentCount)
                Fuzz::fail("a call with the wrong number of arguments is refused", what);
        }
        if (outcome.status != Status::Ok && outcome.status != Status::Raised) {
            if (outcome.error.isError() || outcome.result.isValid())
                Fuzz::fail("a call fault raises no error and gives no value", what);
            if (!(after == before))
                Fuzz::fail("a call fault changes nothing", what + QStringLiteral("; changed: ") + before.differences(after));
            continue;
        }
        if (!found.operation)
            Fuzz::fail("only a member that exists runs", what);
        const Automation::Operation &op = *found.operation;
        if ((outcome.status == Status::Raised) != outcome.error.isError())
            Fuzz::fail("a raised error is an error", what);

        // The same member by name on the twin.
        const QVariant argument = arguments.isEmpty() ? QVariant()
                                  : arguments.first().isValid() ? arguments.first()
                                                                : zeroOf(op.type);
        OrvoError twinError;
        QVariant twinResult;
        switch (op.kind) {
        case Automation::Get: {
            if (!(after == before))
                Fuzz::fail("a get changes nothing", what + QStringLiteral("; changed: ") + before.differences(after));
            const Result<QVariant> got = twin.control.getProperty(QLatin1String(op.name));
            twinError = got.error();
            if (got.ok()) {
                const QVariant &v = got.value();
                switch (op.type) {
                case Type::Integer: twinResult = QVariant::fromValue(qint16(v.toInt())); break;
                case Type::Long: twinResult = QVariant::fromValue(qint32(v.toInt())); break;
                case Type::Text: twinResult = QVariant(v.toString().toLatin1()); break;
                case Type::Boolean: twinResult = QVariant(v.toBool()); break;
                case Type::Empty: break;
                }
            }
            if (outcome.status == Status::Ok && outcome.result.typeId() != metaTypeOf(op.type))
                Fuzz::fail("a get gives a value of the member's type", what + QStringLiteral(": ") + Fuzz::describe(outcome.result));
            break;
        }
        case Automation::Let:
            twinError = twin.control.letProperty(QLatin1String(op.name), argument);
            if (outcome.error && !(after == before))
                Fuzz::fail("a let that fails changes nothing", what + QStringLiteral(": ") + outcome.error.toString() + QStringLiteral("; changed: ") + before.differences(after));
            break;
        case Automation::Method:
            twinError = callByName(twin.control, op, op.type == Type::Empty ? QVariant() : argument);
            break;
        }
        if (twinError.number() != outcome.error.number())
            Fuzz::fail("a call by member number raises what the call by name raises",
                       what + QStringLiteral(": ") + outcome.error.toString() + QStringLiteral(" against ") + twinError.toString());
        if (outcome.result != twinResult)
            Fuzz::fail("a get by member number gives what the get by name gives",
                       what + QStringLiteral(": ") + Fuzz::describe(outcome.result) + QStringLiteral(" against ") + Fuzz::describe(twinResult));
        const Fuzz::ControlState twinAfter(twin.control);
        if (!(after == twinAfter))
            Fuzz::fail("a call by member number does what the call by name does", what + QStringLiteral("; differs: ") + after.differences(twinAfter));
        waitForDelivery(rig.control, what);
        waitForDelivery(twin.control, what);
        sameDeliveries(*rig.deliveries, *twin.deliveries, what);
        rig.deliveries->clear();
        twin.deliveries->clear();
    }
    return 0;
}
