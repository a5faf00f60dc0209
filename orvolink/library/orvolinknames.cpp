// orvolink-names: writes the names hosts use for the control's numbers, from
// the tables the library itself runs on (Automation::members(), the type
// library's enumerations and the error numbers of the control and its
// channels): orvolink_names.h, which orvolink_c.h includes, the Python
// package's _names.py, the fragment of orvolink(3) that lists them, and the
// error numbers with the families hosts sort them into, for the Python
// package (_errors.py) and the Node package (lib/errornumbers.js), whose
// error classes are chosen from them. The files are kept in the source
// tree, so that a host, the packages and the documents read them without a
// build; the build's test runs this program with --check, which fails while
// a file differs from what the tables give.
//
//   orvolink-names --write|--check C_HEADER PYTHON_MODULE MAN_FRAGMENT PYTHON_ERRORS NODE_ERRORS
#include "automation.h"
#include "serialcomponent.h"
#include "socketnumbers.h"
#include "typelibrary.h"
#include "wholefile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Member {
    std::string name;
    qint32 number;
    int kinds;
    const Automation::Operation *operation; // the first of its operations
};

// The members in the interface's order, each once, with every kind it has.
std::vector<Member> members()
{
    std::vector<Member> list;
    const std::span<const Automation::Operation> operations = Automation::operations();
    for (const Automation::MemberRow &row : Automation::members()) {
        const auto first = std::ranges::find(operations, &row, &Automation::Operation::row);
        list.push_back({row.name, row.number, row.kinds, &*first});
    }
    return list;
}

std::string hex(qint32 number)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(number));
    return text;
}

// "ORVO_GET | ORVO_LET" for C, "GET | LET" for Python.
std::string kindsExpression(int kinds, const char *prefix)
{
    static const struct {
        int kind;
        const char *name;
    } kNames[] = {{Automation::Method, "METHOD"}, {Automation::Get, "GET"}, {Automation::Let, "LET"}};
    std::string text;
    int count = 0;
    for (const auto &k : kNames) {
        if (!(kinds & k.kind))
            continue;
        if (count++)
            text += " | ";
        text += prefix;
        text += k.name;
    }
    return count > 1 ? "(" + text + ")" : text;
}

struct Constant {
    std::string name; // without a prefix
    std::string value;
};

// Every constant, in groups, each group with its heading.
struct Group {
    std::string heading;
    std::vector<Constant> constants;
};

std::vector<Group> groups(const char *kindPrefix)
{
    using Automation::Type;
    std::vector<Group> all;
    all.push_back({"The kinds of a call, orvo_invoke's `kind`.",
                   {{"METHOD", std::to_string(Automation::Method)},
                    {"GET", std::to_string(Automation::Get)},
                    {"LET", std::to_string(Automation::Let)}}});
    all.push_back({"The types of a value, OrvoValue's `type`, and the Boolean's two values.",
                   {{"TYPE_EMPTY", std::to_string(qint32(Type::Empty))},
                    {"TYPE_INTEGER", std::to_string(qint32(Type::Integer))},
                    {"TYPE_LONG", std::to_string(qint32(Type::Long))},
                    {"TYPE_TEXT", std::to_string(qint32(Type::Text))},
                    {"TYPE_BOOLEAN", std::to_string(qint32(Type::Boolean))},
                    {"TRUE", "-1"},
                    {"FALSE", "0"}}});
    Group numbers{"The member numbers of `_OrvoComm`, in the interface's order; a property has one\n"
                  "number for its get and its let.",
                  {}};
    Group kinds{"The kinds each member has.", {}};
    for (const Member &m : members()) {
        numbers.constants.push_back({"MEMBER_" + m.name, hex(m.number)});
        kinds.constants.push_back({"KINDS_" + m.name, kindsExpression(m.kinds, kindPrefix)});
    }
    all.push_back(std::move(numbers));
    all.push_back(std::move(kinds));
    for (const TypeLibrary::TypeDescription &type : TypeLibrary::library().types) {
        if (type.kind != TypeLibrary::TypeKind::Enumeration)
            continue;
        Group enumeration{std::string("The enumeration ") + type.name + ".", {}};
        for (const TypeLibrary::EnumerationMember &e : type.members)
            enumeration.constants.push_back({e.name, std::to_string(e.value)});
        all.push_back(std::move(enumeration));
    }
    return all;
}

