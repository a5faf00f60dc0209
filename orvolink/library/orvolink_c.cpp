// The C interface: instances of the control for hosts that reach it through
// a foreign function interface, called late-bound by member number.
#include "orvolink_c.h"

#include "automation.h"
#include "classobject.h"
#include "hostedorvocomm.h"
#include "hostvalues.h"
#include "instanceregistry.h"
#include "messagesink.h"
#include "orvocomm.h"
#include "orvolink.h"
#include "orvolinkversion.h"
#include "papergeometry.h"
#include "polleventdispatcher.h"
#include "typelibrary.h"
#include "waitreport.h"

#include <QCoreApplication>
#include <QMutex>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>

using namespace CInterface;

namespace {

// A host's function for the control's messages.
class HostMessageHandler : public MessageSink
{
public:
    using Handler = void (*)(void *user, const char *caption, const char *text);
    HostMessageHandler(Handler handler, void *user) : m_handler(handler), m_user(user) {}
    void showMessage(const QString &text) override
    {
        const QByteArray caption = MessageSink::caption().toUtf8();
        const QByteArray utf8 = text.toUtf8();
        m_handler(m_user, caption.constData(), utf8.constData());
    }

private:
    Handler m_handler;
    void *m_user;
};

// How long a released instance waits for a delivery that makes no progress.
constexpr int kReleaseStallMs = 30000;

// The channels deliver in Qt's events; a host without an application object
// gets one, made once on the first instance and kept for the process's life
// (Qt allows one per process, and host threads may still hold instances).
// Its thread waits in the library's own dispatcher, as every host thread
// the library gives one does.
void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    PollEventDispatcher::installOnCurrentThread();
    static int argc = 1;
    static char name[] = "orvolink";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *application = new QCoreApplication(argc, argv);
    Q_UNUSED(application);
}

// A thread that Qt did not start (one of the host's own) has no event
// dispatcher until one is given to it, and without one the control's timers
// and socket notifiers never fire there: a TCP/IP print would never end.
// A host's Qt thread keeps the dispatcher it has.
void ensureEventDispatcher()
{
    PollEventDispatcher::installOnCurrentThread();
}

// A get or a let; apart from methods, whose calls stay lean.
[[gnu::noinline]] int32_t callProperty(HostedOrvoComm &self, const Automation::Operation &op,
                                      const Automation::Argument &argument, int32_t count, OrvoValue *result)
{
    const Automation::Outcome outcome =
        Automation::call(self, op, std::span<const Automation::Argument>(&argument, size_t(count)));
    if (outcome.status == Automation::Status::Raised)
        return raise(self, outcome.error);
    if (outcome.status != Automation::Status::Ok)
        return int32_t(outcome.status);
    if (op.kind == Automation::Get)
        setResult(self, op.type, outcome.result, result);
    return 0;
}

} // namespace

