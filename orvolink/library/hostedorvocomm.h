#pragma once

#include "orvocomm.h"
#include "orvolink_c.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <deque>
#include <span>
#include <utility>
#include <vector>

namespace CInterface {

// The address of a per-thread variable: which thread a call comes from,
// for the price of a plain load.
inline const void *callingThread()
{
    [[gnu::tls_model("initial-exec")]] static thread_local char marker;
    return &marker;
}

constexpr size_t kMostFailedPrints = ORVO_MOST_FAILED_PRINTS;

// The instance a C host holds: the control, plus what a call leaves for the
// host to read until its next call (a get's text, an error's description).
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

inline HostedOrvoComm *hosted(OrvoComm *comm)
{
    return static_cast<HostedOrvoComm *>(comm);
}

} // namespace CInterface
