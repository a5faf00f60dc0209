#pragma once

// The four entry points of the library as an in-process server, with C
// linkage and COM's conventions: identifiers are 16-byte Guids, results are
// 32-bit status codes (see comtypes.h).
#include "comtypes.h"

extern "C" {
// Writes the registration data into the per-user registry (ServerRegistry).
HResult DllRegisterServer(void);
// Removes exactly what DllRegisterServer wrote.
HResult DllUnregisterServer(void);
// The class object of `OrvoComm` (interfaces IUnknown and IClassFactory);
// CLASS_E_CLASSNOTAVAILABLE, creating nothing, for any other class.
HResult DllGetClassObject(const Guid *classId, const Guid *interfaceId, void **object);
// S_OK once every instance is released and every lock on the class object
// lifted; S_FALSE while any of them remains.
HResult DllCanUnloadNow(void);
}

// The same functions' types, for programs that load the library by path.
using DllRegisterServerFunction = HResult (*)();
using DllUnregisterServerFunction = HResult (*)();
using DllGetClassObjectFunction = HResult (*)(const Guid *, const Guid *, void **);
using DllCanUnloadNowFunction = HResult (*)();
