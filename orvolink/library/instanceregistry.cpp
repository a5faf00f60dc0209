/*
 * Holds the process's one live-instance set and its lock, built on first use.
 */
#include "instanceregistry.h"

namespace CInterface {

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

} // namespace CInterface
