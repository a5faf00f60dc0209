#pragma once

#include "outputchannel.h"
#include "spoolerprinter.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// The CUPS spooler channel (offered in the selector as "Windows Spooler"):
// the job goes to the selected CUPS queue as one raw job named
// "Raw ASCII Dump", its bytes unchanged in one write.
//
// A printer that cannot be opened (none selected, unknown to the spooler, a
// spooler that is not running or does not answer) ends the delivery with the
// reason and the message "Open Printer Error!"; every failure after the open
// ends it with no message.
class SpoolerChannel : public WorkerChannel
{
    Q_OBJECT

public:
    // Makes the printer each job is spooled to.
    using PrinterFactory = std::function<std::unique_ptr<SpoolerPrinter>()>;

    explicit SpoolerChannel(PrinterFactory printers = systemSpoolerPrinter, QObject *parent = nullptr);

    static QString documentName() { return QStringLiteral("Raw ASCII Dump"); }
    static QString openErrorText() { return QStringLiteral("Open Printer Error!"); }

protected:
    Work prepare(const DeliveryOrder &order) override;

private:
    static Ending SpoolRawJob(SpoolerPrinter &printer, const QString &printerName, const QByteArray &printdata);
    // Why no printer is selected: none asked for, or the one asked for is
    // not among the spooler's printers.
    static OrvoError nothingSelected(const DeliveryOrder &order);

    PrinterFactory m_printers;
};
