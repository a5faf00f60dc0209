/*
 * Holds the control's type library as constant tables and answers lookups on them. The enumeration
 * arrays feed kTypes, and kTypes feeds kLibrary, which library() hands out by reference. find
 * searches the same type table by name, while detail adds type and parameter names to an operation
 * of the dispatcher. The tables have static storage, so the spans, references and pointers given
 * out stay valid while the program runs, and callers free nothing.
 */
#include "typelibrary.h"

#include "enumerations.h"

#include <array>
#include <cstring>

namespace TypeLibrary {
namespace {

// Takes the text and the value from one identifier, so a member's name cannot drift from its
// constant. The array sizes are deduced, and a new member needs no count changed.
#define MEMBER(name) EnumerationMember{#name, name}

constexpr std::array kCutTypes = {
    MEMBER(OC_FullCut), MEMBER(OC_PartialCut), MEMBER(OC_FullCutNoFeed), MEMBER(OC_PartialCutNoFeed),
};
constexpr std::array kAppearanceTypes = {MEMBER(SHOW_FLAT), MEMBER(SHOW_3D)};
constexpr std::array kProtocols = {
    MEMBER(OC_DirectParallel), MEMBER(OC_DirectSerial), MEMBER(OC_TCPIP), MEMBER(OC_Spooler), MEMBER(OC_File),
};
constexpr std::array kBaudRates = {
    MEMBER(OC_1200), MEMBER(OC_2400), MEMBER(OC_9600), MEMBER(OC_14400), MEMBER(OC_19200), MEMBER(OC_38400),
};
constexpr std::array kDataBitTypes = {MEMBER(OC_DATABITS_8), MEMBER(OC_DATABITS_7)};
constexpr std::array kParityTypes = {MEMBER(OC_PARITY_NONE), MEMBER(OC_PARITY_ODD), MEMBER(OC_PARITY_EVEN)};
constexpr std::array kPrinterCommands = {
    MEMBER(OC_FULL_CUT), MEMBER(OC_PARTIAL_CUT), MEMBER(OC_FEED_FULL_CUT), MEMBER(OC_FEED_PARTIAL_CUT),
    MEMBER(OC_OPEN_CASH_DRAWER_1), MEMBER(OC_OPEN_CASH_DRAWER_2), MEMBER(OC_EMPHASIZE_ON),
    MEMBER(OC_EMPHASIZE_OFF), MEMBER(OC_INVERT_ON), MEMBER(OC_INVERT_OFF), MEMBER(OC_UNDERLINE_ON),
    MEMBER(OC_UNDERLINE_OFF), MEMBER(OC_UPPERLINE_ON), MEMBER(OC_UPPERLINE_OFF), MEMBER(OC_FORM_FEED),
    MEMBER(OC_INITIALISE), MEMBER(OC_RESET), MEMBER(OC_BEEP), MEMBER(OC_WIDTH_X1), MEMBER(OC_WIDTH_X2),
    MEMBER(OC_WIDTH_X3), MEMBER(OC_WIDTH_X4), MEMBER(OC_WIDTH_X5), MEMBER(OC_WIDTH_X6), MEMBER(OC_HEIGHT_X1),
    MEMBER(OC_HEIGHT_X2), MEMBER(OC_HEIGHT_X3), MEMBER(OC_HEIGHT_X4), MEMBER(OC_HEIGHT_X5), MEMBER(OC_HEIGHT_X6),
};

#undef MEMBER

// These add up to 0x11D0. The event interface below leaves out Dual and OleAutomation and comes to
// 0x1090.
constexpr quint32 kInterfaceFlags = Hidden | Dual | NonExtensible | OleAutomation | Dispatchable;
constexpr quint32 kEventFlags = Hidden | NonExtensible | Dispatchable;
constexpr quint32 kAliasFlags = Hidden;

// The thirteen type descriptions, in the library's order.
const TypeDescription kTypes[] = {
    {"_OrvoComm", TypeKind::Dispatch, Ids::iOrvoComm, kInterfaceFlags, {1, 4}, nullptr, nullptr, {}, true},
    {"OrvoComm", TypeKind::Class, Ids::orvoComm, ControlFlag, {1, 4}, "_OrvoComm", "__OrvoComm"},
    {"OrvoComm___v0", TypeKind::Alias, Ids::iOrvoCommV0, kAliasFlags, {1, 0}, "_OrvoComm"},
    {"OrvoComm___v1", TypeKind::Alias, Ids::iOrvoCommV1, kAliasFlags, {1, 1}, "_OrvoComm"},
    {"OrvoComm___v2", TypeKind::Alias, Ids::iOrvoCommV2, kAliasFlags, {1, 2}, "_OrvoComm"},
    {"__OrvoComm", TypeKind::Dispatch, Ids::eventsOrvoComm, kEventFlags, {1, 4}},
    {"CutTypes", TypeKind::Enumeration, Ids::cutTypes, 0, {1, 0}, nullptr, nullptr, kCutTypes},
    {"AppearanceTypes", TypeKind::Enumeration, Ids::appearanceTypes, 0, {1, 0}, nullptr, nullptr, kAppearanceTypes},
    {"Protocols", TypeKind::Enumeration, Ids::protocols, 0, {1, 0}, nullptr, nullptr, kProtocols},
    {"BaudRates", TypeKind::Enumeration, Ids::baudRates, 0, {1, 0}, nullptr, nullptr, kBaudRates},
    {"DataBitTypes", TypeKind::Enumeration, Ids::dataBitTypes, 0, {1, 0}, nullptr, nullptr, kDataBitTypes},
    {"ParityTypes", TypeKind::Enumeration, Ids::parityTypes, 0, {1, 0}, nullptr, nullptr, kParityTypes},
    {"PrinterCommands", TypeKind::Enumeration, Ids::printerCommands, 0, {1, 0}, nullptr, nullptr,
     kPrinterCommands},
};

// The version here is the library's own and is separate from the 1.4 of the interface and class.
// ServerRegistry builds registry paths from it, so changing it changes which keys count as this
// library's.
const Library kLibrary = {
    "OrvoLink", "OrvoLink", {4, 3}, 1033, ControlLibrary, Ids::library, "stdole2", kTypes,
};

} // namespace

const Library &library()
{
    return kLibrary;
}

// Settles the value's type name first, then decides whether there is a parameter to describe.
// Entries in kEnumerated take precedence over the operation's plain type, so BaudRate is reported
// as "BaudRates" whatever basic type the dispatcher gives it.
MemberDetail detail(const Automation::Operation &operation)
{
    // Enumeration-typed members, by member number.
    static const struct {
        qint32 member;
        const char *typeName;
    } kEnumerated[] = {
        {Automation::Member::OrvoComm_Command, "PrinterCommands"},
        {Automation::Member::Protocol, "Protocols"},
        {Automation::Member::BaudRate, "BaudRates"},
        {Automation::Member::DataBits, "DataBitTypes"},
        {Automation::Member::Parity, "ParityTypes"},
        {Automation::Member::VisualAppearance, "AppearanceTypes"},
    };
    const char *typeName = nullptr;
    for (const auto &e : kEnumerated) {
        if (e.member == operation.member)
            typeName = e.typeName;
    }
    // Reached only by members without an enumeration. The switch has no default, so a compiler
    // that checks enumeration switches can point out a type added later.
    if (!typeName) {
        switch (operation.type) {
        case Automation::Type::Integer: typeName = "Integer"; break;
        case Automation::Type::Long: typeName = "Long"; break;
        case Automation::Type::Text: typeName = "String"; break;
        case Automation::Type::Boolean: typeName = "Boolean"; break;
        case Automation::Type::Empty: typeName = ""; break;
        }
    }
    // Only a method that takes a value has a named parameter. Everything else returns here with a
    // null parameter name, and a method of type Empty also has the empty string as its type name.
    if (operation.kind != Automation::Method || operation.type == Automation::Type::Empty)
        return {typeName, nullptr, false};
    // The methods' parameters are declared by reference; no member writes to them.
    switch (operation.member) {
    case Automation::Member::OrvoComm_Output: return {typeName, "printdata", true};
    case Automation::Member::OrvoComm_Command: return {typeName, "cmnd", true};
    default: return {typeName, "sname", true};
    }
}

// The match is exact and regards case, which keeps "_OrvoComm" and "__OrvoComm" apart. The name
// must not be null, because strcmp reads it: check refersTo and defaultSource before passing them
// on, as they are null for the enumerations.
const TypeDescription *find(const char *name)
{
    for (const TypeDescription &type : kTypes) {
        if (std::strcmp(type.name, name) == 0)
            return &type;
    }
    return nullptr;
}

} // namespace TypeLibrary
