/*
 * Sets up one loopback printer and one private scheduler with four raw queues for all spooler
 * tests, and takes them down at the end. instance() registers the environment with gtest, which
 * then calls SetUp() and TearDown(). m_ready turns true only after every step has worked; a failed
 * step or a missing scheduler returns early and leaves it unset. schedulerJobs() reads the job
 * records from the server the CUPS library currently uses.
 */
#include "spoolerenvironment.h"

#include <cups/cups.h>

#include <algorithm>

SpoolerEnvironment &SpoolerEnvironment::instance()
{
    // gtest owns the object once it is added; this is that object.
    static SpoolerEnvironment *env = static_cast<SpoolerEnvironment *>(
        ::testing::AddGlobalTestEnvironment(new SpoolerEnvironment));
    return *env;
}

void SpoolerEnvironment::SetUp()
{
    m_skipReason = PrivateScheduler::unavailableReason();
    if (!m_skipReason.isEmpty()) {
        // CI has root and the packages: there a missing scheduler is a fault.
        if (qEnvironmentVariableIsSet("CI"))
            ADD_FAILURE() << "the spooler tests must run on CI: " << m_skipReason.toStdString();
        return;
    }
    // The printer comes first because two of the queues need its port.
    m_printer = std::make_unique<LoopbackPrinter>();
    ASSERT_TRUE(m_printer->isListening());
    m_scheduler = std::make_unique<PrivateScheduler>();
    const QString started = m_scheduler->start();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();

    // A port where nothing listens, for queues that must never print.
    const quint16 nowhere = 1;
    for (const auto &[name, port] : {std::pair{"Stopped", nowhere}, std::pair{"Receipt", m_printer->port()},
                                     std::pair{"Rejecting", nowhere}, std::pair{"alpha", m_printer->port()}}) {
        const QString added = m_scheduler->addRawQueue(QLatin1String(name), port);
        ASSERT_TRUE(added.isEmpty()) << added.toStdString();
    }
    const QString rejected = PrivateScheduler::runTool(QStringLiteral("cupsreject"), {QStringLiteral("Rejecting")});
    ASSERT_TRUE(rejected.isEmpty()) << rejected.toStdString();
    const QString disabled = PrivateScheduler::runTool(QStringLiteral("cupsdisable"), {QStringLiteral("Stopped")});
    ASSERT_TRUE(disabled.isEmpty()) << disabled.toStdString();
    m_ready = true;
}

void SpoolerEnvironment::TearDown()
{
    // The scheduler goes before the printer its queues deliver to.
    m_ready = false;
    m_scheduler.reset();
    m_printer.reset();
}

QList<SchedulerJob> schedulerJobs()
{
    cups_job_t *jobs = nullptr;
    // Asks for the jobs of all users in every state, finished ones included.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    // A count of 0 with IPP_STATUS_ERROR_NOT_FOUND is taken as an empty list, not as a failure.
    if (count < 0 || (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND))
        ADD_FAILURE() << "cannot list the scheduler's jobs: " << cupsLastErrorString();
    QList<SchedulerJob> list;
    for (int i = 0; i < count; ++i) {
        list << SchedulerJob{jobs[i].id, QString::fromUtf8(jobs[i].dest), QString::fromUtf8(jobs[i].title),
                             QString::fromUtf8(jobs[i].format), int(jobs[i].state)};
    }
    cupsFreeJobs(count, jobs);
    // Sorted by id, so that callers find the newest job with last().
    std::sort(list.begin(), list.end(), [](const SchedulerJob &a, const SchedulerJob &b) { return a.id < b.id; });
    return list;
}
