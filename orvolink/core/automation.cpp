/*
 * Runs late-bound calls on an OrvoComm control from a constant table with one row for each pairing
 * of member number and kind. A call goes from lookup() to call(), which checks the argument count,
 * replaces an empty argument by the zero of the row's type, and then runs the row's body or reads
 * or writes the property by name. invoke() is the same road for a QVariant list, while
 * callMethod() skips the count check and the Outcome. Arguments may point into the host's own
 * values, which must therefore outlive the call.
 */
#include "automation.h"

#include "orvocomm.h"
#include "variantconvert.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>

namespace Automation {
namespace {

// An empty argument converts as automation converts it: 0, empty text, false.
Argument orZero(Type type, const Argument &value)
{
    // A value of an unnamed type also reports Type::Empty, so isOther() has to be asked too.
    // Without it such a value would be replaced by zero and never reach the member's conversion.
    if (value.type() != Type::Empty || value.isOther())
        return value;
    switch (type) {
    case Type::Integer:
        return Argument::integer(0);
    case Type::Long:
        return Argument::longValue(0);
    case Type::Text:
        return Argument::text({});
    case Type::Boolean:
        return Argument::boolean(false);
    // A method without a parameter has no zero to give, so its body receives the empty value as it
    // is.
    case Type::Empty:
        break;
    }
    return value;
}

// An OrvoError that holds no error gives Ok, so call() can pass on what a body or a let returned
// without testing it first.
Outcome raised(const OrvoError &error)
{
    return {error.isError() ? Status::Raised : Status::Ok, error, {}};
}

// A text argument as bytes; numbers and Booleans as their automation text.
Result<QByteArray> textBytes(const Argument &argument)
{
    if (argument.type() == Type::Text)
        return argument.textView().toByteArray();
    const Result<QString> text = VariantConvert::toText(argument.toVariant());
    if (!text.ok())
        return text.error();
    return text.value().toLatin1();
}

// The methods' bodies.

OrvoError initialisePrintJob(OrvoComm &control, const Argument &)
{
    control.OrvoComm_InitialisePrintJob();
    return {};
}

OrvoError output(OrvoComm &control, const Argument &argument)
{
    // The text goes into the job as the host holds it: no copy on the way.
    if (argument.type() == Type::Text) {
        // Only sharedText() leaves a QByteArray behind the text that the job can share. A bare
        // view owns nothing, so it goes through the call that takes a view.
        if (const QByteArray *shared = argument.sharedBytes())
            control.outputShared(*shared);
        else
            control.OrvoComm_Output(argument.textView());
        return {};
    }
    // Other types become bytes first, so a failed conversion returns before the job is touched.
    const Result<QByteArray> bytes = textBytes(argument);
    if (!bytes.ok())
        return bytes.error();
    control.outputShared(bytes.value());
    return {};
}

OrvoError print(OrvoComm &control, const Argument &)
{
    return control.OrvoComm_Print();
}

OrvoError printTestPage(OrvoComm &control, const Argument &)
{
    return control.OrvoComm_PrintTestPage();
}

OrvoError command(OrvoComm &control, const Argument &argument)
{
    const Result<qint32> code = VariantConvert::toLong(argument.toVariant());
    if (!code.ok())
        return code.error();
    control.OrvoComm_Command(code.value());
    return {};
}

// A settings section's name: its bytes as the characters with those codes.
Result<QString> sectionName(const Argument &argument)
{
    const Result<QByteArray> section = textBytes(argument);
    if (!section.ok())
        return section.error();
    // Latin-1 gives every byte a character, 0xE9 becoming U+00E9, so no name can fail to decode
    // here as it could with UTF-8.
    return QString::fromLatin1(section.value());
}

OrvoError saveSettings(OrvoComm &control, const Argument &argument)
{
    const Result<QString> sname = sectionName(argument);
    if (!sname.ok())
        return sname.error();
    return control.SaveSettings(sname.value());
}

OrvoError loadSettings(OrvoComm &control, const Argument &argument)
{
    const Result<QString> sname = sectionName(argument);
    if (!sname.ok())
        return sname.error();
    return control.LoadSettings(sname.value());
}

// The operations in the interface's order, each method with its body. A
// property's get comes before its let.
constexpr std::array<Operation, 39> kOperations = {{
    {"OrvoComm_InitialisePrintJob", Member::OrvoComm_InitialisePrintJob, Method, Type::Empty, &initialisePrintJob},
    {"OrvoComm_Output", Member::OrvoComm_Output, Method, Type::Text, &output},
    {"OrvoComm_Print", Member::OrvoComm_Print, Method, Type::Empty, &print},
    {"OrvoComm_PrintTestPage", Member::OrvoComm_PrintTestPage, Method, Type::Empty, &printTestPage},
    {"OrvoComm_Command", Member::OrvoComm_Command, Method, Type::Long, &command},
    {"Protocol", Member::Protocol, Get, Type::Long},
    {"Protocol", Member::Protocol, Let, Type::Long},
    {"ShowDirectParallel", Member::ShowDirectParallel, Get, Type::Boolean},
    {"ShowDirectParallel", Member::ShowDirectParallel, Let, Type::Boolean},
    {"ShowDirectSerial", Member::ShowDirectSerial, Get, Type::Boolean},
    {"ShowDirectSerial", Member::ShowDirectSerial, Let, Type::Boolean},
    {"ShowSpooler", Member::ShowSpooler, Get, Type::Boolean},
    {"ShowSpooler", Member::ShowSpooler, Let, Type::Boolean},
    {"ShowTCPIP", Member::ShowTCPIP, Get, Type::Boolean},
    {"ShowTCPIP", Member::ShowTCPIP, Let, Type::Boolean},
    {"PrinterIP", Member::PrinterIP, Get, Type::Text},
    {"PrinterIP", Member::PrinterIP, Let, Type::Text},
    {"ParallelPortNum", Member::ParallelPortNum, Get, Type::Integer},
    {"ParallelPortNum", Member::ParallelPortNum, Let, Type::Integer},
    {"BaudRate", Member::BaudRate, Get, Type::Long},
    {"BaudRate", Member::BaudRate, Let, Type::Long},
    {"SerialPortNum", Member::SerialPortNum, Get, Type::Integer},
    {"SerialPortNum", Member::SerialPortNum, Let, Type::Integer},
    {"DataBits", Member::DataBits, Get, Type::Long},
    {"DataBits", Member::DataBits, Let, Type::Long},
    {"Parity", Member::Parity, Get, Type::Long},
    {"Parity", Member::Parity, Let, Type::Long},
    {"SaveSettings", Member::SaveSettings, Method, Type::Text, &saveSettings},
    {"LoadSettings", Member::LoadSettings, Method, Type::Text, &loadSettings},
    {"TCPPort", Member::TCPPort, Get, Type::Integer},
    {"TCPPort", Member::TCPPort, Let, Type::Integer},
    {"ShowFileOutput", Member::ShowFileOutput, Get, Type::Boolean},
    {"ShowFileOutput", Member::ShowFileOutput, Let, Type::Boolean},
    {"OutputFile", Member::OutputFile, Get, Type::Text},
    {"OutputFile", Member::OutputFile, Let, Type::Text},
    {"SpoolPrinter", Member::SpoolPrinter, Get, Type::Text},
    {"SpoolPrinter", Member::SpoolPrinter, Let, Type::Text},
    {"VisualAppearance", Member::VisualAppearance, Get, Type::Long},
    {"VisualAppearance", Member::VisualAppearance, Let, Type::Long},
}};

// Every method carries its body; a get or a let has none.
static_assert(std::ranges::all_of(kOperations, [](const Operation &op) {
    // call() runs a Method row's body without a null check, so a row that lacks one has to stop
    // the build here.
    return (op.kind == Method) == (op.run != nullptr);
}));

} // namespace

// The span views a constant that lives as long as the program, so it and the pointers from
// lookup() stay valid.
std::span<const Operation> operations()
{
    return kOperations;
}

QVariant toInterfaceValue(Type type, const QVariant &value)
{
    switch (type) {
    case Type::Integer:
        // The cast keeps the low 16 bits: a value of 40000 would leave as -25536.
        return QVariant::fromValue(qint16(value.toInt()));
    case Type::Long:
        return QVariant::fromValue(qint32(value.toInt()));
    case Type::Text:
        // A value already in bytes passes untouched. Going through toString() would decode it as
        // UTF-8 and change bytes above 0x7F.
        return value.typeId() == QMetaType::QByteArray ? value : QVariant(value.toString().toLatin1());
    case Type::Boolean:
        return QVariant(value.toBool());
    case Type::Empty:
        break;
    }
    return {};
}

Argument Argument::fromVariant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Short:
        return integer(value.value<qint16>());
    case QMetaType::Int:
        return longValue(value.toInt());
    case QMetaType::Bool:
        return boolean(value.toBool());
    case QMetaType::QByteArray:
        // constData() points at the QByteArray inside the caller's QVariant. toByteArray() would
        // return a temporary and leave the Argument pointing at a dead object.
        return sharedText(*static_cast<const QByteArray *>(value.constData()));
    default: {
        // The type stays Empty and m_other alone marks the value as present, for a QString or a
        // double for example. It points at the caller's QVariant, which must outlive the Argument.
        Argument a;
        a.m_other = &value;
        return a;
    }
    }
}

