/*
 * Runs one control of the library on a thread of its own, fed by a queue. The JavaScript side
 * pushes Operations; run() takes them in batches and perform() carries them out in order, so the
 * library is called from that thread, with cancel() as the exception. Calls that need a value
 * block in ask() until answered() wakes them, while prints and closes report later through m_post.
 * One mutex guards the queue, the flags and the cancel state, and m_self keeps the object alive
 * until the thread has finished.
 */
#include "instance.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The number of a call on a control already released.
constexpr int32_t kNoObject = 91;
// The library's number for a cancelled print (User interrupt occurred).
constexpr int32_t kUserInterrupt = 18;

// A call the library refused as the package made it: the package asked for
// a member it does not have as it was asked (an older or other library).
std::string callFault(int32_t status, int32_t member)
{
    // Each text takes exactly one unsigned number, so one snprintf serves them all: status -2 with
    // member 16 gives "member 0x00000010 was given the wrong number of arguments", well within the
    // 96 bytes.
    const char *what = status == -1 ? "the library lacks member 0x%08X"
        : status == -2 ? "member 0x%08X was given the wrong number of arguments"
        : status == -3 ? "member 0x%08X does not have the kind asked for"
        : "member 0x%08X failed";
    char text[96];
    std::snprintf(text, sizeof text, what, static_cast<unsigned>(member));
    return text;
}

} // namespace

Instance::Instance(const Library &lib, Post post, Finished finished)
    : m_lib(lib), m_post(std::move(post)), m_finished(std::move(finished))
{
}

Instance::~Instance() = default;

std::shared_ptr<Instance> Instance::start(const Library &lib, Post post, Finished finished, Failure &failure)
{
    std::shared_ptr<Instance> self(new Instance(lib, std::move(post), std::move(finished)));
    // The detached thread gets only a raw pointer. This reference to itself keeps the instance
    // alive, even with no other owner, until run() gives it up.
    self->m_self = self;
    std::thread(&Instance::run, self.get()).detach();
    std::unique_lock lock(self->m_mutex);
    // Blocks until the thread has tried to create the control, so that a failure can be returned
    // here. The thread then still goes through its own ending.
    self->m_answered.wait(lock, [&] { return self->m_started; });
    if (self->m_startFailure.number) {
        failure = self->m_startFailure;
        return nullptr;
    }
    return self;
}

void Instance::run()
{
    m_comm = m_lib.create("OrvoLink.OrvoComm");
    if (m_comm) {
        m_lib.setMessageHandler(m_comm, &Instance::onMessage, this);
    }
    std::shared_ptr<Instance> keep;
    {
        std::lock_guard lock(m_mutex);
        m_started = true;
        if (!m_comm)
            m_startFailure = {7, "Out of memory: the library made no OrvoLink.OrvoComm"};
    }
    m_answered.notify_all();
    bool live = m_comm != nullptr;
    while (live) {
        std::deque<Operation> batch;
        {
            std::unique_lock lock(m_mutex);
            m_idle = true;
            m_work.wait(lock, [&] { return !m_queue.empty(); });
            m_idle = false;
            // Takes the whole queue at once and lets go of the mutex, so that callers can go on
            // appending while the batch is performed.
            batch.swap(m_queue);
        }
        // A Close or Abandon ends the loop: what was queued behind it is not performed.
        for (Operation &operation : batch) {
            if (!(live = perform(operation)))
                break;
        }
    }
    // Comes before m_ended is set, so whoever returns from a successful waitEnded() knows the
    // thread has let go of the events function.
    m_finished();
    // The last reference may be this one: nothing of the instance is used after it.
    std::lock_guard lock(m_mutex);
    // `keep` was declared before `lock` and so is destroyed after it: the mutex is unlocked before
    // the instance that contains it can go.
    keep.swap(m_self);
    m_ended = true;
    m_answered.notify_all();
}

bool Instance::waitEnded(int ms)
{
    std::unique_lock lock(m_mutex);
    return m_answered.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_ended; });
}

// Only neighbouring outputs merge: "ab" then "c" become one "abc", but a Job between them keeps
// them apart and the order intact. Without `wake` the operation waits in the queue until something
// else wakes the thread. A busy thread needs no signal, since it looks at the queue again before
// it sleeps.
void Instance::push(Operation &&operation, bool wake)
{
    {
        std::lock_guard lock(m_mutex);
        // Bytes appended one after another are one append to the library.
        if (operation.kind == Operation::Output && !m_queue.empty() && m_queue.back().kind == Operation::Output)
            m_queue.back().text += operation.text;
        else
            m_queue.push_back(std::move(operation));
        wake = wake && m_idle;
    }
    if (wake)
        m_work.notify_one();
}

Answer Instance::call(int32_t member, int32_t kind, int32_t type, int32_t integer, std::string text)
{
    Operation operation(Operation::Call);
    operation.member = member;
    operation.callKind = kind;
    operation.type = type;
    operation.integer = integer;
    operation.text = std::move(text);
    return ask(std::move(operation));
}

