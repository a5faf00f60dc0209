#pragma once

#include "hostedorvocomm.h"
#include "orvolink_c.h"

#include <cstdint>

// What orvo_wait reports: the failed prints of the round of prints since the
// wait before, which orvo_failed_print and its companions then read.
namespace CInterface {

// The prints since the last wait are reported now; with none since, the
// last report stands. Returns the first failed print's number, or 0.
int32_t reportSinceLastWait(HostedOrvoComm &self);

// orvo_failed_print and orvo_failed_print_figures: failed print `index` of
// the last wait's report.
int32_t failedPrintOfReport(OrvoComm *comm, int32_t index, OrvoFigures *figures, int32_t *print);

} // namespace CInterface
