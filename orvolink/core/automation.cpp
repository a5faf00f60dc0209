#include "automation.h"

#include "orvocomm.h"
#include "variantconvert.h"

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

const Operation *find(qint32 member, Kind kind, bool *memberExists)
{
    *memberExists = false;
    for (const Operation &op : kOperations) {
        if (op.member != member)
            continue;
        *memberExists = true;
        if (op.kind == kind)
            return &op;
    }
    return nullptr;
}

// An empty argument converts as automation converts it: 0, empty text, false.
QVariant orZero(Type type, const QVariant &value)
{
    if (value.isValid())
        return value;
    switch (type) {
    case Type::Integer:
        return QVariant::fromValue(qint16(0));
    case Type::Long:
        return QVariant::fromValue(qint32(0));
    case Type::Text:
        return QVariant(QByteArray());
    case Type::Boolean:
        return QVariant(false);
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
Result<QByteArray> textBytes(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    const Result<QString> text = VariantConvert::toText(value);
    if (!text.ok())
        return text.error();
    return text.value().toLatin1();
}

Outcome callMethod(OrvoComm &control, const Operation &op, const QVariant &argument)
{
    const QString name = QLatin1String(op.name);
    if (name == QLatin1String("OrvoComm_InitialisePrintJob")) {
        control.OrvoComm_InitialisePrintJob();
        return {};
    }
    if (name == QLatin1String("OrvoComm_Output")) {
        const Result<QByteArray> bytes = textBytes(argument);
        if (!bytes.ok())
            return raised(bytes.error());
        control.OrvoComm_Output(bytes.value());
        return {};
    }
    if (name == QLatin1String("OrvoComm_Print"))
        return raised(control.OrvoComm_Print());
    if (name == QLatin1String("OrvoComm_PrintTestPage"))
        return raised(control.OrvoComm_PrintTestPage());
    if (name == QLatin1String("OrvoComm_Command")) {
        const Result<qint32> code = VariantConvert::toLong(argument);
        if (!code.ok())
            return raised(code.error());
        control.OrvoComm_Command(code.value());
        return {};
    }
    // SaveSettings and LoadSettings: the section's bytes as the characters
    // with those codes.
    const Result<QByteArray> section = textBytes(argument);
    if (!section.ok())
        return raised(section.error());
    const QString sname = QString::fromLatin1(section.value());
    if (name == QLatin1String("SaveSettings"))
        return raised(control.SaveSettings(sname));
    return raised(control.LoadSettings(sname));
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

Outcome invoke(OrvoComm &control, qint32 member, Kind kind, const QVariantList &arguments)
{
    bool memberExists = false;
    const Operation *op = find(member, kind, &memberExists);
    if (!memberExists)
        return {Status::UnknownMember, {}, {}};
    if (!op)
        return {Status::WrongKind, {}, {}};

    const qsizetype expected = (op->kind == Let || (op->kind == Method && op->type != Type::Empty)) ? 1 : 0;
    if (arguments.size() != expected)
        return {Status::WrongArgumentCount, {}, {}};
    const QVariant argument = expected ? orZero(op->type, arguments.first()) : QVariant();

    const QString name = QLatin1String(op->name);
    switch (op->kind) {
    case Method:
        return callMethod(control, *op, argument);
    case Get: {
        const Result<QVariant> value = control.getProperty(name);
        if (!value.ok())
            return raised(value.error());
        return {Status::Ok, {}, toInterfaceValue(op->type, value.value())};
    }
    case Let:
        return raised(control.letProperty(name, argument));
    }
    return {Status::WrongKind, {}, {}};
}

} // namespace Automation
