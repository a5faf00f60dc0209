// The dispatcher: late-bound calls by member number and kind, over the
// member table (membertable.cpp).
#include "automation.h"

#include "orvocomm.h"

#include <QVarLengthArray>

namespace Automation {
namespace {

// An empty argument converts as automation converts it: 0, empty text, false.
Argument orZero(Type type, const Argument &value)
{
    // An argument that carries a foreign variant can also report Type::Empty, so isOther() is
    // tested too; without it such a value would be replaced by a zero and lost.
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

// Folds the error of a method or a Let into an Outcome: an OrvoError that holds no error becomes
// Status::Ok with no value.
Outcome raised(const OrvoError &error)
{
    return {error.isError() ? Status::Raised : Status::Ok, error, {}};
}

} // namespace

// Brings a property's value to the exact width its table row declares. Integer goes through
// qint16, so 40000 would come out as -25536. Text that is already a byte array passes unchanged;
// other text is converted to Latin-1, which cannot keep characters beyond that set.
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

// Types without a case of their own, a QString or a double for instance, are kept as the address
// of `value` rather than converted, so the variant must outlive the Argument made from it.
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
    // Tested before m_type, which does not describe a foreign variant.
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

// One member number can stand in several rows, one for each kind, so a row of the wrong kind only
// sets memberExists and the search goes on. A property that has only a Get row gives WrongKind
// when asked for Let; a number in no row gives UnknownMember.
Lookup lookup(qint32 member, Kind kind)
{
    bool memberExists = false;
    for (const Operation &op : operations()) {
        if (op.member != member)
            continue;
        if (op.kind == kind)
            return {Status::Ok, &op};
        memberExists = true;
    }
    return {memberExists ? Status::WrongKind : Status::UnknownMember, nullptr};
}

// Checks neither the kind of `method` nor an argument count, unlike call(); the caller passes a
// row that suits.
OrvoError callMethod(OrvoComm &control, const Operation &method, const Argument &argument)
{
    // The call hosts make most, a text for OrvoComm_Output, on the shortest
    // road: what its body does first, with no call on the way.
    if (method.member == Member::OrvoComm_Output && argument.type() == Type::Text && !argument.sharedBytes()) {
        control.OrvoComm_Output(argument.textView());
        return {};
    }
    if (argument.type() == Type::Empty && !argument.isOther())
        return method.run(control, orZero(method.type, argument));
    return method.run(control, argument);
}

Outcome invoke(OrvoComm &control, qint32 member, Kind kind, const QVariantList &arguments)
{
    // The converted arguments may point into the variants of `arguments`, which stay alive until
    // call() returns.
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
    // With no arguments `given` starts at the default `zero`, which the next step turns into the
    // zero of op.type, so the code below can always read one argument.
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
        const Result<QVariant> value = getValue(*op.row, control);
        if (!value.ok())
            return raised(value.error());
        return {Status::Ok, {}, toInterfaceValue(op.type, value.value())};
    }
    case Let:
        return raised(letValue(*op.row, control, argument.toVariant()));
    }
    // Reached only when op.kind is none of the three kinds above.
    return {Status::WrongKind, {}, {}};
}

} // namespace Automation