QVariant Argument::toVariant() const
{
    // This test goes first because an unnamed type carries Type::Empty and would otherwise come
    // out as an invalid QVariant.
    if (m_other)
        return *m_other;
    switch (m_type) {
    case Type::Integer:
        return QVariant::fromValue(qint16(m_integer));
    case Type::Long:
        return QVariant::fromValue(m_integer);
    case Type::Boolean:
        return QVariant(m_integer != 0);
    case Type::Text:
        // A shared text keeps using the host's buffer through QByteArray's implicit sharing; a
        // bare view has to be copied.
        return m_shared ? QVariant(*m_shared) : QVariant(m_text.toByteArray());
    case Type::Empty:
        break;
    }
    return {};
}

// Looks for the row with this number and kind, remembering whether the number turned up under
// another kind. A let on OrvoComm_Print gives WrongKind, a number in no row UnknownMember. Kinds
// are compared whole, so a combined Method | Get (3) matches no row.
Lookup lookup(qint32 member, Kind kind)
{
    bool memberExists = false;
    for (const Operation &op : kOperations) {
        if (op.member != member)
            continue;
        if (op.kind == kind)
            return {Status::Ok, &op};
        memberExists = true;
    }
    return {memberExists ? Status::WrongKind : Status::UnknownMember, nullptr};
}

