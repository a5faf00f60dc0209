/*
 * Hands out control instances through function tables that a COM-style host calls by position. The
 * host asks the static class object for an instance; factoryCreateInstance() pairs a new OrvoComm
 * with a reference count and returns the embedded ControlObject, whose functions find their way
 * back to the instance and forward calls to the C interface. The last Release ends both. Separate
 * atomic counts of instances and locks answer whether the library is idle.
 */
#include "classobject.h"

#include "typelibrary.h"

#include <atomic>
#include <new>

namespace ServerCounts {
namespace {
std::atomic<int> instances{0};
std::atomic<int> locks{0};
} // namespace

void instanceMade() { ++instances; }
void instanceEnded() { --instances; }
void lock() { ++locks; }
void unlock()
{
    // More unlocks than locks is a host's fault; it must not make the count
    // claim that nothing is outstanding while a lock still is.
    int current = locks.load();
    // A failed exchange reloads current, so the test for zero is repeated on the fresh count
    // before each new try.
    while (current > 0 && !locks.compare_exchange_weak(current, current - 1)) {
    }
}
bool idle() { return instances.load() == 0 && locks.load() == 0; }
} // namespace ServerCounts

namespace {

// The current and the earlier interface identifiers all lead to the same object and function
// table.
bool isControlInterface(const Guid &id)
{
    using namespace TypeLibrary::Ids;
    return id == StandardIds::unknown || id == iOrvoComm || id == iOrvoCommV0 || id == iOrvoCommV1
           || id == iOrvoCommV2;
}

struct ControlInstance {
    ControlObject object; // first: the pointer hosts hold
    std::atomic<uint32_t> references{1};
    OrvoComm *comm;
};

ControlInstance *instanceOf(ControlObject *self)
{
    // Valid only for a ControlObject that sits first in a ControlInstance, as those made by
    // factoryCreateInstance() do.
    return reinterpret_cast<ControlInstance *>(self);
}

uint32_t controlAddRef(ControlObject *self)
{
    return ++instanceOf(self)->references;
}

uint32_t controlRelease(ControlObject *self)
{
    ControlInstance *instance = instanceOf(self);
    // Kept in a local because the instance may be deleted before the return.
    const uint32_t left = --instance->references;
    if (left == 0) {
        orvo_release(instance->comm);
        delete instance;
    }
    return left;
}

HResult controlQueryInterface(ControlObject *self, const Guid *interfaceId, void **object)
{
    if (!object)
        return HResults::pointer;
    *object = nullptr;
    if (!interfaceId)
        return HResults::invalidArgument;
    if (!isControlInterface(*interfaceId))
        return HResults::noInterface;
    // The caller gets a reference of its own and must give it back with Release.
    controlAddRef(self);
    *object = self;
    return HResults::ok;
}

int32_t controlInvoke(ControlObject *self, int32_t member, int32_t kind, const OrvoValue *args, int32_t count,
                      OrvoValue *result)
{
    return orvo_invoke(instanceOf(self)->comm, member, kind, args, count, result);
}

const char *controlErrorDescription(ControlObject *self)
{
    return orvo_error_description(instanceOf(self)->comm);
}

// The order must match ControlObjectFunctions, since the entries are filled in by position.
const ControlObjectFunctions kControlFunctions = {
    controlQueryInterface, controlAddRef, controlRelease, controlInvoke, controlErrorDescription,
};

HResult factoryQueryInterface(ClassObject *self, const Guid *interfaceId, void **object)
{
    if (!object)
        return HResults::pointer;
    *object = nullptr;
    if (!interfaceId)
        return HResults::invalidArgument;
    if (*interfaceId != StandardIds::unknown && *interfaceId != StandardIds::classFactory)
        return HResults::noInterface;
    *object = self;
    return HResults::ok;
}

// The class object is static: its references do not keep the library loaded.
uint32_t factoryAddRef(ClassObject *) { return 2; }
// Both counts are constants and never reach 0, so no number of Release calls ends the static
// object.
uint32_t factoryRelease(ClassObject *) { return 1; }

HResult factoryCreateInstance(ClassObject *, void *outer, const Guid *interfaceId, void **object)
{
    if (!object)
        return HResults::pointer;
    *object = nullptr;
    if (!interfaceId)
        return HResults::invalidArgument;
    if (outer)
        return HResults::noAggregation;
    if (!isControlInterface(*interfaceId))
        return HResults::noInterface;
    // The class's own name fails only when memory runs out.
    OrvoComm *comm = orvo_create(TypeLibrary::progId);
    if (!comm)
        return HResults::outOfMemory;
    // The count starts at one, and that reference passes to the caller, so no AddRef follows.
    auto *instance = new (std::nothrow) ControlInstance{{&kControlFunctions}, {1}, comm};
    if (!instance) {
        // No instance owns comm yet, so it has to be released here.
        orvo_release(comm);
        return HResults::outOfMemory;
    }
    *object = &instance->object;
    return HResults::ok;
}

HResult factoryLockServer(ClassObject *, int32_t lock)
{
    // A nonzero value adds a lock; 0 takes one back.
    if (lock)
        ServerCounts::lock();
    else
        ServerCounts::unlock();
    return HResults::ok;
}

const ClassObjectFunctions kFactoryFunctions = {
    factoryQueryInterface, factoryAddRef, factoryRelease, factoryCreateInstance, factoryLockServer,
};

ClassObject gClassObject = {&kFactoryFunctions};

} // namespace

ClassObject *orvoCommClassObject()
{
    return &gClassObject;
}
