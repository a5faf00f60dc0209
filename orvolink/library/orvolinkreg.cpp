// orvolink-reg: registers an OrvoLink library file for the current user,
// removes that registration, and shows what is registered and the type
// library as a person reads it.
//
//   orvolink-reg register LIBRARY
//   orvolink-reg unregister LIBRARY
//   orvolink-reg show
#include "entrypoints.h"
#include "libraryresources.h"
#include "orvolink_c.h"
#include "orvolinkversion.h"
#include "serverregistry.h"
#include "typelibrary.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace {

constexpr int kUsage = 2;

// The stream decides the exit status: help that was asked for goes to stdout and gives 0, while a
// wrong command line goes to stderr and gives 2.
int usage(FILE *to)
{
    std::fprintf(to, "usage: orvolink-reg register LIBRARY\n"
                     "       orvolink-reg unregister LIBRARY\n"
                     "       orvolink-reg show\n"
                     "Registers or unregisters the in-process server in the library file LIBRARY\n"
                     "for the current user, or shows the registration and the type library.\n"
                     "\n"
                     "Options:\n"
                     "  -h, --help   show this help and exit\n"
                     "  --version    show the program's and the library's version and exit\n"
                     "\n"
                     "Exit status: 0 when done, 1 when it failed, 2 for a usage error.\n");
    return to == stdout ? 0 : kUsage;
}

// Loads LIBRARY by path and calls one of its entry points.
int callEntryPoint(const char *library, const char *entryPoint, const char *done)
{
    // A bare name would be looked for on the library path instead of here.
    QByteArray path(library);
    // For example, "libx.so" becomes "./libx.so", while "lib/libx.so" and "/opt/libx.so" already
    // hold a slash and stay as given.
    if (!path.contains('/'))
        path.prepend("./");
    // RTLD_NOW resolves the functions the library needs at once, so an unresolved one is reported
    // here as a load failure and not in the middle of a registration. RTLD_LOCAL keeps its symbols
    // from serving libraries loaded later.
    void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "orvolink-reg: cannot load %s: %s\n", library, dlerror());
        return 1;
    }
    // The cast is unchecked: the exported function must have exactly this signature. Both entry
    // points, for registering and unregistering, are called through the same type.
    auto function = reinterpret_cast<DllRegisterServerFunction>(dlsym(handle, entryPoint));
    if (!function) {
        std::fprintf(stderr, "orvolink-reg: %s is not a self-registering library: it has no %s\n", library,
                     entryPoint);
        // No entry point has run yet, so the handle can be closed here; after the call below it
        // stays open on success and failure alike.
        dlclose(handle);
        return 1;
    }
    const HResult status = function();
    // The library stays loaded: it may have made objects that outlive this call.
    if (status != HResults::ok) {
        std::fprintf(stderr, "orvolink-reg: %s of %s failed: 0x%08X %s\n", entryPoint, library, unsigned(status),
                     HResults::name(status));
        return 1;
    }
    // The path comes from this program's own ServerRegistry, as the entry point returns nothing
    // but a status.
    std::printf("%s %s in %s\n", done, library, qPrintable(ServerRegistry::filePath()));
    return 0;
}

// The switch has no default, so a compiler can warn when a kind is added without a name; a value
// outside the enumeration falls through to "type".
const char *kindName(TypeLibrary::TypeKind kind)
{
    switch (kind) {
    case TypeLibrary::TypeKind::Enumeration: return "enumeration";
    case TypeLibrary::TypeKind::Dispatch: return "dispatch interface";
    case TypeLibrary::TypeKind::Class: return "class";
    case TypeLibrary::TypeKind::Alias: return "alias";
    }
    return "type";
}

// Names are joined in the order of the table, not of the bits: Dual together with Hidden gives
// "hidden, dual". Bits without an entry in the table are passed over, so "no flags" means that
// none of the listed ones is set.
QByteArray flagNames(quint32 flags)
{
    using namespace TypeLibrary;
    static const struct {
        quint32 flag;
        const char *name;
    } kNames[] = {
        {Hidden, "hidden"}, {ControlFlag, "control"}, {Dual, "dual"}, {NonExtensible, "non-extensible"},
        {OleAutomation, "automation-compatible"}, {Dispatchable, "dispatchable"},
    };
    QByteArray out;
    for (const auto &n : kNames) {
        if (flags & n.flag)
            out += (out.isEmpty() ? "" : ", ") + QByteArray(n.name);
    }
    return out.isEmpty() ? "no flags" : out;
}