// Checks neither count nor kind: the operation must be a Method row, since a get or a let has a
// null body. A shared text is kept off the short road so that output() can still hand over its
// QByteArray.
OrvoError callMethod(OrvoComm &control, const Operation &method, const Argument &argument)
{
    // The call hosts make most, a text for OrvoComm_Output, on the shortest
    // road: what its body does first, with no call on the way.
    if (method.run == &output && argument.type() == Type::Text && !argument.sharedBytes()) {
        control.OrvoComm_Output(argument.textView());
        return {};
    }
    if (argument.type() == Type::Empty && !argument.isOther())
        return method.run(control, orZero(method.type, argument));
    return method.run(control, argument);
}

Outcome invoke(OrvoComm &control, qint32 member, Kind kind, const QVariantList &arguments)
{
    // No operation takes more than one argument, so the two inline slots normally spare a heap
    // allocation. A longer list is still converted and then refused by call() for its count.
    QVarLengthArray<Argument, 2> converted;
    for (const QVariant &value : arguments)
        converted.append(Argument::fromVariant(value));
    return call(control, member, kind, std::span<const Argument>(converted.constData(), size_t(converted.size())));
}

Outcome call(OrvoComm &control, qint32 member, Kind kind, std::span<const Argument> arguments)
{
    // The lookup comes before the count check, so an unknown member called with too many arguments
    // reports UnknownMember.
    const Lookup found = lookup(member, kind);
    if (!found.operation)
        return {found.status, {}, {}};
    return call(control, *found.operation, arguments);
}

Outcome call(OrvoComm &control, const Operation &op, std::span<const Argument> arguments)
{
    // A let without an argument stops here. Without this check it would go on as an empty value
    // and write the zero of its type.
    if (qsizetype(arguments.size()) != argumentCount(op))
        return {Status::WrongArgumentCount, {}, {}};
    // The host's argument is used where it is; only an empty one is replaced.
    Argument zero;
    const Argument *given = arguments.empty() ? &zero : &arguments.front();
    if (given->type() == Type::Empty && !given->isOther()) {
        zero = orZero(op.type, *given);
        given = &zero;
    }
    const Argument &argument = *given;

    switch (op.kind) {
    case Method:
        return raised(op.run(control, argument));
    case Get: {
        // The row's type, not the type getProperty() returned, decides what the host receives: a
        // Long row leaves as qint32.
        const Result<QVariant> value = control.getProperty(QLatin1String(op.name));
        if (!value.ok())
            return raised(value.error());
        return {Status::Ok, {}, toInterfaceValue(op.type, value.value())};
    }
    case Let:
        // An unnamed type arrives here unconverted, since toVariant() hands back the host's own
        // QVariant.
        return raised(control.letProperty(QLatin1String(op.name), argument.toVariant()));
    }
    // Reached only by an Operation whose kind is none of the three, which no row of the table has.
    return {Status::WrongKind, {}, {}};
}

} // namespace Automation
