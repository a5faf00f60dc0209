/*
 * Brings what an instance's thread reports to the package's JavaScript functions, and ends the
 * instance along with its environment. An Event posted from the thread comes out in deliverEvent,
 * which turns it into arguments for the dispatch reference; a failure met during a call goes
 * through makeError and is thrown instead. When the environment ends, endInstance has to run
 * before finalizeSink, because it works on the Sink that finalizeSink deletes.
 */
#include "eventdelivery.h"

#include "napivalues.h"

#include <iterator>
#include <string>
#include <vector>

namespace {

// How long the end of an environment waits for an instance's thread to
// release its control.
constexpr int kEndingWaitMs = 5000;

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

} // namespace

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

// Without a makeError (configure() has not run), or when it yields nothing, a plain Error with the
// description is thrown.
void throwFailure(napi_env env, const Failure &failure)
{
    Environment *e = environment(env);
    napi_value argv[] = {number(env, failure.number), string(env, failure.description)};
    napi_value error = e && e->makeError ? call(env, e->makeError, 2, argv) : nullptr;
    // If makeError itself threw, its exception stays: Node-API takes no second throw while one is
    // pending.
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    if (pending)
        return;
    if (error)
        napi_throw(env, error);
    else
        napi_throw_error(env, nullptr, failure.description.c_str());
}

void deliverEvent(napi_env env, napi_value, void *context, void *data)
{
    // The poster gave the Event up with its pointer, so it is freed here on each way out, the one
    // without an environment included.
    std::unique_ptr<Event> event(static_cast<Event *>(data));
    auto *sink = static_cast<Sink *>(context);
    if (!env)
        return;  // the environment is ending
    // Undoes hold() in addon.cpp, once for each answered request. With two prints under way
    // inFlight goes 2, 1, 0, and the process may end only after the second; a message answers no
    // request and leaves the count alone.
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

void endInstance(void *data)
{
    auto *sink = static_cast<Sink *>(data);
    // The weak reference is empty if the instance is already gone. One whose thread has ended but
    // whose Handle still exists returns from the wait at once.
    if (const std::shared_ptr<Instance> instance = sink->instance.lock()) {
        instance->abandon();
        (void)instance->waitEnded(kEndingWaitMs);
    }
}

void finalizeSink(napi_env env, void *data, void *)
{
    auto *sink = static_cast<Sink *>(data);
    {
        // The instance's callbacks hold this mutex while they use the function, so none is in the
        // middle of a call when it becomes null. They share the gate, which therefore outlives the
        // Sink.
        const std::lock_guard lock(sink->gate->mutex);
        sink->gate->events = nullptr;
    }
    // The hook carries the Sink's address and must not stay registered once the Sink is deleted.
    napi_remove_env_cleanup_hook(env, endInstance, sink);
    delete sink;
}
