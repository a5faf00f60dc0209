#pragma once

#include "nodeapi.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct Handle;

// JavaScript values the addon makes, and the readers of its functions'
// arguments. A reader that fails has thrown a TypeError.

napi_value string(napi_env env, const std::string &text);
napi_value number(napi_env env, double n);

// The function's arguments; false unless there are exactly N.
template <size_t N>
bool arguments(napi_env env, napi_callback_info info, napi_value (&argv)[N])
{
    size_t argc = N;
    return napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) == napi_ok && argc == N;
}

// The handle that open() made, or nullptr with a TypeError thrown.
Handle *handleOf(napi_env env, napi_value value);

int32_t int32Of(napi_env env, napi_value value);

// A JavaScript string's characters, as UTF-8 or as one byte each (a
// string the caller checked holds U+0000 to U+00FF only).
using StringReader = napi_status (*)(napi_env, napi_value, char *, size_t, size_t *);
bool stringOf(napi_env env, napi_value value, StringReader read, std::string &text);

// The first `length` bytes of a Uint8Array: the bytes output() kept on
// this thread, or one output() too large to keep. `length` 0 takes none
// (and any array, null included). False with an exception thrown else.
bool bytesOf(napi_env env, napi_value array, napi_value count, const char *&data, size_t &length);
