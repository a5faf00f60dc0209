#pragma once

#include "instance.h"
#include "nodeapi.h"

#include <cstdint>
#include <memory>
#include <mutex>

// How the addon reaches the package's JavaScript: the functions it gave
// once (an error's maker, the dispatcher of events), and each instance's
// events, posted from its thread and delivered on the JavaScript thread.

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

Environment *environment(napi_env env);

// Calls the package's function `function` with `argv`; its result, or
// nullptr when it threw.
napi_value call(napi_env env, napi_ref function, size_t argc, const napi_value *argv);

// Throws the package's OrvoError for `failure`.
void throwFailure(napi_env env, const Failure &failure);

// An instance's event, on the JavaScript thread.
// `context` is its Sink, `data` the Event.
void deliverEvent(napi_env env, napi_value, void *context, void *data);

// The environment ends (the program's last callback has run) with an
// instance never closed: its thread releases the control, and lets go of
// the thread-safe function before Node finalizes it, before the process
// goes on to end under it.
// `data` is the instance's Sink.
void endInstance(void *data);

// The thread-safe function is gone: its Sink goes too.
void finalizeSink(napi_env env, void *data, void *);
