#pragma once

#include "comtypes.h"
#include "orvolink_c.h"

#include <cstdint>

// The objects an in-process server hands to a COM-style host, laid out as
// such hosts call them: a pointer to a table of functions, IUnknown's three
// first.
//
// The class object has IClassFactory's layout: CreateInstance and
// LockServer follow. It lives as long as the library; its own references
// keep nothing loaded, only LockServer does.
struct ClassObject;
struct ClassObjectFunctions {
    HResult (*QueryInterface)(ClassObject *self, const Guid *interfaceId, void **object);
    uint32_t (*AddRef)(ClassObject *self);
    uint32_t (*Release)(ClassObject *self);
    HResult (*CreateInstance)(ClassObject *self, void *outer, const Guid *interfaceId, void **object);
    HResult (*LockServer)(ClassObject *self, int32_t lock);
};
struct ClassObject {
    const ClassObjectFunctions *functions;
};

// A control instance made by the class object. Its interface `_OrvoComm`
// (and the earlier versions' identifiers) is IUnknown's three, then the
// late-bound call by member number of the C interface.
struct ControlObject;
struct ControlObjectFunctions {
    HResult (*QueryInterface)(ControlObject *self, const Guid *interfaceId, void **object);
    uint32_t (*AddRef)(ControlObject *self);
    uint32_t (*Release)(ControlObject *self);
    int32_t (*Invoke)(ControlObject *self, int32_t member, int32_t kind, const OrvoValue *args, int32_t count,
                      OrvoValue *result);
    const char *(*ErrorDescription)(ControlObject *self);
};
struct ControlObject {
    const ControlObjectFunctions *functions;
};

ClassObject *orvoCommClassObject();

// What DllCanUnloadNow answers from: live control instances (however they
// were made) and locks on the class object.
namespace ServerCounts {
void instanceMade();
void instanceEnded();
void lock();
void unlock();
bool idle();
} // namespace ServerCounts
