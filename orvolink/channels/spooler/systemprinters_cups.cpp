#include "systemprinters.h"

#include "printersource.h"
#include "cupsconnection.h"

namespace {

// The scheduler's printers and classes, in the scheduler's order, asked in
// one request on a connection with a deadline.
class CupsPrinterSource : public PrinterSource
{
public:
    Result<QStringList> printerNames() const override
    {
        CupsConnection cups;
        if (const OrvoError error = cups.open())
            return error;
        ipp_t *request = cups.newRequest(IPP_OP_CUPS_GET_PRINTERS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
        ipp_t *response = cups.send(request, "/");
        if (!response) {
            // The scheduler answers "not found" when it has no printers at all.
            if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND && httpError(cups.http()) == 0)
                return QStringList();
            return cups.lastError(QStringLiteral("list the printers"));
        }
        QStringList names;
        for (ipp_attribute_t *a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a;
             a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME))
            names << QString::fromUtf8(ippGetString(a, 0, nullptr));
        ippDelete(response);
        return names;
    }
};

} // namespace

std::shared_ptr<PrinterSource> cupsPrinterSource()
{
    return std::make_shared<CupsPrinterSource>();
}
