#pragma once

#include "automation.h"
#include "guid.h"

#include <QtGlobal>

#include <span>

// The control's type library, as data: what an automation host learns about
// `OrvoComm` from the library file. The members of `_OrvoComm` are the
// dispatcher's own table (Automation::operations()), so the description and
// the calls can never disagree.
namespace TypeLibrary {

// The fixed identities. Chosen once with a generator; never reuse them for
// anything else, and never change them: hosts hold them.
namespace Ids {
constexpr Guid library = makeGuid(0xCE2D6A9F, 0x9A69, 0x4433, {0x80, 0xE4, 0xD4, 0xAA, 0xE4, 0xE2, 0x42, 0x6C});
constexpr Guid orvoComm = makeGuid(0xF10A72C6, 0xCC4B, 0x4B50, {0xB9, 0x7C, 0xD4, 0xD3, 0xF6, 0x83, 0xA5, 0x97});
// The default interface `_OrvoComm` (version 1.4) and its earlier versions 1.0, 1.1, 1.2.
constexpr Guid iOrvoComm = makeGuid(0x64488AB4, 0xDB9A, 0x4331, {0x84, 0x02, 0x07, 0xEF, 0x3B, 0x98, 0xD4, 0x24});
constexpr Guid iOrvoCommV0 = makeGuid(0xB8DDF3DF, 0x44BB, 0x4784, {0x91, 0x33, 0x6C, 0xE4, 0xB9, 0xE7, 0xA8, 0x40});
constexpr Guid iOrvoCommV1 = makeGuid(0x20BC95CC, 0xA410, 0x4151, {0xB5, 0x34, 0x6A, 0x76, 0x75, 0x69, 0xF3, 0x6C});
constexpr Guid iOrvoCommV2 = makeGuid(0x8915016E, 0x61A5, 0x477A, {0x9D, 0x08, 0x19, 0x94, 0x57, 0x55, 0xA5, 0x3D});
// The event interface `__OrvoComm` and its three earlier versions.
constexpr Guid eventsOrvoComm = makeGuid(0xE08ECDC9, 0xC86F, 0x427B, {0x96, 0x60, 0xBF, 0x2A, 0xDC, 0x1D, 0x57, 0xD2});
constexpr Guid eventsOrvoCommV0 = makeGuid(0x1B954E72, 0x63FF, 0x4950, {0x84, 0x7F, 0x0D, 0x56, 0x9C, 0x40, 0xB4, 0x8B});
constexpr Guid eventsOrvoCommV1 = makeGuid(0x07877E34, 0x5587, 0x4CA7, {0x9A, 0x9B, 0xD9, 0xA3, 0xE0, 0x61, 0xF4, 0x69});
constexpr Guid eventsOrvoCommV2 = makeGuid(0x3DFB70B7, 0xCAF2, 0x4734, {0x90, 0xAA, 0x33, 0xE5, 0xA9, 0x02, 0x80, 0x36});
constexpr Guid cutTypes = makeGuid(0x5C6483A0, 0x983F, 0x47E9, {0xB9, 0x8E, 0x1E, 0xFB, 0xE7, 0xBF, 0x1D, 0x30});
constexpr Guid appearanceTypes = makeGuid(0xEEB7166C, 0xC9C3, 0x484A, {0xBA, 0xDB, 0x62, 0x1D, 0x3E, 0x2F, 0x29, 0x92});
constexpr Guid protocols = makeGuid(0x141A55A2, 0x3271, 0x4F21, {0x99, 0x57, 0xDB, 0x60, 0x3F, 0x63, 0x83, 0x10});
constexpr Guid baudRates = makeGuid(0xC437285B, 0x6A70, 0x464A, {0x93, 0x8F, 0x47, 0xE5, 0x39, 0x4F, 0xD8, 0xB0});
constexpr Guid dataBitTypes = makeGuid(0x2989B0D3, 0x7344, 0x4739, {0xB2, 0x13, 0xEB, 0xD5, 0x3D, 0x07, 0x59, 0xBF});
constexpr Guid parityTypes = makeGuid(0x3AD582EF, 0xD611, 0x4D80, {0xB6, 0xE6, 0xE4, 0x2D, 0xD5, 0xEA, 0x16, 0xB3});
constexpr Guid printerCommands = makeGuid(0x64C1FC39, 0xA7AF, 0x49A7, {0x98, 0xFA, 0x62, 0xE3, 0x60, 0x14, 0x8E, 0x59});
} // namespace Ids

// The programmatic identifier: the library name, a dot, the class name.
constexpr const char *progId = "OrvoLink.OrvoComm";

struct Version {
    quint16 major;
    quint16 minor;
    friend bool operator==(const Version &, const Version &) = default;
};

// The kinds and flags of type descriptions, with the values automation uses.
enum class TypeKind : qint32 {
    Enumeration = 0,
    Dispatch = 4,
    Class = 5,
    Alias = 6,
};

enum TypeFlag : quint32 {
    ControlFlag = 0x20,
    Hidden = 0x10,
    Dual = 0x40,
    NonExtensible = 0x80,
    OleAutomation = 0x100,
    Dispatchable = 0x1000,
};

// The library's own flags.
enum LibraryFlag : quint32 {
    ControlLibrary = 0x2,
};

struct EnumerationMember {
    const char *name; // also its documentation string
    qint32 value;
};

struct TypeDescription {
    const char *name;
    TypeKind kind;
    Guid guid;
    quint32 flags;
    Version version;
    // An alias: the type it stands for. A class: its default interface.
    const char *refersTo = nullptr;
    // A class: its default source (event) interface.
    const char *defaultSource = nullptr;
    // An enumeration's members, in order.
    std::span<const EnumerationMember> members = {};
    // A dispatch interface whose members are the dispatcher's operations.
    bool hasOperations = false;
};

struct Library {
    const char *name;
    const char *documentation;
    Version version;
    quint32 locale; // 1033: English, United States
    quint32 flags;
    Guid guid;
    const char *imports; // the standard automation library, which gives IDispatch
    std::span<const TypeDescription> types;
};

const Library &library();

// What the type library says of a member beyond the dispatcher's table: its
// value's or parameter's type by name ("PrinterCommands", "Integer") and a
// method parameter's name. A let's value has no name.
struct MemberDetail {
    const char *typeName;
    const char *parameter; // nullptr: none, or a let's unnamed value
    bool byReference;
};
MemberDetail detail(const Automation::Operation &operation);

// A type description by name, or nullptr.
const TypeDescription *find(const char *name);

} // namespace TypeLibrary
