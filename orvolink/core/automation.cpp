#include "automation.h"

#include "orvocomm.h"
#include "variantconvert.h"

#include <QVarLengthArray>

#include <array>

namespace Automation {
namespace {

// The operations in the interface's order. A property's get comes before its let.
constexpr std::array<Operation, 39> kOperations = {{
    {"OrvoComm_InitialisePrintJob", 0x6003006E, Method, Type::Empty},
    {"OrvoComm_Output", 0x6003006F, Method, Type::Text},
    {"OrvoComm_Print", 0x60030070, Method, Type::Empty},
    {"OrvoComm_PrintTestPage", 0x60030071, Method, Type::Empty},
    {"OrvoComm_Command", 0x60030072, Method, Type::Long},
    {"Protocol", 0x68030065, Get, Type::Long},
    {"Protocol", 0x68030065, Let, Type::Long},
    {"ShowDirectParallel", 0x68030064, Get, Type::Boolean},
    {"ShowDirectParallel", 0x68030064, Let, Type::Boolean},
    {"ShowDirectSerial", 0x68030063, Get, Type::Boolean},
    {"ShowDirectSerial", 0x68030063, Let, Type::Boolean},
    {"ShowSpooler", 0x68030062, Get, Type::Boolean},
    {"ShowSpooler", 0x68030062, Let, Type::Boolean},
    {"ShowTCPIP", 0x68030061, Get, Type::Boolean},
    {"ShowTCPIP", 0x68030061, Let, Type::Boolean},
    {"PrinterIP", 0x68030060, Get, Type::Text},
    {"PrinterIP", 0x68030060, Let, Type::Text},
    {"ParallelPortNum", 0x6803005F, Get, Type::Integer},
    {"ParallelPortNum", 0x6803005F, Let, Type::Integer},
    {"BaudRate", 0x6803005E, Get, Type::Long},
    {"BaudRate", 0x6803005E, Let, Type::Long},
    {"SerialPortNum", 0x6803005D, Get, Type::Integer},
    {"SerialPortNum", 0x6803005D, Let, Type::Integer},
    {"DataBits", 0x6803005C, Get, Type::Long},
    {"DataBits", 0x6803005C, Let, Type::Long},
    {"Parity", 0x6803005B, Get, Type::Long},
    {"Parity", 0x6803005B, Let, Type::Long},
    {"SaveSettings", 0x6003007A, Method, Type::Text},
    {"LoadSettings", 0x6003007B, Method, Type::Text},
    {"TCPPort", 0x6803005A, Get, Type::Integer},
    {"TCPPort", 0x6803005A, Let, Type::Integer},
    {"ShowFileOutput", 0x6803007D, Get, Type::Boolean},
    {"ShowFileOutput", 0x6803007D, Let, Type::Boolean},
    {"OutputFile", 0x6803007C, Get, Type::Text},
    {"OutputFile", 0x6803007C, Let, Type::Text},
    {"SpoolPrinter", 0x6803007E, Get, Type::Text},
    {"SpoolPrinter", 0x6803007E, Let, Type::Text},
    {"VisualAppearance", 0x6803007F, Get, Type::Long},
    {"VisualAppearance", 0x6803007F, Let, Type::Long},
}};

// An empty argument converts as automation converts it: 0, empty text, false.
Argument orZero(Type type, const Argument &value)
{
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
    case Type::Empty:
        break;
    }
    return value;
}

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

OrvoError runMethod(OrvoComm &control, const Operation &op, const Argument &argument)
{
    switch (op.member) {
    case 0x6003006E: // OrvoComm_InitialisePrintJob
        control.OrvoComm_InitialisePrintJob();
        return {};
    case 0x6003006F: // OrvoComm_Output
        // The text goes into the job as the host holds it: no copy on the way.
        if (argument.type() == Type::Text) {
            if (const QByteArray *shared = argument.sharedBytes())
                control.outputShared(*shared);
            else
                control.OrvoComm_Output(argument.textView());
            return {};
        } else {
            const Result<QByteArray> bytes = textBytes(argument);
            if (!bytes.ok())
                return bytes.error();
            control.outputShared(bytes.value());
            return {};
        }
    case 0x60030070: // OrvoComm_Print
        return control.OrvoComm_Print();
    case 0x60030071: // OrvoComm_PrintTestPage
        return control.OrvoComm_PrintTestPage();
    case 0x60030072: { // OrvoComm_Command
        const Result<qint32> code = VariantConvert::toLong(argument.toVariant());
        if (!code.ok())
            return code.error();
        control.OrvoComm_Command(code.value());
        return {};
    }
    default:
        break;
    }
    // SaveSettings and LoadSettings: the section's bytes as the characters
    // with those codes.
    const Result<QByteArray> section = textBytes(argument);
    if (!section.ok())
        return section.error();
    const QString sname = QString::fromLatin1(section.value());
    if (op.member == 0x6003007A)
        return control.SaveSettings(sname);
    return control.LoadSettings(sname);
}

} // namespace

std::span<const Operation> operations()
{
    return kOperations;
}

QVariant toInterfaceValue(Type type, const QVariant &value)
{
    switch (type) {
    case Type::Integer:
        return QVariant::fromValue(qint16(value.toInt()));
    case Type::Long:
        return QVariant::fromValue(qint32(value.toInt()));
    case Type::Text:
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
        return sharedText(*static_cast<const QByteArray *>(value.constData()));
    default: {
        Argument a;
        a.m_other = &value;
        return a;
    }
    }
}

QVariant Argument::toVariant() const
{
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
        return m_shared ? QVariant(*m_shared) : QVariant(m_text.toByteArray());
    case Type::Empty:
        break;
    }
    return {};
}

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

OrvoError callMethod(OrvoComm &control, const Operation &method, const Argument &argument)
{
    // The call hosts make most, a text for OrvoComm_Output, on the shortest road.
    if (method.member == 0x6003006F && argument.type() == Type::Text && !argument.sharedBytes()) {
        control.OrvoComm_Output(argument.textView());
        return {};
    }
    if (argument.type() == Type::Empty && !argument.isOther())
        return runMethod(control, method, orZero(method.type, argument));
    return runMethod(control, method, argument);
}

Outcome invoke(OrvoComm &control, qint32 member, Kind kind, const QVariantList &arguments)
{
    QVarLengthArray<Argument, 2> converted;
    for (const QVariant &value : arguments)
        converted.append(Argument::fromVariant(value));
    return call(control, member, kind, std::span<const Argument>(converted.constData(), size_t(converted.size())));
}

Outcome call(OrvoComm &control, qint32 member, Kind kind, std::span<const Argument> arguments)
{
    const Lookup found = lookup(member, kind);
    if (!found.operation)
        return {found.status, {}, {}};
    return call(control, *found.operation, arguments);
}

Outcome call(OrvoComm &control, const Operation &op, std::span<const Argument> arguments)
{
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
        return raised(runMethod(control, op, argument));
    case Get: {
        const Result<QVariant> value = control.getProperty(QLatin1String(op.name));
        if (!value.ok())
            return raised(value.error());
        return {Status::Ok, {}, toInterfaceValue(op.type, value.value())};
    }
    case Let:
        return raised(control.letProperty(QLatin1String(op.name), argument.toVariant()));
    }
    return {Status::WrongKind, {}, {}};
}

} // namespace Automation
