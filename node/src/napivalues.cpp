/*
 * Converts between JavaScript values and C++ ones for the addon's native functions. The makers
 * return a new value, or nullptr when Node-API gives none; the readers of handles, strings and
 * bytes check what they were passed and throw a TypeError on a mismatch, so their caller has only
 * to return.
 */
#include "napivalues.h"

napi_value string(napi_env env, const std::string &text)
{
    napi_value value = nullptr;
    // The length is passed along, so a zero byte inside the text does not cut it short.
    napi_create_string_utf8(env, text.data(), text.size(), &value);
    return value;
}

napi_value number(napi_env env, double n)
{
    napi_value value = nullptr;
    napi_create_double(env, n, &value);
    return value;
}

Handle *handleOf(napi_env env, napi_value value)
{
    void *data = nullptr;
    if (napi_get_value_external(env, value, &data) != napi_ok || !data) {
        napi_throw_type_error(env, nullptr, "not an OrvoComm handle");
        return nullptr;
    }
    return static_cast<Handle *>(data);
}

int32_t int32Of(napi_env env, napi_value value)
{
    int32_t n = 0;
    napi_get_value_int32(env, value, &n);
    return n;
}

bool stringOf(napi_env env, napi_value value, StringReader read, std::string &text)
{
    // The first read only measures; the second needs room for a terminator, which is then cut off.
    // "abc" measures 3, is read into 4 and ends as 3.
    size_t length = 0;
    if (read(env, value, nullptr, 0, &length) == napi_ok) {
        text.resize(length + 1);
        if (read(env, value, text.data(), text.size(), &length) == napi_ok) {
            text.resize(length);
            return true;
        }
    }
    napi_throw_type_error(env, nullptr, "a string was expected");
    return false;
}

bool bytesOf(napi_env env, napi_value array, napi_value count, const char *&data, size_t &length)
{
    // A Buffer may hold 4 GiB and more: the count is read whole.
    int64_t wanted = 0;
    if (napi_get_value_int64(env, count, &wanted) != napi_ok || wanted < 0) {
        napi_throw_type_error(env, nullptr, "a byte count was expected");
        return false;
    }
    data = nullptr;
    length = static_cast<size_t>(wanted);
    if (!wanted)
        return true;
    napi_typedarray_type kind;
    size_t held = 0;
    void *bytes = nullptr;
    if (napi_get_typedarray_info(env, array, &kind, &held, &bytes, nullptr, nullptr) != napi_ok
        || kind != napi_uint8_array || held < length) {
        napi_throw_type_error(env, nullptr, "a Uint8Array of at least the byte count was expected");
        return false;
    }
    // Nothing is copied: the pointer leads into the array's own memory and is good only while that
    // lives.
    data = static_cast<const char *>(bytes);
    return true;
}
