/*
 * Wraps a QElapsedTimer started on construction, so each clock from steadyClock() counts from its
 * own creation.
 */
#include "elapsedclock.h"

#include <QElapsedTimer>

namespace {

class SteadyClock : public ElapsedClock
{
public:
    SteadyClock() { m_timer.start(); }
    qint64 elapsedMs() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};

} // namespace

std::shared_ptr<ElapsedClock> steadyClock()
{
    return std::make_shared<SteadyClock>();
}
