/*
 * Asks CUPS for its destinations each time the names are wanted and returns one name per queue; no
 * list is kept between calls.
 */
#include "systemprinters.h"

#include "../core/printersource.h"

#include <cups/cups.h>

namespace {

class CupsPrinterSource : public PrinterSource
{
public:
    QStringList printerNames() const override
    {
        cups_dest_t *dests = nullptr;
        const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        QStringList names;
        for (int i = 0; i < count; ++i) {
            // Instances ("queue/instance") share their queue; list each queue once.
            if (dests[i].instance == nullptr)
                names << QString::fromUtf8(dests[i].name);
        }
        // The names were copied into QStrings above, so they stay valid once the destinations are
        // freed.
        cupsFreeDests(count, dests);
        return names;
    }
};

} // namespace

std::shared_ptr<PrinterSource> systemPrinterSource()
{
    return std::make_shared<CupsPrinterSource>();
}
