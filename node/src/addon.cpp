// The Node-API addon: liborvolink's instances for JavaScript, each with a
// thread of its own (instance.h), and the constants of orvolink_c.h by
// name, so that the package writes no member number or list position of
// its own. The JavaScript side (lib/) checks every value before it gets
// here; this file converts and forwards. output() of bytes does not come
// here on each call: lib/comm.js keeps them and hands them over together.
#define NAPI_VERSION 8
#include <node_api.h>

#include "codepage.h"
#include "instance.h"
#include "library.h"

#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the package gave once, per Node environment (the main thread and
// each worker thread have their own).
struct Environment {
    napi_ref makeError = nullptr;   // (number, description) -> an OrvoError
    napi_ref dispatch = nullptr;    // (id, kind, ...) for an instance's events
};

// The thread-safe function as an instance's thread reaches it. When the
// environment ends, Node finalizes the function whether or not the thread
// has let go of it: from then on the thread must not touch it.
struct EventsGate {
    std::mutex mutex;
    napi_threadsafe_function events = nullptr; // null once finalized
};

// Where one instance's events go; lives as long as its thread-safe function.
struct Sink {
    uint32_t id = 0;
    napi_threadsafe_function events = nullptr;
    std::shared_ptr<EventsGate> gate = std::make_shared<EventsGate>();
    // The instance, for the end of the environment.
    std::weak_ptr<Instance> instance;
    // Prints and closes not yet answered; while any is, the process stays up.
    uint32_t inFlight = 0;
};

// How long the end of an environment waits for an instance's thread to
// release its control.
constexpr int kEndingWaitMs = 5000;

// What JavaScript holds for one instance.
struct Handle {
    std::shared_ptr<Instance> instance;
    Sink *sink = nullptr;
    bool closing = false;
};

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

Environment *environment(napi_env env)
{
    void *data = nullptr;
    napi_get_instance_data(env, &data);
    return static_cast<Environment *>(data);
}

napi_value call(napi_env env, napi_ref function, size_t argc, const napi_value *argv)
{
    napi_value fn, global, result = nullptr;
    if (napi_get_reference_value(env, function, &fn) != napi_ok || napi_get_global(env, &global) != napi_ok)
        return nullptr;
    napi_call_function(env, global, fn, argc, argv, &result);
    return result;
}

napi_value string(napi_env env, const std::string &text)
{
    napi_value value = nullptr;
    napi_create_string_utf8(env, text.data(), text.size(), &value);
    return value;
}

napi_value number(napi_env env, double n)
{
    napi_value value = nullptr;
    napi_create_double(env, n, &value);
    return value;
}

// Throws the package's OrvoError for `failure`.
void throwFailure(napi_env env, const Failure &failure)
{
    Environment *e = environment(env);
    napi_value argv[] = {number(env, failure.number), string(env, failure.description)};
    napi_value error = e && e->makeError ? call(env, e->makeError, 2, argv) : nullptr;
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    if (pending)
        return;
    if (error)
        napi_throw(env, error);
    else
        napi_throw_error(env, nullptr, failure.description.c_str());
}

// A wait's failed prints, each as [print, number, description, total,
// sent, acknowledged, mayHavePrinted] for lib/comm.js to name.
napi_value failures(napi_env env, const std::vector<PrintFailure> &failed)
{
    napi_value list = nullptr;
    if (napi_create_array_with_length(env, failed.size(), &list) != napi_ok)
        return nullptr;
    for (size_t i = 0; i < failed.size(); ++i) {
        const PrintFailure &one = failed[i];
        napi_value mayHavePrinted = nullptr;
        napi_get_boolean(env, one.figures.may_have_printed != ORVO_FALSE, &mayHavePrinted);
        // Byte counts are exact as doubles up to 2^53.
        const napi_value fields[] = {
            number(env, one.print),
            number(env, one.failure.number),
            string(env, one.failure.description),
            number(env, double(one.figures.total)),
            number(env, double(one.figures.sent)),
            number(env, double(one.figures.acknowledged)),
            mayHavePrinted,
        };
        napi_value entry = nullptr;
        napi_create_array_with_length(env, std::size(fields), &entry);
        for (size_t f = 0; f < std::size(fields); ++f)
            napi_set_element(env, entry, uint32_t(f), fields[f]);
        napi_set_element(env, list, uint32_t(i), entry);
    }
    return list;
}

