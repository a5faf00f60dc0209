#pragma once

#include <QtGlobal>

#include <memory>

// Elapsed time for the control's waits, in milliseconds from an arbitrary
// start. It only ever goes forward: a wait measured with it ends the same way
// across midnight or a change of the system clock. Injected, so a test can
// say what time it is.
class ElapsedClock
{
public:
    virtual ~ElapsedClock() = default;
    virtual qint64 elapsedMs() const = 0;
};

// The system's monotonic clock.
std::shared_ptr<ElapsedClock> steadyClock();