Answer Instance::printJob()
{
    return ask(Operation(Operation::PrintJob));
}

// Queues behind everything appended before, so the answer reflects that work, and the caller also
// waits for any print ahead of it. There is one m_callDone for the instance, so only one caller
// may ask at a time.
Answer Instance::ask(Operation &&operation)
{
    Answer answer;
    // Points into this stack frame, which stays valid because the function does not return before
    // m_callDone is set.
    operation.answer = &answer;
    std::unique_lock lock(m_mutex);
    // Reset before the operation is queued; done later, it could wipe out an answer already given.
    m_callDone = false;
    m_queue.push_back(std::move(operation));
    lock.unlock();
    m_work.notify_one();
    lock.lock();
    m_answered.wait(lock, [&] { return m_callDone; });
    return answer;
}

void Instance::append(int32_t member, int32_t type, int32_t integer)
{
    Operation operation(Operation::Job);
    operation.member = member;
    operation.type = type;
    operation.integer = integer;
    push(std::move(operation), false);
}

void Instance::appendOutput(std::string bytes)
{
    Operation operation(Operation::Output);
    operation.text = std::move(bytes);
    push(std::move(operation), false);
}

void Instance::deliver(int32_t member, int32_t stallMs, uint32_t request)
{
    Operation operation(Operation::Deliver);
    operation.member = member;
    operation.stallMs = stallMs;
    operation.request = request;
    push(std::move(operation), true);
}

void Instance::close(uint32_t request)
{
    Operation operation(Operation::Close);
    operation.request = request;
    push(std::move(operation), true);
}

// Relies on request numbers rising in queue order. With 4 the last begun, a cancel of 6 is
// remembered for its turn, and one of 3 is dropped because that print is over. The mutex is held
// across the library's cancel so that the next delivery cannot begin in between and be hit
// instead.
void Instance::cancel(uint32_t request)
{
    const std::lock_guard lock(m_mutex);
    if (request == m_delivering) {
        m_cancelAsked = true;
        (void)m_lib.cancel(m_comm);
    } else if (request > m_lastBegun) {
        m_cancelled.insert(request);
    }
}

// Makes `request` the one cancel() acts on at once. False means it was cancelled while queued; the
// remembered number is used up here.
bool Instance::beginDelivery(uint32_t request)
{
    const std::lock_guard lock(m_mutex);
    m_lastBegun = request;
    m_cancelAsked = false;
    if (m_cancelled.erase(request)) {
        m_delivering = 0;
        return false;
    }
    m_delivering = request;
    return true;
}

// Tells whether a cancel came during the current delivery. With `ended` it also closes the
// delivery, after which a late cancel of that request does nothing.
bool Instance::cancelAsked(bool ended)
{
    const std::lock_guard lock(m_mutex);
    const bool asked = m_cancelAsked;
    if (ended) {
        m_delivering = 0;
        m_cancelAsked = false;
    }
    return asked;
}

void Instance::abandon()
{
    push(Operation(Operation::Abandon), true);
}

// Number 0 is success. A positive status is the library's own error and carries its description; a
// negative one is a refused call, worded by callFault().
Failure Instance::invoke(int32_t member, int32_t kind, const OrvoValue *argument, OrvoValue *result)
{
    const int32_t status = m_lib.invoke(m_comm, member, kind, argument, argument ? 1 : 0, result);
    if (status > 0)
        return {status, m_lib.errorDescription(m_comm)};
    if (status < 0)
        return {status, callFault(status, member)};
    return {};
}

void Instance::readReport(Event &event)
{
    event.failureCount = m_lib.failedPrintCount(m_comm);
    // The list has no length to go by here: it is read from index 0 until failedPrint gives no
    // positive number.
    for (int32_t index = 0;; ++index) {
        PrintFailure failed;
        failed.failure.number = m_lib.failedPrint(m_comm, index, &failed.print);
        if (failed.failure.number <= 0)
            break;
        (void)m_lib.failedPrintFigures(m_comm, index, &failed.figures);
        failed.failure.description = m_lib.errorDescription(m_comm);
        event.failures.push_back(std::move(failed));
    }
}

// What a call on the released control gives: the library's own 91.
Failure Instance::released()
{
    return invoke(ORVO_MEMBER_OrvoComm_InitialisePrintJob, ORVO_METHOD, nullptr, nullptr);
}

