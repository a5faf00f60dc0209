/*
 * Turns the prints made since the previous wait into a report and lets a host look up its failures
 * one by one. reportSinceLastWait fixes the range of prints covered, and failedPrintOfReport reads
 * from that same range until a wait that finds newer prints moves it on.
 */
#include "waitreport.h"

#include "instanceregistry.h"

namespace CInterface {

int32_t reportSinceLastWait(HostedOrvoComm &self)
{
    const quint64 upTo = self.printCount();
    if (upTo != self.reportedUpTo) {
        // The new range starts just after the old one: with 3 reported and 5 printed, it covers
        // prints 4 to 5.
        self.reportedFrom = self.reportedUpTo + 1;
        self.reportedUpTo = upTo;
        self.reportedFailureCount = self.pendingFailures;
        self.pendingFailures = 0;
        self.pendingKept = 0;
    }
    // Failures of earlier rounds go only now, because they had to stay readable until a newer
    // report replaced them.
    std::erase_if(self.failedPrints, [&](const HostedOrvoComm::FailedPrint &failed) {
        return failed.print < self.reportedFrom;
    });
    const std::span<const HostedOrvoComm::FailedPrint> reported = self.reportedFailures();
    if (reported.empty())
        return 0;
    self.errorDescription = reported.front().description;
    return reported.front().number;
}

int32_t failedPrintOfReport(OrvoComm *comm, int32_t index, OrvoFigures *figures, int32_t *print)
{
    // The outputs are optional and are reset first, so an early return leaves no stale figures in
    // them.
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
    // Numbered from 1 within the report: print 5 of a range that starts at 4 is given as 2.
    if (print)
        *print = int32_t(failed.print - self.reportedFrom + 1);
    if (figures) {
        *figures = OrvoFigures{failed.figures.total, failed.figures.sent, failed.figures.acknowledged,
                               failed.figures.mayHavePrinted() ? ORVO_TRUE : ORVO_FALSE};
    }
    self.errorDescription = failed.description;
    return failed.number;
}


} // namespace CInterface
