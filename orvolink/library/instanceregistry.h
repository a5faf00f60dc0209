#pragma once

#include "hostedorvocomm.h"

#include <QMutex>

#include <atomic>
#include <cstdint>
#include <set>

// The instances a C host holds and the guard at the start of every call on
// one: the instance must be live and called from the thread that made it.
// The guard runs on every call, so it is inline here.
namespace CInterface {

// The instances made and not yet released, so that a call on one already
// released is an error instead of a use of freed memory. Each instance
// lives on one thread, but hosts may hold instances on several.
std::set<const OrvoComm *> &liveInstances();
QMutex &liveInstancesLock();
// Counts releases: the instance a thread last found live stays known as
// live until any instance is released, so a host's stream of calls on one
// instance costs no lock.
inline std::atomic<quint64> g_releases{0};
inline bool isLive(const OrvoComm *comm)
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
inline bool isForeign(const HostedOrvoComm &comm)
{
    return Q_UNLIKELY(comm.owner != callingThread());
}
[[gnu::tls_model("initial-exec")]] inline thread_local bool t_refusedForeign = false;
inline int32_t refuseForeign()
{
    t_refusedForeign = true;
    return kInvalidArgument;
}

// The start of every call on an instance: the instance, or nullptr with
// `status` set (91 for no instance, 5 for a call from another thread).
inline HostedOrvoComm *instanceForCall(OrvoComm *comm, int32_t &status)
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

} // namespace CInterface