extern "C" {

OrvoComm *orvo_create(const char *progid)
{
    if (!progid || std::strcmp(progid, TypeLibrary::progId) != 0)
        return nullptr;
    // Out of memory, there is no instance: NULL, as for any other failure.
    try {
        ensureApplication();
        ensureEventDispatcher();
        auto comm = std::make_unique<HostedOrvoComm>(OrvoLink::systemServices());
        comm->InitProperties();
        {
            const QMutexLocker locker(&liveInstancesLock());
            liveInstances().insert(comm.get());
        }
        ServerCounts::instanceMade();
        return comm.release();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void orvo_release(OrvoComm *comm)
{
    if (!isLive(comm) || isForeign(*hosted(comm)))
        return;
    // A TCP/IP job finishes in events after its print returned: a host that
    // lets go of the control must not lose it. Memory running out in that
    // wait ends the wait; the instance goes all the same.
    try {
        if (comm->isDelivering())
            (void)comm->waitForDeliveryEnd(kReleaseStallMs);
    } catch (const std::bad_alloc &) {
        try {
            comm->cancelDelivery();
        } catch (const std::bad_alloc &) {
            // Deleting the instance below ends the delivery as well.
        }
    }
    {
        const QMutexLocker locker(&liveInstancesLock());
        liveInstances().erase(comm);
        g_releases.fetch_add(1, std::memory_order_acq_rel);
    }
    delete hosted(comm);
    ServerCounts::instanceEnded();
}

int32_t orvo_invoke(OrvoComm *comm, int32_t member, int32_t kind, const OrvoValue *args, int32_t count,
                    OrvoValue *result)
{
    if (result)
        *result = {0, 0, nullptr, 0};
    int32_t status = 0;
    HostedOrvoComm *instance = instanceForCall(comm, status);
    if (!instance)
        return status;
    HostedOrvoComm &self = *instance;
    if (!self.errorDescription.isEmpty())
        self.errorDescription.clear();

    const Automation::Lookup found = Automation::lookup(member, Automation::Kind(kind));
    if (!found.operation)
        return int32_t(found.status);
    const Automation::Operation &op = *found.operation;
    if (count < 0 || count != Automation::argumentCount(op) || (count > 0 && !args))
        return int32_t(Automation::Status::WrongArgumentCount);

    // No C++ exception may reach a C host. Memory runs out while a value is
    // copied or converted, before anything is set: the call changes nothing.
    try {
        Automation::Argument argument;
        if (count == 1) {
            if (const int refused = toArgument(args[0], argument))
                return raise(self, argumentError(refused, args[0]));
        }
        if (op.kind == Automation::Method) {
            if (member == ORVO_MEMBER_OrvoComm_Print || member == ORVO_MEMBER_OrvoComm_PrintTestPage)
                self.printAsked();
            const OrvoError error = Automation::callMethod(self, op, argument);
            return Q_LIKELY(!error.isError()) ? 0 : raise(self, error);
        }
        return callProperty(self, op, argument, count, result);
    } catch (const std::bad_alloc &) {
        if (result)
            *result = {0, 0, nullptr, 0};
        return raiseOutOfMemory(self);
    }
}

const char *orvo_error_description(const OrvoComm *comm)
{
    if (!isLive(comm))
        return kNoObjectText;
    const auto &self = *static_cast<const HostedOrvoComm *>(comm);
    if (isForeign(self))
        return t_refusedForeign ? kWrongThreadText : "";
    return self.errorDescription.constData();
}

int32_t orvo_wait(OrvoComm *comm, int32_t stall_ms)
{
    int32_t status = 0;
    HostedOrvoComm *instance = instanceForCall(comm, status);
    if (!instance)
        return status;
    HostedOrvoComm &self = *instance;
    self.errorDescription.clear();
    if (stall_ms < 1) {
        return raise(self, {kInvalidArgument,
                            QStringLiteral("Invalid procedure call or argument: a stall deadline of %1 ms; give 1 or more")
                                .arg(stall_ms)});
    }
    try {
        (void)self.waitForDeliveryEnd(stall_ms);
        return reportSinceLastWait(self);
    } catch (const std::bad_alloc &) {
        return raiseOutOfMemory(self);
    }
}

int32_t orvo_cancel(OrvoComm *comm)
{
    // Any thread: the instance is looked up under the lock that its release
    // takes before it is deleted, so it cannot go while the cancel is posted
    // (the events posted to it go with it).
    const QMutexLocker locker(&liveInstancesLock());
    if (!comm || liveInstances().count(comm) == 0)
        return kNoObject;
    HostedOrvoComm *self = hosted(comm);
    self->cancelsAsked.fetch_add(1, std::memory_order_acq_rel);
    try {
        // The owner stops the delivery in its own events (inside a wait, a
        // print or its release), as only it may touch the channels.
        QMetaObject::invokeMethod(self, [self] { self->applyCancels(); }, Qt::QueuedConnection);
    } catch (const std::bad_alloc &) {
        return OrvoError::OutOfMemory;
    }
    return 0;
}

int32_t orvo_failed_print(OrvoComm *comm, int32_t index, int32_t *print)
{
    return failedPrintOfReport(comm, index, nullptr, print);
}

int32_t orvo_failed_print_figures(OrvoComm *comm, int32_t index, OrvoFigures *figures)
{
    return failedPrintOfReport(comm, index, figures, nullptr);
}

int32_t orvo_failed_print_count(OrvoComm *comm)
{
    int32_t status = 0;
    HostedOrvoComm *instance = instanceForCall(comm, status);
    if (!instance)
        return 0;
    instance->errorDescription.clear();
    return int32_t(std::min<quint64>(instance->reportedFailureCount, quint64(std::numeric_limits<int32_t>::max())));
}

int32_t orvo_print_job(OrvoComm *comm, const char **bytes, size_t *length)
{
    if (bytes)
        *bytes = nullptr;
    if (length)
        *length = 0;
    int32_t status = 0;
    HostedOrvoComm *instance = instanceForCall(comm, status);
    if (!instance)
        return status;
    instance->errorDescription.clear();
    const QByteArray &job = instance->printJob();
    if (job.isEmpty())
        return 0;
    if (bytes)
        *bytes = job.constData();
    if (length)
        *length = size_t(job.size());
    return 0;
}

void orvo_set_message_handler(OrvoComm *comm, void (*handler)(void *user, const char *caption, const char *text),
                              void *user)
{
    if (!isLive(comm) || isForeign(*hosted(comm)))
        return;
    // Out of memory, the messages keep going where they went.
    try {
        comm->setMessageSink(handler ? std::make_shared<HostMessageHandler>(handler, user) : standardErrorMessageSink());
    } catch (const std::bad_alloc &) {
    }
}

int32_t orvo_paper_columns(int32_t width_mm, int32_t double_width)
{
    if (double_width != ORVO_TRUE && double_width != ORVO_FALSE)
        return 0;
    return PaperGeometry::columns(width_mm, double_width == ORVO_TRUE ? 2 : 1);
}

const char *orvo_version(void)
{
    return ORVOLINK_LIBRARY_VERSION;
}

} // extern "C"