// An instance's event, on the JavaScript thread.
void deliverEvent(napi_env env, napi_value, void *context, void *data)
{
    std::unique_ptr<Event> event(static_cast<Event *>(data));
    auto *sink = static_cast<Sink *>(context);
    if (!env)
        return;  // the environment is ending
    if (event->kind != Event::Message && sink->inFlight && --sink->inFlight == 0)
        napi_unref_threadsafe_function(env, sink->events);
    Environment *e = environment(env);
    if (!e || !e->dispatch)
        return;
    napi_value kind;
    napi_value argv[9] = {number(env, sink->id), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    switch (event->kind) {
    case Event::Message:
        napi_create_string_utf8(env, "message", NAPI_AUTO_LENGTH, &kind);
        argv[2] = string(env, event->caption);
        argv[3] = string(env, event->text);
        argv[4] = nullptr;
        argv[1] = kind;
        call(env, e->dispatch, 4, argv);
        return;
    case Event::Printed:
    case Event::Closed:
        napi_create_string_utf8(env, event->kind == Event::Printed ? "printed" : "closed", NAPI_AUTO_LENGTH, &kind);
        argv[1] = kind;
        argv[2] = number(env, event->request);
        argv[3] = number(env, event->failure.number);
        argv[4] = string(env, event->failure.description);
        argv[5] = failures(env, event->failures);
        argv[6] = number(env, event->failureCount);
        argv[7] = number(env, event->bytes);
        argv[8] = number(env, event->ms);
        call(env, e->dispatch, 9, argv);
        return;
    }
}

// The environment ends (the program's last callback has run) with an
// instance never closed: its thread releases the control, and lets go of
// the thread-safe function before Node finalizes it, before the process
// goes on to end under it.
void endInstance(void *data)
{
    auto *sink = static_cast<Sink *>(data);
    if (const std::shared_ptr<Instance> instance = sink->instance.lock()) {
        instance->abandon();
        (void)instance->waitEnded(kEndingWaitMs);
    }
}

void finalizeSink(napi_env env, void *data, void *)
{
    auto *sink = static_cast<Sink *>(data);
    {
        const std::lock_guard lock(sink->gate->mutex);
        sink->gate->events = nullptr;
    }
    napi_remove_env_cleanup_hook(env, endInstance, sink);
    delete sink;
}

void finalizeHandle(napi_env, void *data, void *)
{
    auto *handle = static_cast<Handle *>(data);
    // Dropped without close(): the thread releases the control and ends.
    if (handle->instance && !handle->closing)
        handle->instance->abandon();
    delete handle;
}

template <size_t N>
bool arguments(napi_env env, napi_callback_info info, napi_value (&argv)[N])
{
    size_t argc = N;
    return napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) == napi_ok && argc == N;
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

// A JavaScript string's characters, as UTF-8 or as one byte each (a
// string the caller checked holds U+0000 to U+00FF only).
using StringReader = napi_status (*)(napi_env, napi_value, char *, size_t, size_t *);
bool stringOf(napi_env env, napi_value value, StringReader read, std::string &text)
{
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

// The first `length` bytes of a Uint8Array: the bytes output() kept on
// this thread, or one output() too large to keep. `length` 0 takes none
// (and any array, null included). False with an exception thrown else.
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
    data = static_cast<const char *>(bytes);
    return true;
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

// A native function that does nothing: what a call through this addon
// costs by itself (bench/node_output_bench.mjs).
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