void printOperations()
{
    for (const Automation::Operation &op : Automation::operations()) {
        const TypeLibrary::MemberDetail d = TypeLibrary::detail(op);
        // The cast to unsigned makes a negative member number print as its 32-bit pattern: -552
        // becomes FFFFFDD8, and 1 is padded to 00000001, so the column keeps its width.
        QByteArray line = QByteArray::number(quint32(op.member), 16).toUpper().rightJustified(8, '0');
        line = "      0x" + line + "  ";
        switch (op.kind) {
        case Automation::Method:
            line += "method " + QByteArray(op.name) + '(';
            // A method without a parameter has a null name here and prints as an empty pair of
            // parentheses.
            if (d.parameter)
                line += QByteArray(d.byReference ? "ByRef " : "") + d.parameter + " As " + d.typeName;
            line += ')';
            break;
        case Automation::Get:
            line += "get    " + QByteArray(op.name) + " As " + d.typeName;
            break;
        case Automation::Let:
            line += "let    " + QByteArray(op.name) + " = " + d.typeName;
            break;
        }
        std::printf("%s\n", line.constData());
    }
}

int show()
{
    const Result<QList<ServerRegistry::Key>> keys = ServerRegistry::read();
    // Printed before the result is checked, so that a failed read still shows which file was
    // meant.
    std::printf("Registry: %s\n", qPrintable(ServerRegistry::filePath()));
    if (!keys.ok()) {
        std::fprintf(stderr, "orvolink-reg: %s\n", qPrintable(keys.error().toString()));
        return 1;
    }
    const QByteArray server =
        "CLSID\\" + TypeLibrary::Ids::orvoComm.toString().toLatin1() + "\\InprocServer32";
    QByteArray registeredAt;
    for (const ServerRegistry::Key &key : keys.value()) {
        // Registry key names do not distinguish case, so a key written with another spelling of
        // the same path still counts.
        if (key.path.compare(server, Qt::CaseInsensitive) != 0)
            continue;
        for (const ServerRegistry::Value &value : key.values) {
            // "@" stands for the key's default value, which for InprocServer32 holds the server's
            // path. Neither loop stops at a match, so with duplicates the last one read is shown.
            if (value.name == "@")
                registeredAt = value.data;
        }
    }
    // Empty covers a missing key, a key without a default value and a default value that is itself
    // empty; all three are shown as not registered, and the type library is still printed.
    if (registeredAt.isEmpty())
        std::printf("%s is not registered.\n\n", TypeLibrary::progId);
    else
        std::printf("%s is registered, served by %s\n\n", TypeLibrary::progId, registeredAt.constData());

    const TypeLibrary::Library &lib = TypeLibrary::library();
    const auto &v = LibraryResources::version();
    std::printf("Type library %s \"%s\" version %u.%u, locale %u, %s, %s library, imports %s\n", lib.name,
                lib.documentation, lib.version.major, lib.version.minor, lib.locale,
                qPrintable(lib.guid.toString()), (lib.flags & TypeLibrary::ControlLibrary) ? "control" : "plain",
                lib.imports);
    std::printf("File version %s, toolbox bitmap %d (%dx%d, 24 bits)\n\n", v.fileVersion,
                LibraryResources::toolboxBitmapId, LibraryResources::toolboxWidth, LibraryResources::toolboxHeight);
    int n = 0;
    for (const TypeLibrary::TypeDescription &type : lib.types) {
        std::printf("%2d. %s %s %s version %u.%u, %s\n", ++n, kindName(type.kind), type.name,
                    qPrintable(type.guid.toString()), type.version.major, type.version.minor,
                    flagNames(type.flags).constData());
        if (type.kind == TypeLibrary::TypeKind::Class)
            std::printf("      default interface %s, default source %s\n", type.refersTo, type.defaultSource);
        if (type.kind == TypeLibrary::TypeKind::Alias)
            std::printf("      alias of %s\n", type.refersTo);
        // printOperations takes no type and prints the one operation table whole, so the flag
        // belongs on the interface which that table describes. A dispatch interface without it
        // gets an explicit line, so that its entry does not look cut off.
        if (type.hasOperations)
            printOperations();
        else if (type.kind == TypeLibrary::TypeKind::Dispatch)
            std::printf("      no members\n");
        for (const TypeLibrary::EnumerationMember &m : type.members)
            std::printf("      %s = %d\n", m.name, m.value);
    }
    return 0;
}

} // namespace

// Each form is matched with its exact argument count, so a missing or extra word, such as "show"
// with a library behind it, falls through to the usage text and exit status 2.
int main(int argc, char **argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return usage(stdout);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        // The program's release and the version of the library file loaded with it.
        std::printf("orvolink-reg %s (liborvolink %s)\n", ORVOLINK_PROGRAM_VERSION, orvo_version());
        // Output to a pipe or file is buffered, so a failed write may show only at the flush;
        // ferror also catches one that happened earlier. Either gives 1, so a script does not take
        // a lost version line for success.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "register") == 0)
        return callEntryPoint(argv[2], "DllRegisterServer", "registered");
    if (argc == 3 && std::strcmp(argv[1], "unregister") == 0)
        return callEntryPoint(argv[2], "DllUnregisterServer", "unregistered");
    if (argc == 2 && std::strcmp(argv[1], "show") == 0)
        return show();
    return usage(stderr);
}
