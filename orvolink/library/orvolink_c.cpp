// The C interface: instances of the control for hosts that reach it through
// a foreign function interface, called late-bound by member number.
#include "orvolink_c.h"

#include "automation.h"
#include "classobject.h"
#include "messagesink.h"
#include "orvocomm.h"
#include "orvolink.h"
#include "orvolinkversion.h"
#include "papergeometry.h"
#include "polleventdispatcher.h"
#include "typelibrary.h"

#include <QCoreApplication>
#include <limits>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <span>
#include <vector>

namespace {

// The instance a C host holds: the control, plus what a call leaves for the
// host to read until its next call (a get's text, an error's description).
// The address of a per-thread variable: which thread a call comes from,
// for the price of a plain load.
const void *callingThread()
{
    [[gnu::tls_model("initial-exec")]] static thread_local char marker;
    return &marker;
}

constexpr size_t kMostFailedPrints = ORVO_MOST_FAILED_PRINTS;

class HostedOrvoComm : public OrvoComm
{
public:
    // A print that failed, by its number among the control's prints.
    struct FailedPrint {
        quint64 print;
        int32_t number;
        QByteArray description;
        DeliveryFigures figures;
    };

    explicit HostedOrvoComm(const OrvoCommServices &services) : OrvoComm(services)
    {
        connect(this, &OrvoComm::printEnded, this, [this](quint64 print, const OrvoError &error) {
            printOver(print);
            if (!error.isError())
                return;
            // Counted whatever is kept. A host that never waits keeps the
            // first failures it has not looked at, not all of them; the
            // round already reported keeps its own.
            ++pendingFailures;
            if (pendingKept >= kMostFailedPrints)
                return;
            ++pendingKept;
            failedPrints.push_back({print, error.number(), error.description().toUtf8(),
                                    error.figures().value_or(DeliveryFigures{})});
        });
    }

    const void *const owner = callingThread();
    QByteArray resultText;
    QByteArray errorDescription;
    // The failed prints of the round that the last wait reported on, and of
    // the one after it.
    std::vector<FailedPrint> failedPrints;
    // The last wait reported on the prints after `reportedFrom - 1` up to
    // `reportedUpTo`.
    quint64 reportedFrom = 1;
    quint64 reportedUpTo = 0;
    // Failures of the last wait's report, all of them; and of the prints
    // since, all of them and those kept.
    quint64 reportedFailureCount = 0;
    quint64 pendingFailures = 0;
    size_t pendingKept = 0;

    // orvo_cancel, from any thread: how many cancels were asked so far.
    std::atomic<quint64> cancelsAsked{0};
    // The owner's: the prints asked for and not yet ended, in order, each
    // with the cancels asked before it began. A cancel stops the prints
    // begun before it, never a later one. The last may be a print the
    // control refused before it counted it: the next print, with the same
    // number, takes its place.
    std::deque<std::pair<quint64, quint64>> printsUnderWay;

    // A print is about to begin (OrvoComm_Print, OrvoComm_PrintTestPage).
    void printAsked()
    {
        const quint64 print = printCount() + 1;
        const quint64 cancels = cancelsAsked.load(std::memory_order_acquire);
        if (!printsUnderWay.empty() && printsUnderWay.back().first == print)
            printsUnderWay.back().second = cancels;
        else
            printsUnderWay.emplace_back(print, cancels);
    }

    void printOver(quint64 print)
    {
        while (!printsUnderWay.empty() && printsUnderWay.front().first <= print)
            printsUnderWay.pop_front();
        // The next print's delivery starts now, with no event in between: a
        // cancel asked after that print began reaches it in its events.
        if (!printsUnderWay.empty() && printsUnderWay.front().first <= printCount() && isCancelled(printsUnderWay.front()))
            QMetaObject::invokeMethod(this, [this] { applyCancels(); }, Qt::QueuedConnection);
    }

    bool isCancelled(const std::pair<quint64, quint64> &print) const
    {
        return print.second < cancelsAsked.load(std::memory_order_acquire);
    }

