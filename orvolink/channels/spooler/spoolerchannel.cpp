/*
 * Turns a delivery order into work that spools one raw job. An order without a printer name is
 * refused in prepare; otherwise the work makes a printer, opens it and prints.
 */
#include "spoolerchannel.h"

#include "spoolerprinter.h"

SpoolerChannel::SpoolerChannel(PrinterFactory printers, QObject *parent)
    : WorkerChannel(parent), m_printers(std::move(printers))
{
}

WorkerChannel::Work SpoolerChannel::prepare(const DeliveryOrder &order)
{
    // The empty name never goes to the spooler: it could stand for whatever
    // printer happens to be the default.
    const QString &printerName = order.spoolPrinter;
    if (printerName.isEmpty())
        return refuse(nothingSelected(order), openErrorText());
    // The captures are copies and SpoolRawJob is static, so the work uses neither the order nor
    // this channel when it runs. The printer is made inside it, so the factory's cost falls there
    // too.
    return [printerName, job = order.job.take(), printers = m_printers] {
        const std::unique_ptr<SpoolerPrinter> printer = printers();
        return SpoolRawJob(*printer, printerName, job);
    };
}

WorkerChannel::Ending SpoolerChannel::SpoolRawJob(SpoolerPrinter &printer, const QString &printerName,
                                                  const QByteArray &printdata)
{
    const OrvoError opened = printer.open(printerName);
    if (opened)
        return {opened, openErrorText(), 0};
    return {printer.printRaw(documentName(), printdata)};
}

OrvoError SpoolerChannel::nothingSelected(const DeliveryOrder &order)
{
    const QString &asked = order.unmatchedSpoolPrinter;
    if (asked.isEmpty())
        return {OrvoError::DeviceUnavailable, QStringLiteral("Device unavailable: no spooler printer is selected")};
    const QString name = QLatin1Char('"') + asked + QLatin1Char('"');
    // A failed listing says nothing about whether the printer exists, so its own error number is
    // kept: a 24 stays a 24 instead of becoming 68.
    if (const OrvoError &listError = order.printerListError) {
        return {listError.number(),
                QStringLiteral("%1; printer %2 could not be selected").arg(listError.description(), name)};
    }
    return {OrvoError::DeviceUnavailable,
            QStringLiteral("Device unavailable: the print spooler has no printer named %1").arg(name)};
}

#include "moc_spoolerchannel.cpp"
