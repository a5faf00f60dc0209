// The Node-API addon: liborvolink's instances for JavaScript, each with a
// thread of its own (instance.h), and the constants of orvolink_c.h by
// name, so that the package writes no member number or list position of
// its own. The JavaScript side (lib/) checks every value before it gets
// here; this file converts and forwards. output() of bytes does not come
// here on each call: lib/comm.js keeps them and hands them over together.
#include "codepage.h"
#include "eventdelivery.h"
#include "instance.h"
#include "library.h"
#include "napivalues.h"

#include <memory>
#include <string>
#include <utility>

// What JavaScript holds for one instance.
struct Handle {
    std::shared_ptr<Instance> instance;
    Sink *sink = nullptr;
    bool closing = false;
};

namespace {

void finalizeHandle(napi_env, void *data, void *)
{
    auto *handle = static_cast<Handle *>(data);
    // Dropped without close(): the thread releases the control and ends.
    if (handle->instance && !handle->closing)
        handle->instance->abandon();
    delete handle;
}

const Library *library()
{
    std::string error;
    return orvoLibrary(error);
}

// configure(makeError, dispatch)
napi_value configure(napi_env env, napi_callback_info info)
{
    napi_value argv[2];
    if (!arguments(env, info, argv))
        return nullptr;
    Environment *e = environment(env);
    CHECK(napi_create_reference(env, argv[0], 1, &e->makeError));
    CHECK(napi_create_reference(env, argv[1], 1, &e->dispatch));
    return nullptr;
}

// open(id) -> handle
napi_value open(napi_env env, napi_callback_info info)
{
    napi_value argv[1];
    if (!arguments(env, info, argv))
        return nullptr;
    auto *sink = new Sink();
    sink->id = static_cast<uint32_t>(int32Of(env, argv[0]));
    napi_value name;
    CHECK(napi_create_string_utf8(env, "OrvoComm", NAPI_AUTO_LENGTH, &name));
    if (napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, sink, finalizeSink, sink,
                                        deliverEvent, &sink->events) != napi_ok) {
        delete sink;
        napi_throw_error(env, nullptr, "no thread-safe function for an OrvoComm");
        return nullptr;
    }
    // Registered after the thread-safe function, so that it runs before the
    // function's own end (the hooks run last first).
    if (napi_add_env_cleanup_hook(env, endInstance, sink) != napi_ok) {
        napi_release_threadsafe_function(sink->events, napi_tsfn_abort);
        napi_throw_error(env, nullptr, "no end of the environment for an OrvoComm");
        return nullptr;
    }
    // An instance with nothing under way does not keep the process alive.
    napi_unref_threadsafe_function(env, sink->events);
    sink->gate->events = sink->events;
    Failure failure;
    std::shared_ptr<Instance> instance = Instance::start(
        *library(),
        [gate = sink->gate](Event &&event) {
            const std::lock_guard lock(gate->mutex);
            if (!gate->events)
                return;
            auto *posted = new Event(std::move(event));
            // A function already closing (the environment ends) takes nothing.
            if (napi_call_threadsafe_function(gate->events, posted, napi_tsfn_nonblocking) != napi_ok)
                delete posted;
        },
        [gate = sink->gate] {
            const std::lock_guard lock(gate->mutex);
            if (gate->events)
                napi_release_threadsafe_function(gate->events, napi_tsfn_release);
        },
        failure);
    if (!instance) {
        throwFailure(env, failure);
        return nullptr;
    }
    sink->instance = instance;
    auto *handle = new Handle{std::move(instance), sink, false};
    napi_value external;
    if (napi_create_external(env, handle, finalizeHandle, nullptr, &external) != napi_ok) {
        handle->instance->abandon();
        delete handle;
        napi_throw_error(env, nullptr, "no handle for an OrvoComm");
        return nullptr;
    }
    return external;
}

// call(handle, member, kind, type, integer, text) -> the get's value
napi_value invoke(napi_env env, napi_callback_info info)
{
    napi_value argv[6];
    if (!arguments(env, info, argv))
        return nullptr;
    Handle *handle = handleOf(env, argv[0]);
    if (!handle)
        return nullptr;
    std::string text;
    const int32_t type = int32Of(env, argv[3]);
    if (type == ORVO_TYPE_TEXT) {
        // Checked by the caller: every character is U+0000 to U+00FF.
        if (!stringOf(env, argv[5], napi_get_value_string_latin1, text))
            return nullptr;
    }
    Answer answer = handle->instance->call(int32Of(env, argv[1]), int32Of(env, argv[2]), type,
                                           int32Of(env, argv[4]), std::move(text));
    if (answer.failure.number) {
        throwFailure(env, answer.failure);
        return nullptr;
    }
    napi_value value = nullptr;
    switch (answer.type) {
    case ORVO_TYPE_INTEGER:
    case ORVO_TYPE_LONG:
        value = number(env, answer.integer);
        break;
    case ORVO_TYPE_BOOLEAN:
        CHECK(napi_get_boolean(env, answer.integer != 0, &value));
        break;
    case ORVO_TYPE_TEXT:
        CHECK(napi_create_string_latin1(env, answer.text.data(), answer.text.size(), &value));
        break;
    default:
        CHECK(napi_get_undefined(env, &value));
    }
    return value;
}

