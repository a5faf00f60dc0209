#pragma once

#include "orvoerror.h"

#include <QVariant>
#include <QVariantList>

#include <span>

class OrvoComm;

// The control's automation interface, `_OrvoComm`: its 39 operations in the
// interface's order, each with its member number, kind and type, and a
// dispatcher that calls them late-bound by number as an automation host
// does. A property has one member number for its get and its let.
//
// Values are QVariants: an invalid QVariant is the empty value, qint16 a
// 16-bit integer, qint32 a 32-bit integer (enumerations too), QByteArray a
// text of bytes 0 to 255, bool the automation Boolean (-1/0 on the wire).
namespace Automation {

enum Kind : qint32 {
    Method = 1,
    Get = 2,
    Let = 4,
};

enum class Type : qint32 {
    Empty = 0,
    Integer = 2,
    Long = 3,
    Text = 8,
    Boolean = 11,
};

struct Operation {
    const char *name;
    qint32 member;
    Kind kind;
    // A property's type; a method's parameter type (Empty: no parameter).
    Type type;
};

// The 39 operations, in the interface's order.
std::span<const Operation> operations();

// How a late-bound call ended. The three call faults are told apart from an
// error that a member raised, and none of them has any effect.
enum class Status : qint32 {
    Ok = 0,
    Raised = 1,            // the member raised `error`
    UnknownMember = -1,    // the interface has no such member number
    WrongArgumentCount = -2,
    WrongKind = -3,        // e.g. a let on a method
};

struct Outcome {
    Status status = Status::Ok;
    OrvoError error;
    QVariant result; // a get's value; empty for methods and lets
};

Outcome invoke(OrvoComm &control, qint32 member, Kind kind, const QVariantList &arguments);

// The value as the interface's type gives it to a host (texts as bytes).
QVariant toInterfaceValue(Type type, const QVariant &value);

} // namespace Automation
