/*
 * Keeps jobs in a queue for each printer and drops the oldest when a printer's count or the memory
 * shared by all printers passes its limit. Additions and removals both adjust m_memory by the
 * job's memory(), so that figure must stay the same while a job is kept.
 */
#include "jobhistory.h"

JobHistory::JobHistory(int printers, int perPrinter, qint64 budget)
    : m_kept(printers),
      m_perPrinter(qMax(1, perPrinter)),
      m_budget(budget)
{
}

// The printer must have at least one job.
void JobHistory::dropOldest(int printer)
{
    std::deque<Kept> &kept = m_kept[printer];
    m_memory -= kept.front().job->memory();
    kept.pop_front();
}

void JobHistory::add(int printer, std::shared_ptr<const PageJob> job)
{
    m_memory += job->memory();
    m_kept[printer].push_back({std::move(job), m_arrivals++});
    if (int(m_kept[printer].size()) > m_perPrinter)
        dropOldest(printer);
    while (m_memory > m_budget) {
        // The oldest job of all whose printer keeps a newer one.
        int oldest = -1;
        for (int p = 0; p < m_kept.size(); ++p) {
            if (m_kept[p].size() > 1 && (oldest < 0 || m_kept[p].front().order < m_kept[oldest].front().order))
                oldest = p;
        }
        // No printer has more than one job left, so the total may stay above the budget.
        if (oldest < 0)
            break;
        dropOldest(oldest);
    }
}

void JobHistory::clear(int printer)
{
    for (const Kept &kept : m_kept[printer])
        m_memory -= kept.job->memory();
    m_kept[printer].clear();
}

std::shared_ptr<const PageJob> JobHistory::find(int printer, int number) const
{
    for (const Kept &kept : m_kept[printer]) {
        if (kept.job->number == number)
            return kept.job;
    }
    return nullptr;
}