// printJob(handle) -> a Buffer of the job as it stands
napi_value printJob(napi_env env, napi_callback_info info)
{
    napi_value argv[1];
    if (!arguments(env, info, argv))
        return nullptr;
    Handle *handle = handleOf(env, argv[0]);
    if (!handle)
        return nullptr;
    Answer answer = handle->instance->printJob();
    if (answer.failure.number) {
        throwFailure(env, answer.failure);
        return nullptr;
    }
    napi_value buffer = nullptr;
    CHECK(napi_create_buffer_copy(env, answer.text.size(), answer.text.data(), nullptr, &buffer));
    return buffer;
}

// job(handle, member, type, integer)
napi_value job(napi_env env, napi_callback_info info)
{
    napi_value argv[4];
    if (!arguments(env, info, argv))
        return nullptr;
    if (Handle *handle = handleOf(env, argv[0]))
        handle->instance->append(int32Of(env, argv[1]), int32Of(env, argv[2]), int32Of(env, argv[3]));
    return nullptr;
}

// output(handle, bytes, length): appends bytes the caller checked.
napi_value output(napi_env env, napi_callback_info info)
{
    napi_value argv[3];
    if (!arguments(env, info, argv))
        return nullptr;
    Handle *handle = handleOf(env, argv[0]);
    const char *data;
    size_t length;
    if (!handle || !bytesOf(env, argv[1], argv[2], data, length))
        return nullptr;
    if (length)
        handle->instance->appendOutput(std::string(data, length));
    return nullptr;
}

// outputText(handle, bytes, length, text, codePage, replace) -> undefined
// once the bytes and then the text in the code page are appended (with
// `replace`, the code page's "?" for each character it lacks); else nothing
// is, and [0, -1] says the code page does not exist, [1, index] that it
// lacks the character at `index`.
napi_value outputText(napi_env env, napi_callback_info info)
{
    napi_value argv[6];
    if (!arguments(env, info, argv))
        return nullptr;
    Handle *handle = handleOf(env, argv[0]);
    const char *data;
    size_t length;
    std::string utf8, page;
    if (!handle || !bytesOf(env, argv[1], argv[2], data, length)
        || !stringOf(env, argv[3], napi_get_value_string_utf8, utf8)
        || !stringOf(env, argv[4], napi_get_value_string_utf8, page))
        return nullptr;
    bool replace = false;
    CHECK(napi_get_value_bool(env, argv[5], &replace));
    Encoded encoded = encode(utf8, page, replace ? Lacking::Replace : Lacking::Refuse);
    if (encoded.outcome == Encoded::Done) {
        if (length)
            encoded.bytes.insert(0, data, length);
        handle->instance->appendOutput(std::move(encoded.bytes));
        return nullptr;
    }
    napi_value result;
    CHECK(napi_create_array_with_length(env, 2, &result));
    CHECK(napi_set_element(env, result, 0, number(env, encoded.outcome == Encoded::UnknownCodePage ? 0 : 1)));
    CHECK(napi_set_element(env, result, 1,
                           number(env, encoded.outcome == Encoded::UnknownCodePage ? -1.0
                                                                                   : static_cast<double>(encoded.index))));
    return result;
}

void hold(napi_env env, Handle &handle)
{
    if (handle.sink->inFlight++ == 0)
        napi_ref_threadsafe_function(env, handle.sink->events);
}

// A print or a close the host is to hear of: the instance (none once it
// closes: its sink is gone after the Closed event) and the request's number.
// The process stays up until it is answered.
Handle *beginRequest(napi_env env, napi_value handleValue, napi_value requestValue, uint32_t &request)
{
    Handle *handle = handleOf(env, handleValue);
    if (!handle || handle->closing)
        return nullptr;
    hold(env, *handle);
    napi_get_value_uint32(env, requestValue, &request);
    return handle;
}

