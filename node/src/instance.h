// One OrvoComm of the control with a thread of its own. The control serves
// only the thread that created it, and a delivery goes on only while that
// thread is inside a call that waits: so the thread creates the control,
// makes every call on it in the order the host asked for them, waits for
// each print there, and releases it. The host's thread (Node's event loop)
// never waits for a delivery: a print's outcome comes back as an event.
#pragma once

#include "library.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// An error as the library tells it: its number and description (0: none).
struct Failure {
    int32_t number = 0;
    std::string description;
};

// A get's, let's or method's answer.
struct Answer {
    Failure failure;
    int32_t type = ORVO_TYPE_EMPTY;
    int32_t integer = 0;
    std::string text;
};

// A failed print of a wait's report: its place among the prints reported
// on, its error and how far its job got.
struct PrintFailure {
    int32_t print = 0;
    Failure failure;
    OrvoFigures figures{};
};

// What the instance's thread tells the host, in the order it happened.
struct Event {
    enum Kind { Message, Printed, Closed };
    explicit Event(Kind k) : kind(k) {}
    Kind kind;
    // Printed, Closed: the request the host made.
    uint32_t request = 0;
    // Printed: the print's error (number 0: every byte acknowledged).
    // Closed: the error every later call gives.
    Failure failure;
    // Printed with no failure: the job's bytes (every one acknowledged) and
    // how long the print and its wait took.
    double bytes = 0;
    double ms = 0;
    // Printed: the failed prints of the print's wait (its own, as each
    // print has a wait of its own), as many as the library keeps, and how
    // many failed in all. A failure that is not a delivery's (a job call
    // the library refused, so nothing was sent) has none.
    std::vector<PrintFailure> failures;
    int32_t failureCount = 0;
    // Message: the control's caption and text.
    std::string caption;
    std::string text;
};

class Instance {
public:
    // `post` runs on the instance's thread for each event; `finished` once
    // there after the last, when the thread ends.
    using Post = std::function<void(Event &&)>;
    using Finished = std::function<void()>;

    // Starts the thread and waits until it has created the control. On a
    // failure `failure` says why, `finished` has run and nullptr comes back.
    static std::shared_ptr<Instance> start(const Library &lib, Post post, Finished finished, Failure &failure);

    // A get, let or method, made on the instance's thread while the caller
    // waits. Only for calls that end at once: the host never asks while a
    // print or a close is under way.
    Answer call(int32_t member, int32_t kind, int32_t type, int32_t integer, std::string text);
    // The job as it stands, as a call: its bytes in the answer's text.
    Answer printJob();

    // A call that builds the job (appending bytes or a command, emptying the
    // job), queued without waiting: the host has checked its argument, and
    // a failure the library still finds is the next print's error. The
    // bytes are the queue's own once queued: the host's memory is neither
    // kept nor read again.
    void append(int32_t member, int32_t type, int32_t integer);
    void appendOutput(std::string bytes);

    // A print (`member` OrvoComm_Print or OrvoComm_PrintTestPage) followed
    // by a wait with `stallMs`; its outcome is a Printed event.
    void deliver(int32_t member, int32_t stallMs, uint32_t request);
    // Cancels print `request` (from the host's thread): one under way is
    // cancelled in the library and ends as it says (18 with its figures,
    // or the outcome it had already); one not begun yet ends with 18 and
    // sends nothing; one already over is left as it ended.
    void cancel(uint32_t request);
    // Releases the control and ends the thread: a Closed event, then the end.
    void close(uint32_t request);
    // The same without the event, for a host that dropped the instance.
    void abandon();
    // Waits up to `ms` for the thread to end (it has called `finished`);
    // true once it has.
    bool waitEnded(int ms);

    ~Instance();

private:
    struct Operation {
        enum Kind { Call, PrintJob, Job, Output, Deliver, Close, Abandon };
        explicit Operation(Kind k) : kind(k) {}
        Kind kind;
        int32_t member = 0;
        int32_t callKind = 0;
        int32_t type = ORVO_TYPE_EMPTY;
        int32_t integer = 0;
        std::string text;
        int32_t stallMs = 0;
        uint32_t request = 0;
        Answer *answer = nullptr;
    };

    Instance(const Library &lib, Post post, Finished finished);
    void run();
    void push(Operation &&operation, bool wake);
    // A call or a read of the job, answered while the caller waits.
    Answer ask(Operation &&operation);
    void answered();
    // False once the control is released.
    bool perform(Operation &operation);
    Failure invoke(int32_t member, int32_t kind, const OrvoValue *argument, OrvoValue *result);
    // The failed prints of the last wait's report, into `event`.
    void readReport(Event &event);
    // The print `request` begins: false when it was cancelled before.
    bool beginDelivery(uint32_t request);
    // Whether the print under way was cancelled, as it ends or not.
    bool cancelAsked(bool ended);
    Failure released();
    static void onMessage(void *user, const char *caption, const char *text);

    // Who touches what. The host's thread (one Node environment's; an
    // instance never leaves it) calls the public members; the instance's
    // thread runs run() and perform(). They share only what m_mutex guards:
    // the queue and the flags below it, which both read and write under
    // the lock alone. Each side's own: the host's, whatever it keeps before
    // it calls (lib/comm.js keeps output()'s bytes until its next call, and
    // the addon's Handle and Sink); the thread's, m_comm and m_jobFailure.
    // An Operation moves from one side to the other inside the queue, by
    // value; the one thing in it both reach is a call's Answer, which the
    // thread fills before it sets m_callDone and the host, waiting for
    // that under the lock, reads only after.
    const Library &m_lib;
    Post m_post;
    Finished m_finished;
    // The thread's own: the control and the first job call that failed.
    OrvoComm *m_comm = nullptr;
    Failure m_jobFailure;

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_answered;
    std::deque<Operation> m_queue;
    bool m_started = false;
    Failure m_startFailure;
    // The thread waits for work (a queued job call need not wake it).
    bool m_idle = false;
    // A call's answer is in.
    bool m_callDone = false;
    // The thread has called `finished` and ends.
    bool m_ended = false;
    // The print being delivered (0: none), the last print begun, the prints
    // cancelled before they began, and whether the one under way was
    // cancelled. The control is not released while a print is delivered,
    // so cancel() may reach the library with m_comm then.
    uint32_t m_delivering = 0;
    uint32_t m_lastBegun = 0;
    std::set<uint32_t> m_cancelled;
    bool m_cancelAsked = false;
    // Keeps the instance alive while its thread runs.
    std::shared_ptr<Instance> m_self;
};
