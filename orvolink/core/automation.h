#pragma once

#include "orvoerror.h"

#include <QByteArrayView>
#include <QStringView>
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

// The member numbers (dispatch ids) of the interface, each named as its
// member. They are written here only: the member table, the type library
// and the utility take them from these names.
namespace Member {
inline constexpr qint32 OrvoComm_InitialisePrintJob = 0x6003006E;
inline constexpr qint32 OrvoComm_Output = 0x6003006F;
inline constexpr qint32 OrvoComm_Print = 0x60030070;
inline constexpr qint32 OrvoComm_PrintTestPage = 0x60030071;
inline constexpr qint32 OrvoComm_Command = 0x60030072;
inline constexpr qint32 SaveSettings = 0x6003007A;
inline constexpr qint32 LoadSettings = 0x6003007B;
inline constexpr qint32 Protocol = 0x68030065;
inline constexpr qint32 ShowDirectParallel = 0x68030064;
inline constexpr qint32 ShowDirectSerial = 0x68030063;
inline constexpr qint32 ShowSpooler = 0x68030062;
inline constexpr qint32 ShowTCPIP = 0x68030061;
inline constexpr qint32 PrinterIP = 0x68030060;
inline constexpr qint32 ParallelPortNum = 0x6803005F;
inline constexpr qint32 BaudRate = 0x6803005E;
inline constexpr qint32 SerialPortNum = 0x6803005D;
inline constexpr qint32 DataBits = 0x6803005C;
inline constexpr qint32 Parity = 0x6803005B;
inline constexpr qint32 TCPPort = 0x6803005A;
inline constexpr qint32 OutputFile = 0x6803007C;
inline constexpr qint32 ShowFileOutput = 0x6803007D;
inline constexpr qint32 SpoolPrinter = 0x6803007E;
inline constexpr qint32 VisualAppearance = 0x6803007F;
} // namespace Member

class Argument;

// A method's body: the member called with its argument (the empty value
// for a method without a parameter), already in the member's type when the
// host gave none.
using MethodBody = OrvoError (*)(OrvoComm &control, const Argument &argument);
// A property's get, and its let of a value as a host passes it (converted
// to the property's type first: a value that does not convert changes nothing).
using PropertyGet = Result<QVariant> (*)(const OrvoComm &control);
using PropertyLet = OrvoError (*)(OrvoComm &control, const QVariant &value);

// Where a property is kept in the host's saved window (the container's
// property bag): its entry, its place in the order of writing and reading
// (every restored value goes through the let, so the order matters), and
// the default the bag leaves out, a number or a text as the type says.
struct SavedEntry {
    const char *entry = nullptr; // null: the property is not saved there
    int position = -1;
    qint32 number = 0;
    const char *text = nullptr; // null: the empty text
};

// Where a property is kept in the per-user settings store: its key and its
// place in the order of saving and loading.
struct StoredKey {
    const char *key = nullptr; // null: the property is not stored there
    int position = -1;
};

// One member of the interface: everything the dispatcher, the properties
// by name and the persistence hooks know of it.
struct MemberRow {
    qint32 number;
    const char *name;
    // Method, or Get | Let for a property.
    qint32 kinds;
    // A property's type; a method's parameter type (Empty: no parameter).
    Type type;
    PropertyGet get = nullptr;
    PropertyLet let = nullptr;
    MethodBody run = nullptr;
    // What a property's let takes, as an overflow names it: the range its
    // let narrows to, or what a value no conversion holds should have been.
    const char *takes = nullptr;
    SavedEntry saved = {};
    StoredKey stored = {};

    constexpr bool isProperty() const { return kinds != Method; }
};

// The interface's members, in its order, each once.
std::span<const MemberRow> members();
// The property named `name` (in any case), or null; a method is no property.
const MemberRow *findProperty(QStringView name);
// A property's get and let; a let's overflow names the property, what it
// takes and the value given.
Result<QVariant> getValue(const MemberRow &property, const OrvoComm &control);
[[nodiscard]] OrvoError letValue(const MemberRow &property, OrvoComm &control, const QVariant &value);
// The properties the saved window keeps, and those the settings store
// keeps, each in its order.
std::span<const MemberRow *const> savedInOrder();
std::span<const MemberRow *const> storedInOrder();

// One late-bound operation: a method, or a property's get or its let.
struct Operation {
    const char *name;
    qint32 member;
    Kind kind;
    // A property's type; a method's parameter type (Empty: no parameter).
    Type type;
    // What a method does; null for a get or a let.
    MethodBody run = nullptr;
    // The member's row, which a get or a let goes through.
    const MemberRow *row = nullptr;
};

// The 39 operations, in the interface's order: each member's, a property's
// get before its let.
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

// One argument of a late-bound call, as the host holds it. A text is seen,
// not copied: the bytes stay the host's until the member takes what it
// needs. A value of a type the interface has no name for is kept as a
// QVariant and converted (or refused) by the member's conversion.
class Argument
{
public:
    Argument() = default; // the empty value
    static Argument integer(qint16 value) { return Argument(Type::Integer, value); }
    static Argument longValue(qint32 value) { return Argument(Type::Long, value); }
    static Argument boolean(bool value) { return Argument(Type::Boolean, value ? -1 : 0); }
    static Argument text(QByteArrayView bytes)
    {
        Argument a(Type::Text, 0);
        a.m_text = bytes;
        return a;
    }
    // A text the host holds in a QByteArray: an empty print job may share it.
    static Argument sharedText(const QByteArray &bytes)
    {
        Argument a = text(bytes);
        a.m_shared = &bytes;
        return a;
    }
    static Argument fromVariant(const QVariant &value);

    Type type() const { return m_type; }
    bool isOther() const { return m_other != nullptr; }
    QByteArrayView textView() const { return m_text; }
    const QByteArray *sharedBytes() const { return m_shared; }
    // The value as a QVariant, for the members' conversions.
    QVariant toVariant() const;

private:
    Argument(Type type, qint32 value) : m_type(type), m_integer(value) {}

    Type m_type = Type::Empty;
    qint32 m_integer = 0;
    QByteArrayView m_text;
    const QByteArray *m_shared = nullptr;
    const QVariant *m_other = nullptr;
};

// The operation of a member number and kind, or the call fault
// (UnknownMember or WrongKind) when there is none.
struct Lookup {
    Status status = Status::Ok;
    const Operation *operation = nullptr;
};
Lookup lookup(qint32 member, Kind kind);
// How many arguments an operation takes: a let and a method with a
// parameter one, the others none.
inline qsizetype argumentCount(const Operation &operation)
{
    return (operation.kind == Let || (operation.kind == Method && operation.type != Type::Empty)) ? 1 : 0;
}

Outcome invoke(OrvoComm &control, qint32 member, Kind kind, const QVariantList &arguments);
// The same with arguments as the host holds them (no conversion to QVariant
// on the way for values that already have the member's type).
Outcome call(OrvoComm &control, qint32 member, Kind kind, std::span<const Argument> arguments);
// The call of an operation found by lookup().
Outcome call(OrvoComm &control, const Operation &operation, std::span<const Argument> arguments);
// A method found by lookup(), with its one argument when it takes one (the
// count already checked): the lean route for hosts that need no result.
[[nodiscard]] OrvoError callMethod(OrvoComm &control, const Operation &method, const Argument &argument);

// The value as the interface's type gives it to a host (texts as bytes).
QVariant toInterfaceValue(Type type, const QVariant &value);

} // namespace Automation
