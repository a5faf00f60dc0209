#pragma once

#include "guid.h"

#include <cstdint>

// The conventions of a COM in-process server, written out from what hosts
// expect of them: 32-bit status codes, and the two standard interfaces that
// every class object answers for.
using HResult = int32_t;

namespace HResults {
constexpr HResult ok = 0;                                    // S_OK
constexpr HResult falseResult = 1;                           // S_FALSE
constexpr HResult notImplemented = HResult(0x80004001);      // E_NOTIMPL
constexpr HResult noInterface = HResult(0x80004002);         // E_NOINTERFACE
constexpr HResult pointer = HResult(0x80004003);             // E_POINTER
constexpr HResult fail = HResult(0x80004005);                // E_FAIL
constexpr HResult unexpected = HResult(0x8000FFFF);          // E_UNEXPECTED
constexpr HResult outOfMemory = HResult(0x8007000E);         // E_OUTOFMEMORY
constexpr HResult invalidArgument = HResult(0x80070057);     // E_INVALIDARG
constexpr HResult noAggregation = HResult(0x80040110);       // CLASS_E_NOAGGREGATION
constexpr HResult classNotAvailable = HResult(0x80040111);   // CLASS_E_CLASSNOTAVAILABLE
constexpr HResult typeLibRegistration = HResult(0x80040200); // SELFREG_E_TYPELIB
constexpr HResult classRegistration = HResult(0x80040201);   // SELFREG_E_CLASS

// The name of a status code, for people.
const char *name(HResult status);
} // namespace HResults

namespace StandardIds {
constexpr Guid unknown = makeGuid(0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
constexpr Guid classFactory = makeGuid(0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
} // namespace StandardIds
