#pragma once

#include "pagejob.h"

#include <QList>

#include <deque>
#include <memory>

// The jobs the live page keeps, newest last, for every printer: at most
// `perPrinter` jobs each (qvprinter --http-history), and at most `budget`
// bytes of their pages, pictures and kept bytes in all, so that memory stays
// flat under an endless sender, also with many printers. The oldest job of
// all goes first; the newest of each printer is always kept.
class JobHistory
{
public:
    static constexpr int defaultPerPrinter = 200;
    static constexpr qint64 defaultBudget = 128LL * 1024 * 1024;

    JobHistory(int printers, int perPrinter, qint64 budget = defaultBudget);

    struct Kept {
        std::shared_ptr<const PageJob> job;
        quint64 order;  // of arrival, over all printers
    };

    void add(int printer, std::shared_ptr<const PageJob> job);
    void clear(int printer);
    // Oldest first.
    const std::deque<Kept> &jobs(int printer) const { return m_kept[printer]; }
    // The job numbered `number` of a printer, or nullptr when it is not kept.
    std::shared_ptr<const PageJob> find(int printer, int number) const;

    qint64 memory() const { return m_memory; }
    int perPrinter() const { return m_perPrinter; }
    qint64 budget() const { return m_budget; }

private:
    void dropOldest(int printer);

    QList<std::deque<Kept>> m_kept;
    int m_perPrinter;
    qint64 m_budget;
    qint64 m_memory = 0;
    quint64 m_arrivals = 0;
};
