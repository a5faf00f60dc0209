// The library's entry points as an in-process server.
#include "entrypoints.h"

#include "classobject.h"
#include "serverregistry.h"
#include "typelibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <new>
#include <dlfcn.h>

namespace {

// The library file this code was loaded from, as an absolute path (links
// not resolved, so that a new version behind the same link is found).
QByteArray ownPath()
{
    // dladdr finds the loaded file that contains a given address; a function of this library
    // serves as that address.
    Dl_info info{};
    // An empty result tells DllRegisterServer that the path is unknown.
    if (!dladdr(reinterpret_cast<void *>(&DllRegisterServer), &info) || !info.dli_fname || !*info.dli_fname)
        return {};
    const QString path = QFile::decodeName(info.dli_fname);
    // The reported name may be relative, and a registered path must hold whatever the host's
    // working directory is. cleanPath only tidies the text, taking out "." and ".." parts.
    return QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

// The host receives just a status code, so the reason goes to standard error.
void tell(const char *action, const OrvoError &error)
{
    std::fprintf(stderr, "OrvoLink: %s: %s\n", action, qPrintable(error.toString()));
}

} // namespace

extern "C" {

HResult DllRegisterServer(void)
try {
    // The path is settled before the registry is touched, so a failure here leaves the
    // registration as it was.
    const QByteArray path = ownPath();
    if (path.isEmpty()) {
        tell("registration failed", {OrvoError::FileNotFound, QStringLiteral("File not found: the library "
                                                                             "cannot tell its own file")});
        return HResults::classRegistration;
    }
    // An OrvoError tests true when it holds a failure, so the body runs only then.
    if (const OrvoError error = ServerRegistry::registerServer(path)) {
        tell("registration failed", error);
        return HResults::classRegistration;
    }
    return HResults::ok;
} catch (const std::bad_alloc &) {
    // No C++ exception reaches the host; the registry is replaced whole or
    // not at all.
    return HResults::outOfMemory;
}

HResult DllUnregisterServer(void)
try {
    // No path is needed here, so removal does not depend on ownPath() succeeding.
    if (const OrvoError error = ServerRegistry::unregisterServer()) {
        tell("unregistration failed", error);
        return HResults::classRegistration;
    }
    return HResults::ok;
} catch (const std::bad_alloc &) {
    // Running out of memory becomes a status code, as in DllRegisterServer.
    return HResults::outOfMemory;
}

HResult DllGetClassObject(const Guid *classId, const Guid *interfaceId, void **object)
{
    // The result pointer is checked first and then cleared, so each later failure leaves the host
    // with null instead of an old value.
    if (!object)
        return HResults::pointer;
    *object = nullptr;
    if (!classId || !interfaceId)
        return HResults::invalidArgument;
    if (*classId != TypeLibrary::Ids::orvoComm)
        return HResults::classNotAvailable;
    ClassObject *factory = orvoCommClassObject();
    // The class object checks the interface itself: an unsupported one gives E_NOINTERFACE and
    // leaves the result null.
    return factory->functions->QueryInterface(factory, interfaceId, object);
}

HResult DllCanUnloadNow(void)
{
    // Holding the class object alone does not count; a host that wants to keep the library loaded
    // must call LockServer.
    return ServerCounts::idle() ? HResults::ok : HResults::falseResult;
}

} // extern "C"
