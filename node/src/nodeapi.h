#pragma once

// Node-API as the addon uses it: the version it needs, and CHECK, which
// ends a native function whose Node-API call failed with that call's error
// thrown (unless one is already pending).
#define NAPI_VERSION 8
#include <node_api.h>

#define CHECK(call)                                                                               \
    do {                                                                                          \
        if ((call) != napi_ok) {                                                                  \
            const napi_extended_error_info *last = nullptr;                                       \
            napi_get_last_error_info(env, &last);                                                 \
            bool pending = false;                                                                 \
            napi_is_exception_pending(env, &pending);                                             \
            if (!pending)                                                                         \
                napi_throw_error(env, nullptr, last && last->error_message ? last->error_message  \
                                                                           : "Node-API call failed"); \
            return nullptr;                                                                       \
        }                                                                                         \
    } while (0)