// The error numbers a host may meet, by the name hosts know them by
// (ORVO_E_TYPE_MISMATCH in C, TYPE_MISMATCH in Python and Node).
struct ErrorName {
    const char *name;
    int number;
};

const ErrorName kErrorNames[] = {
    {"INVALID_PROCEDURE_CALL", OrvoError::InvalidProcedureCall},
    {"OVERFLOW", OrvoError::Overflow},
    {"OUT_OF_MEMORY", OrvoError::OutOfMemory},
    {"TYPE_MISMATCH", OrvoError::TypeMismatch},
    {"USER_INTERRUPT", OrvoError::UserInterrupt},
    {"DEVICE_TIMEOUT", OrvoError::DeviceTimeout},
    {"BAD_FILE_NAME", OrvoError::BadFileName},
    {"FILE_NOT_FOUND", OrvoError::FileNotFound},
    {"DEVICE_IO_ERROR", OrvoError::DeviceIoError},
    {"DISK_FULL", OrvoError::DiskFull},
    {"INPUT_PAST_END_OF_FILE", OrvoError::InputPastEndOfFile},
    {"DEVICE_UNAVAILABLE", OrvoError::DeviceUnavailable},
    {"PERMISSION_DENIED", OrvoError::PermissionDenied},
    {"PATH_FILE_ACCESS_ERROR", OrvoError::PathFileAccessError},
    {"PATH_NOT_FOUND", OrvoError::PathNotFound},
    {"INVALID_FILE_FORMAT", OrvoError::InvalidFileFormat},
    {"INVALID_PROPERTY_VALUE", OrvoError::InvalidPropertyValue},
    {"NO_SUCH_PROPERTY", OrvoError::NoSuchProperty},
    {"NOT_AVAILABLE", OrvoError::NotAvailable},
    {"PRINTER_ERROR", OrvoError::PrinterError},
    {"INVALID_PORT_NUMBER", SerialComponent::InvalidPortNumber},
    {"PORT_ALREADY_OPEN", SerialComponent::PortAlreadyOpen},
    {"DEVICE_NOT_OPEN", SerialComponent::DeviceNotOpen},
    {"ACCESS_DENIED", SocketError::AccessDenied},
    {"SOCKET_INVALID_ARGUMENT", SocketError::InvalidArgument},
    {"ADDRESS_FAMILY_NOT_SUPPORTED", SocketError::AddressFamilyNotSupported},
    {"ADDRESS_IN_USE", SocketError::AddressInUse},
    {"ADDRESS_NOT_AVAILABLE", SocketError::AddressNotAvailable},
    {"NETWORK_DOWN", SocketError::NetworkDown},
    {"NETWORK_UNREACHABLE", SocketError::NetworkUnreachable},
    {"CONNECTION_RESET", SocketError::ConnectionReset},
    {"NO_BUFFER_SPACE", SocketError::NoBufferSpace},
    {"TIMED_OUT", SocketError::TimedOut},
    {"CONNECTION_REFUSED", SocketError::ConnectionRefused},
    {"HOST_UNREACHABLE", SocketError::HostUnreachable},
    {"HOST_NOT_FOUND", SocketError::HostNotFound},
    {"WRONG_STATE", SocketError::WrongState},
};

// The families a host's error classes stand for: the value refused (nothing
// changed), its type refused, a device, file, port or spooler printer that
// failed, a TCP/IP printer that could not be reached or broke off. A number
// in no row is an error of no family.
struct FamilyRange {
    int first;
    int last;
    const char *family;
    const char *why;
};

const FamilyRange kFamilies[] = {
    {OrvoError::InvalidProcedureCall, OrvoError::Overflow, "value", "an argument or a number out of range"},
    {OrvoError::TypeMismatch, OrvoError::TypeMismatch, "type", "a value of a type the member does not take"},
    {OrvoError::InvalidPropertyValue, OrvoError::InvalidPropertyValue, "value", "a value the property refuses"},
    {OrvoError::DeviceTimeout, OrvoError::DeviceTimeout, "device", "no byte taken for the stall deadline"},
    {OrvoError::BadFileName, OrvoError::PathNotFound, "device", "the file and device errors"},
    {OrvoError::InvalidFileFormat, OrvoError::InvalidFileFormat, "device", "a settings store not in its format"},
    {OrvoError::NotAvailable, OrvoError::NotAvailable, "device", "the channel cannot be used in this build"},
    {OrvoError::PrinterError, OrvoError::PrinterError, "device", "the printer reports a fault"},
    {8000, 8999, "device", "the serial port's errors"},
    {10000, 11999, "connection", "the socket errors"},
};

