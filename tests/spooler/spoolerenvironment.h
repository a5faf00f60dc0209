#pragma once

#include "loopbackprinter.h"
#include "privatescheduler.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

// The one private scheduler of this test program, with its queues:
//   alpha, Receipt   raw queues to the loopback printer
//   Rejecting        a raw queue that does not accept jobs
//   Stopped          a raw queue that accepts jobs but is stopped
// made in the order Stopped, Receipt, Rejecting, alpha. It is stopped after
// the last test, however the tests went.
class SpoolerEnvironment : public ::testing::Environment
{
public:
    static SpoolerEnvironment &instance();

    void SetUp() override;
    void TearDown() override;

    bool isReady() const { return m_ready; }
    const QString &skipReason() const { return m_skipReason; }
    PrivateScheduler &scheduler() { return *m_scheduler; }
    LoopbackPrinter &printer() { return *m_printer; }

private:
    std::unique_ptr<PrivateScheduler> m_scheduler;
    std::unique_ptr<LoopbackPrinter> m_printer;
    bool m_ready = false;
    QString m_skipReason;
};

// A job as the scheduler keeps it.
struct SchedulerJob {
    int id;
    QString printer;
    QString title;
    QString format;
    int state;  // IPP job state: 3 pending ... 7 cancelled, 8 aborted, 9 completed
};

// Every job the scheduler holds, completed ones included, oldest first,
// asked through the scheduler's own job list.
QList<SchedulerJob> schedulerJobs();

// Tests that need the private scheduler skip, visibly, where none can run.
class SpoolerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!SpoolerEnvironment::instance().isReady())
            GTEST_SKIP() << SpoolerEnvironment::instance().skipReason().toStdString();
    }
    SpoolerEnvironment &env() { return SpoolerEnvironment::instance(); }
};