// deliver(handle, member, stallMs, request)
napi_value deliver(napi_env env, napi_callback_info info)
{
    napi_value argv[4];
    uint32_t request = 0;
    if (!arguments(env, info, argv))
        return nullptr;
    if (Handle *handle = beginRequest(env, argv[0], argv[3], request))
        handle->instance->deliver(int32Of(env, argv[1]), int32Of(env, argv[2]), request);
    return nullptr;
}

// cancel(handle, request): the print `request` is aborted.
napi_value cancel(napi_env env, napi_callback_info info)
{
    napi_value argv[2];
    if (!arguments(env, info, argv))
        return nullptr;
    Handle *handle = handleOf(env, argv[0]);
    uint32_t request = 0;
    if (!handle || napi_get_value_uint32(env, argv[1], &request) != napi_ok)
        return nullptr;
    handle->instance->cancel(request);
    return nullptr;
}

// close(handle, request)
napi_value close(napi_env env, napi_callback_info info)
{
    napi_value argv[2];
    uint32_t request = 0;
    if (!arguments(env, info, argv))
        return nullptr;
    if (Handle *handle = beginRequest(env, argv[0], argv[1], request)) {
        handle->closing = true;
        handle->instance->close(request);
    }
    return nullptr;
}

// paperColumns(widthMm, doubleWidth): the characters a line holds, 0 for a
// paper width the printer has no setting for.
napi_value paperColumns(napi_env env, napi_callback_info info)
{
    size_t argc = 2;
    napi_value argv[2];
    CHECK(napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr));
    bool doubleWidth = false;
    CHECK(napi_get_value_bool(env, argv[1], &doubleWidth));
    return number(env, library()->paperColumns(int32Of(env, argv[0]), doubleWidth ? ORVO_TRUE : ORVO_FALSE));
}

// A native function that does nothing: what a call through this addon
// costs by itself (bench/node_output_bench.mjs).
napi_value noop(napi_env, napi_callback_info)
{
    return nullptr;
}

void setNumber(napi_env env, napi_value object, const char *name, double value)
{
    napi_set_named_property(env, object, name, number(env, value));
}

// The C interface's values as {name: value}, and the enumerations as
// {Protocol: {TCP_IP: 2, ...}, ...}, members in the control's order.
napi_value constants(napi_env env, napi_value exports)
{
    napi_value values, enumerations;
    napi_create_object(env, &values);
    napi_create_object(env, &enumerations);
    const auto member = [&](const char *enumeration, const char *name, double value) {
        napi_value members;
        bool has = false;
        napi_has_named_property(env, enumerations, enumeration, &has);
        if (has) {
            napi_get_named_property(env, enumerations, enumeration, &members);
        } else {
            napi_create_object(env, &members);
            napi_set_named_property(env, enumerations, enumeration, members);
        }
        setNumber(env, members, name, value);
    };
#define ORVO_CONSTANT(name) setNumber(env, values, #name, name);
#define ORVO_MEMBER(enumeration, jsName, name) member(#enumeration, #jsName, name);
#include "constants.h"
#undef ORVO_MEMBER
#undef ORVO_CONSTANT
    napi_set_named_property(env, exports, "enumerations", enumerations);
    return values;
}

void finalizeEnvironment(napi_env env, void *data, void *)
{
    auto *e = static_cast<Environment *>(data);
    if (e->makeError)
        napi_delete_reference(env, e->makeError);
    if (e->dispatch)
        napi_delete_reference(env, e->dispatch);
    delete e;
}

napi_value init(napi_env env, napi_value exports)
{
    napi_set_instance_data(env, new Environment(), finalizeEnvironment, nullptr);
    std::string error;
    const Library *lib = orvoLibrary(error);
    if (!lib) {
        napi_set_named_property(env, exports, "loadError", string(env, error));
        return exports;
    }
    napi_set_named_property(env, exports, "libraryPath", string(env, lib->path));
    napi_set_named_property(env, exports, "libraryVersion", string(env, lib->version));
    napi_set_named_property(env, exports, "constants", constants(env, exports));
    const napi_property_descriptor functions[] = {
        {"configure", nullptr, configure, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"open", nullptr, open, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"call", nullptr, invoke, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"printJob", nullptr, printJob, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"job", nullptr, job, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"output", nullptr, output, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"outputText", nullptr, outputText, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"deliver", nullptr, deliver, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"cancel", nullptr, cancel, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"close", nullptr, close, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"noop", nullptr, noop, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"paperColumns", nullptr, paperColumns, nullptr, nullptr, nullptr, napi_default, nullptr},
    };
    napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions);
    return exports;
}

} // namespace

NAPI_MODULE(NODE_GYP_MODULE_NAME, init)