// The names in the numbers' order, for the C header and the manual.
std::vector<ErrorName> errorNamesByNumber()
{
    std::vector<ErrorName> names(std::begin(kErrorNames), std::end(kErrorNames));
    std::stable_sort(names.begin(), names.end(),
                     [](const ErrorName &a, const ErrorName &b) { return a.number < b.number; });
    return names;
}

constexpr const char *kOrigin = "Written by orvolink-names from the library's own tables; do not edit: run\n"
                                "`cmake --build build --target orvolink_names` to write it again.";

// `text` with `prefix` after each of its line ends: a comment of several lines.
std::string continued(const std::string &text, const char *prefix)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n')
            out += prefix;
    }
    return out;
}

std::string cHeader()
{
    std::ostringstream out;
    out << "/* The names of the control's numbers, for hosts of orvolink_c.h, which\n"
           " * includes this file. Every name is a macro for an integer constant expression.\n *\n * "
        << continued(kOrigin, " * ") << " */\n#ifndef ORVOLINK_NAMES_H\n#define ORVOLINK_NAMES_H\n";
    for (const Group &group : groups("ORVO_")) {
        out << "\n/* " << continued(group.heading, " * ") << " */\n";
        // A negative number in parentheses, so that the macro is one operand
        // wherever it stands (`ORVO_TRUE[table]`, `n*ORVO_TRUE`).
        for (const Constant &c : group.constants)
            out << "#define ORVO_" << c.name << ' ' << (c.value[0] == '-' ? "(" + c.value + ")" : c.value) << '\n';
    }
    out << "\n/* The error numbers a call gives (orvo_invoke, orvo_wait, orvo_failed_print). */\n";
    for (const ErrorName &e : errorNamesByNumber())
        out << "#define ORVO_E_" << e.name << ' ' << e.number << '\n';
    out << "\n#endif /* ORVOLINK_NAMES_H */\n";
    return out.str();
}

std::string pythonModule()
{
    std::ostringstream out;
    out << "\"\"\"The names of the control's numbers, as orvolink_names.h gives them to C\n"
           "hosts (without the ORVO_ prefix).\n\n"
        << kOrigin << "\n\"\"\"\nfrom typing import Final\n";
    for (const Group &group : groups("")) {
        out << "\n# " << continued(group.heading, "# ") << '\n';
        for (const Constant &c : group.constants)
            out << c.name << ": Final = " << c.value << '\n';
    }
    return out.str();
}

// The value type's name in OrvoValue.type.
const char *typeConstant(Automation::Type type)
{
    switch (type) {
    case Automation::Type::Integer: return "ORVO_TYPE_INTEGER";
    case Automation::Type::Long: return "ORVO_TYPE_LONG";
    case Automation::Type::Text: return "ORVO_TYPE_TEXT";
    case Automation::Type::Boolean: return "ORVO_TYPE_BOOLEAN";
    case Automation::Type::Empty: break;
    }
    return "ORVO_TYPE_EMPTY";
}

// "get and let", "get", "let".
const char *kindWords(int kinds)
{
    if ((kinds & Automation::Get) && (kinds & Automation::Let))
        return "get and let";
    return (kinds & Automation::Get) ? "get" : "let";
}

// The manual's list of the names, which man/orvolink.3.in takes in where it
// says @ORVOLINK_NAMES@.
std::string manFragment()
{
    std::ostringstream out;
    out << ".\\\" " << continued(kOrigin, ".\\\" ") << '\n';
    for (const Member &m : members()) {
        const Automation::Operation &op = *m.operation;
        const TypeLibrary::MemberDetail detail = TypeLibrary::detail(op);
        out << ".TP\n.BR ORVO_MEMBER_" << m.name << " \" " << hex(m.number) << "\"\n";
        if (op.kind == Automation::Method && op.type == Automation::Type::Empty)
            out << "A method without a parameter.\n";
        else if (op.kind == Automation::Method)
            out << "A method; its parameter is " << detail.typeName << " (" << typeConstant(op.type) << ").\n";
        else
            out << "A property to " << kindWords(m.kinds) << ", of type " << detail.typeName << " ("
                << typeConstant(op.type) << ").\n";
    }
    out << ".PP\nThe enumerations, whose values are list positions:\n";
    for (const TypeLibrary::TypeDescription &type : TypeLibrary::library().types) {
        if (type.kind != TypeLibrary::TypeKind::Enumeration)
            continue;
        out << ".TP\n.B " << type.name << "\n";
        for (std::size_t i = 0; i < type.members.size(); ++i)
            out << ".BR ORVO_" << type.members[i].name << " \" " << type.members[i].value
                << (i + 1 < type.members.size() ? ",\"\n" : ".\"\n");
    }
    out << ".PP\nThe error numbers a call gives:\n.PP\n.nf\n";
    for (const ErrorName &e : errorNamesByNumber())
        out << "ORVO_E_" << e.name << ' ' << e.number << '\n';
    out << ".fi\n";
    return out.str();
}