// Returns false once the control is released, which ends run()'s loop. `argument` points into
// operation.text without copying it, so the operation must stay unchanged during the call.
bool Instance::perform(Operation &operation)
{
    OrvoValue argument{operation.type, operation.integer, operation.text.data(), operation.text.size()};
    switch (operation.kind) {
    case Operation::Call: {
        OrvoValue result{};
        Answer &answer = *operation.answer;
        answer.failure = invoke(operation.member, operation.callKind,
                                operation.type == ORVO_TYPE_EMPTY ? nullptr : &argument, &result);
        if (!answer.failure.number) {
            answer.type = result.type;
            answer.integer = result.integer;
            if (result.type == ORVO_TYPE_TEXT && result.length)
                answer.text.assign(result.text, result.length);
        }
        // The caller may return as soon as this is called, and `answer` refers to its stack:
        // nothing may touch it afterwards.
        answered();
        return true;
    }
    case Operation::PrintJob: {
        Answer &answer = *operation.answer;
        const char *bytes = nullptr;
        size_t length = 0;
        if (m_lib.printJob(m_comm, &bytes, &length) != 0)
            answer.failure = released();
        else if (length)
            answer.text.assign(bytes, length);
        answered();
        return true;
    }
    case Operation::Job:
    case Operation::Output: {
        if (operation.kind == Operation::Output) {
            argument.type = ORVO_TYPE_TEXT;
            operation.member = ORVO_MEMBER_OrvoComm_Output;
        }
        Failure failure = invoke(operation.member, ORVO_METHOD,
                                 argument.type == ORVO_TYPE_EMPTY ? nullptr : &argument, nullptr);
        // Nobody waits for an append, so its failure is kept for the next Deliver to report. Only
        // the first is kept, as later ones may merely follow from it.
        if (failure.number && !m_jobFailure.number)
            m_jobFailure = std::move(failure);
        return true;
    }
    case Operation::Deliver: {
        Event event(Event::Printed);
        event.request = operation.request;
        // Called even when a job failure will decide the outcome, so that the request counts as
        // begun and a remembered cancel is removed.
        const bool cancelledEarly = !beginDelivery(operation.request);
        if (m_jobFailure.number) {
            // The job is not the one the host built: nothing of it is sent.
            event.failure = std::move(m_jobFailure);
            m_jobFailure = {};
        } else if (cancelledEarly) {
            // Cancelled while it waited its turn: the printer took none of it.
            size_t length = 0;
            (void)m_lib.printJob(m_comm, nullptr, &length);
            event.failure = {kUserInterrupt, "User interrupt occurred: the job was cancelled before it was sent; "
                                             "the printer took none of the job"};
            PrintFailure own;
            own.print = 1;
            own.failure = event.failure;
            // Total, sent, acknowledged, may have printed: a 200-byte job is reported as 200, 0, 0
            // and false.
            own.figures = {int64_t(length), 0, 0, ORVO_FALSE};
            event.failures.push_back(std::move(own));
            event.failureCount = 1;
        } else {
            const auto started = std::chrono::steady_clock::now();
            event.failure = invoke(operation.member, ORVO_METHOD, nullptr, nullptr);
            // A cancel asked just as the print began may have come before
            // the library counted the print, and so not reached it: asked
            // again now, it reaches a delivery still under way in the wait.
            if (cancelAsked(false))
                (void)m_lib.cancel(m_comm);
            // A call that could not be made (the library refused it as
            // asked, or the control is gone) made no print, and the wait
            // would tell the report before it.
            const bool printed = event.failure.number >= 0 && event.failure.number != kNoObject;
            // The wait also ends the report of a print that failed at once.
            const int32_t waited = m_lib.wait(m_comm, operation.stallMs);
            // A failure of the print call itself takes precedence over what the wait returned.
            if (!event.failure.number && waited)
                event.failure = {waited, m_lib.errorDescription(m_comm)};
            if (event.failure.number && printed)
                readReport(event);
            if (!event.failure.number) {
                // The job stays after its print: its size is what the printer took.
                size_t length = 0;
                (void)m_lib.printJob(m_comm, nullptr, &length);
                event.bytes = double(length);
                event.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            }
        }
        (void)cancelAsked(true);
        // Posted after the delivery is closed, so a cancel that crosses with this event cannot
        // reach the next print.
        m_post(std::move(event));
        return true;
    }
    case Operation::Close:
    case Operation::Abandon: {
        m_lib.release(m_comm);
        if (operation.kind == Operation::Close) {
            Event event(Event::Closed);
            event.request = operation.request;
            // An ordinary close carries this error too: it is what calls on the released control
            // give, not a sign that closing failed.
            event.failure = released();
            m_post(std::move(event));
        }
        // Cleared last, because released() still makes its call with the old value.
        m_comm = nullptr;
        return false;
    }
    }
    return true;
}

void Instance::answered()
{
    {
        // Set under the mutex, so that ask() cannot check the flag and then miss the signal. The
        // condition variable also serves start() and waitEnded(), hence notify_all.
        std::lock_guard lock(m_mutex);
        m_callDone = true;
    }
    m_answered.notify_all();
}

// `user` is the instance that run() registered with the handler. The texts are copied into the
// Event, which outlasts this callback.
void Instance::onMessage(void *user, const char *caption, const char *text)
{
    auto *self = static_cast<Instance *>(user);
    Event event(Event::Message);
    event.caption = caption ? caption : "";
    event.text = text ? text : "";
    self->m_post(std::move(event));
}
