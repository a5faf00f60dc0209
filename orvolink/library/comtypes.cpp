/*
 * Maps a status code to the name of its constant with a single switch.
 */
#include "comtypes.h"

namespace HResults {

const char *name(HResult status)
{
    switch (status) {
    case ok: return "S_OK";
    case falseResult: return "S_FALSE";
    case notImplemented: return "E_NOTIMPL";
    case noInterface: return "E_NOINTERFACE";
    case pointer: return "E_POINTER";
    case fail: return "E_FAIL";
    case unexpected: return "E_UNEXPECTED";
    case outOfMemory: return "E_OUTOFMEMORY";
    case invalidArgument: return "E_INVALIDARG";
    case noAggregation: return "CLASS_E_NOAGGREGATION";
    case classNotAvailable: return "CLASS_E_CLASSNOTAVAILABLE";
    case typeLibRegistration: return "SELFREG_E_TYPELIB";
    case classRegistration: return "SELFREG_E_CLASS";
    // Any code not listed above ends here, so the result is never null; every name is a string
    // literal, which the caller must not free.
    default: return "unknown status";
    }
}

} // namespace HResults