std::string pythonErrors()
{
    std::ostringstream out;
    out << "\"\"\"The control's error numbers, as orvolink_names.h gives them to C hosts\n"
           "(without the ORVO_E_ prefix), and the families that errors.py gives a class each.\n\n"
        << kOrigin << "\n\"\"\"\nfrom typing import Final, Tuple\n\n";
    for (const ErrorName &e : kErrorNames)
        out << e.name << ": Final = " << e.number << '\n';
    out << "\n# (first, last, family): the numbers from first to last belong to the family;\n"
           "# a number in no row belongs to none.\n"
           "FAMILIES: Final[Tuple[Tuple[int, int, str], ...]] = (\n";
    for (const FamilyRange &f : kFamilies)
        out << "    (" << f.first << ", " << f.last << ", \"" << f.family << "\"),  # " << f.why << '\n';
    out << ")\n";
    return out.str();
}

std::string nodeErrors()
{
    std::ostringstream out;
    out << "'use strict';\n// The control's error numbers, as orvolink_names.h gives them to C hosts\n"
           "// (without the ORVO_E_ prefix), and the families that errors.js gives a class each.\n//\n// "
        << continued(kOrigin, "// ") << "\n\nconst NUMBERS = Object.freeze({\n";
    for (const ErrorName &e : kErrorNames)
        out << "  " << e.name << ": " << e.number << ",\n";
    out << "});\n\n// [first, last, family]: the numbers from first to last belong to the family;\n"
           "// a number in no row belongs to none.\nconst FAMILIES = Object.freeze([\n";
    for (const FamilyRange &f : kFamilies)
        out << "  Object.freeze([" << f.first << ", " << f.last << ", '" << f.family << "']), // " << f.why << '\n';
    out << "]);\n\nmodule.exports = { NUMBERS, FAMILIES };\n";
    return out.str();
}

void tell(const char *path, const OrvoError &error)
{
    std::fprintf(stderr, "orvolink-names: %s: error %d: %s\n", path, error.number(),
                 error.description().toLocal8Bit().constData());
}

// 0 when the file holds `text`; else says so and gives 1.
int checkFile(const char *path, const std::string &text)
{
    const auto held = WholeFile::readIfPresent(QString::fromLocal8Bit(path));
    if (!held.ok()) {
        tell(path, held.error());
        return 1;
    }
    if (held.value() && held.value()->toStdString() == text)
        return 0;
    std::fprintf(stderr,
                 "orvolink-names: %s %s the member table and the type library;\n"
                 "  write it again with: cmake --build build --target orvolink_names\n",
                 path, held.value() ? "differs from" : "is missing, and is written from");
    return 1;
}

int writeFile(const char *path, const std::string &text)
{
    const OrvoError error = WholeFile::replace(QString::fromLocal8Bit(path), QByteArray::fromStdString(text));
    if (error.isError()) {
        tell(path, error);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 7 || (std::strcmp(argv[1], "--write") != 0 && std::strcmp(argv[1], "--check") != 0)) {
        std::fprintf(stderr, "usage: orvolink-names --write|--check C_HEADER PYTHON_MODULE MAN_FRAGMENT "
                             "PYTHON_ERRORS NODE_ERRORS\n");
        return 2;
    }
    const auto run = std::strcmp(argv[1], "--write") == 0 ? writeFile : checkFile;
    const int header = run(argv[2], cHeader());
    const int module = run(argv[3], pythonModule());
    const int manual = run(argv[4], manFragment());
    const int pythonErrorFile = run(argv[5], pythonErrors());
    const int nodeErrorFile = run(argv[6], nodeErrors());
    return header | module | manual | pythonErrorFile | nodeErrorFile;
}
