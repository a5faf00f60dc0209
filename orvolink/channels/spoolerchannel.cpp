/*
 * Delivers a job to the selected spooler printer within the call: deliver() takes the name and the
 * bytes from the control, and SpoolRawJob() opens the printer and writes them. The result is an
 * Outcome of two errors, the first for the caller and the second for the end of the delivery.
 */
#include "spoolerchannel.h"

#include "messagesink.h"
#include "orvocomm.h"
#include "spoolerprinter.h"

ImmediateChannel::Outcome SpoolerChannel::deliver(const OrvoComm &control, MessageSink &messages)
{
    return SpoolRawJob(control.SpoolPrinter(), control.printJob(), messages, control);
}

ImmediateChannel::Outcome SpoolerChannel::SpoolRawJob(const QString &printerName, const QByteArray &printdata,
                                                      MessageSink &messages, const OrvoComm &control)
{
    // The empty name never goes to the spooler: it could stand for whatever
    // printer happens to be the default.
    SpoolerPrinter printer;
    const OrvoError opened = printerName.isEmpty() ? nothingSelected(control) : printer.open(printerName);
    if (opened) {
        messages.showMessage(openErrorText());
        // The message has already told the user, so the caller's half stays empty while the
        // delivery's half holds the reason.
        return {{}, opened};
    }
    const OrvoError printed = printer.printRaw(documentName(), printdata);
    return {printed, printed};
}

OrvoError SpoolerChannel::nothingSelected(const OrvoComm &control)
{
    const QString &asked = control.unmatchedSpoolPrinter();
    if (asked.isEmpty())
        return {OrvoError::DeviceUnavailable, QStringLiteral("Device unavailable: no spooler printer is selected")};
    const QString name = QLatin1Char('"') + asked + QLatin1Char('"');
    // A failed printer list is reported ahead of an unknown name, since without the list nothing
    // shows whether the printer exists.
    if (const OrvoError &listError = control.printerListError()) {
        return {listError.number(),
                QStringLiteral("%1; printer %2 could not be selected").arg(listError.description(), name)};
    }
    return {OrvoError::DeviceUnavailable,
            QStringLiteral("Device unavailable: the print spooler has no printer named %1").arg(name)};
}