    // On the owner's thread: stops the delivery under way when its print
    // began before a cancel was asked. The first print not yet ended is the
    // one being delivered (deliveries go one at a time, in print order).
    void applyCancels()
    {
        if (isDelivering() && !printsUnderWay.empty() && printsUnderWay.front().first <= printCount()
            && isCancelled(printsUnderWay.front()))
            cancelDelivery();
    }

    // The failed prints of the last wait's report, in the order of the
    // prints (the wait has dropped those of earlier reports).
    std::span<const FailedPrint> reportedFailures()
    {
        std::sort(failedPrints.begin(), failedPrints.end(),
                  [](const FailedPrint &a, const FailedPrint &b) { return a.print < b.print; });
        const auto end = std::find_if(failedPrints.begin(), failedPrints.end(),
                                      [this](const FailedPrint &failed) { return failed.print > reportedUpTo; });
        return {failedPrints.data(), size_t(end - failedPrints.begin())};
    }
};

HostedOrvoComm *hosted(OrvoComm *comm)
{
    return static_cast<HostedOrvoComm *>(comm);
}

// The instances made and not yet released, so that a call on one already
// released is an error instead of a use of freed memory. Each instance
// lives on one thread, but hosts may hold instances on several.
std::set<const OrvoComm *> &liveInstances()
{
    static std::set<const OrvoComm *> instances;
    return instances;
}
QMutex &liveInstancesLock()
{
    static QMutex lock;
    return lock;
}
// Counts releases: the instance a thread last found live stays known as
// live until any instance is released, so a host's stream of calls on one
// instance costs no lock.
std::atomic<quint64> g_releases{0};
bool isLive(const OrvoComm *comm)
{
    // Initial-exec: a plain load, not a call into the loader, on every call.
    [[gnu::tls_model("initial-exec")]] static thread_local const OrvoComm *lastLive = nullptr;
    [[gnu::tls_model("initial-exec")]] static thread_local quint64 lastReleases = 0;
    if (!comm)
        return false;
    const quint64 releases = g_releases.load(std::memory_order_acquire);
    if (comm == lastLive && releases == lastReleases)
        return true;
    const QMutexLocker locker(&liveInstancesLock());
    if (liveInstances().count(comm) == 0)
        return false;
    lastLive = comm;
    lastReleases = releases;
    return true;
}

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

// The automation number for a call on no object.
constexpr int32_t kNoObject = 91;
constexpr const char *kNoObjectText = "Object variable or With block variable not set";
constexpr int kInvalidArgument = 5;
constexpr const char *kWrongThreadText =
    "Invalid procedure call or argument: the OrvoComm instance belongs to the thread that created it; "
    "call it from that thread";

// A call from a thread that does not own the instance: the instance's timers
// and sockets would never run there, so nothing is done. The description is
// the calling thread's own, as the instance's may be in use by its owner.
bool isForeign(const HostedOrvoComm &comm)
{
    return Q_UNLIKELY(comm.owner != callingThread());
}
[[gnu::tls_model("initial-exec")]] thread_local bool t_refusedForeign = false;
int32_t refuseForeign()
{
    t_refusedForeign = true;
    return kInvalidArgument;
}

// The start of every call on an instance: the instance, or nullptr with
// `status` set (91 for no instance, 5 for a call from another thread).
HostedOrvoComm *instanceForCall(OrvoComm *comm, int32_t &status)
{
    if (!isLive(comm)) {
        status = kNoObject;
        return nullptr;
    }
    HostedOrvoComm *self = hosted(comm);
    if (isForeign(*self)) {
        status = refuseForeign();
        return nullptr;
    }
    t_refusedForeign = false;
    return self;
}

// A host's value as the dispatcher takes it. Returns 0, or the number of
// the error that refuses it: a type code the interface does not have is a
// type mismatch, a 16-bit value that is not one an overflow, a text without
// its bytes an invalid argument.
int toArgument(const OrvoValue &value, Automation::Argument &argument)
{
    using Automation::Argument;
    switch (value.type) {
    case 0:
        return 0;
    case 2:
        if (value.integer < std::numeric_limits<qint16>::min() || value.integer > std::numeric_limits<qint16>::max())
            return OrvoError::Overflow;
        argument = Argument::integer(qint16(value.integer));
        return 0;
    case 3:
        argument = Argument::longValue(value.integer);
        return 0;
    case 8:
        if (!value.text && value.length > 0)
            return kInvalidArgument;
        if (value.length > size_t(std::numeric_limits<qsizetype>::max()))
            return OrvoError::Overflow;
        argument = Argument::text(QByteArrayView(value.text, qsizetype(value.length)));
        return 0;
    case 11:
        argument = Argument::boolean(value.integer != 0);
        return 0;
    default:
        return OrvoError::TypeMismatch;
    }
}

OrvoError argumentError(int number, const OrvoValue &value)
{
    switch (number) {
    case OrvoError::Overflow:
        return OrvoError::overflow();
    case kInvalidArgument:
        return {kInvalidArgument,
                QStringLiteral("Invalid procedure call or argument: a text of %1 bytes without its bytes")
                    .arg(value.length)};
    default:
        return {OrvoError::TypeMismatch,
                QStringLiteral("Type mismatch: value type %1 is not one of the interface's types").arg(value.type)};
    }
}

void setResult(HostedOrvoComm &comm, Automation::Type type, const QVariant &value, OrvoValue *result)
{
    if (!result)
        return;
    switch (type) {
    case Automation::Type::Integer:
        *result = {2, value.value<qint16>(), nullptr, 0};
        return;
    case Automation::Type::Long:
        *result = {3, value.value<qint32>(), nullptr, 0};
        return;
    case Automation::Type::Boolean:
        *result = {11, value.toBool() ? -1 : 0, nullptr, 0};
        return;
    case Automation::Type::Text:
        comm.resultText = value.toByteArray();
        // A text is never a null pointer, also when it is empty.
        *result = {8, 0, comm.resultText.constData(), size_t(comm.resultText.size())};
        return;
    case Automation::Type::Empty:
        break;
    }
    *result = {0, 0, nullptr, 0};
}

int32_t raise(HostedOrvoComm &comm, const OrvoError &error)
{
    comm.errorDescription = error.description().toUtf8();
    return error.number();
}

// A call that ran out of memory. Its description is a literal: making a
// text could fail for the same reason.
int32_t raiseOutOfMemory(HostedOrvoComm &comm)
{
    comm.errorDescription = QByteArrayLiteral("Out of memory");
    return OrvoError::OutOfMemory;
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

// orvo_failed_print and orvo_failed_print_figures: failed print `index` of
// the last wait's report.
int32_t failedPrintOfReport(OrvoComm *comm, int32_t index, OrvoFigures *figures, int32_t *print)
{
    if (print)
        *print = 0;
    if (figures)
        *figures = OrvoFigures{0, 0, 0, ORVO_FALSE};
    int32_t status = 0;
    HostedOrvoComm *instance = instanceForCall(comm, status);
    if (!instance)
        return status;
    HostedOrvoComm &self = *instance;
    self.errorDescription.clear();
    const std::span<const HostedOrvoComm::FailedPrint> reported = self.reportedFailures();
    if (index < 0 || size_t(index) >= reported.size())
        return 0;
    const HostedOrvoComm::FailedPrint &failed = reported[size_t(index)];
    if (print)
        *print = int32_t(failed.print - self.reportedFrom + 1);
    if (figures) {
        *figures = OrvoFigures{failed.figures.total, failed.figures.sent, failed.figures.acknowledged,
                               failed.figures.mayHavePrinted() ? ORVO_TRUE : ORVO_FALSE};
    }
    self.errorDescription = failed.description;
    return failed.number;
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
        // The prints since the last wait are reported now; with none since,
        // the last report stands.
        const quint64 upTo = self.printCount();
        if (upTo != self.reportedUpTo) {
            self.reportedFrom = self.reportedUpTo + 1;
            self.reportedUpTo = upTo;
            self.reportedFailureCount = self.pendingFailures;
            self.pendingFailures = 0;
            self.pendingKept = 0;
        }
        std::erase_if(self.failedPrints, [&](const HostedOrvoComm::FailedPrint &failed) {
            return failed.print < self.reportedFrom;
        });
        const std::span<const HostedOrvoComm::FailedPrint> reported = self.reportedFailures();
        if (reported.empty())
            return 0;
        self.errorDescription = reported.front().description;
        return reported.front().number;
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
