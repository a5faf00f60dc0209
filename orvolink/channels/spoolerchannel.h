#pragma once

#include "outputchannel.h"

#include <QByteArray>
#include <QString>

// Windows Spooler: the job goes to the selected spooler printer as one raw
// job named "Raw ASCII Dump", its bytes unchanged in one write.
//
// A printer that cannot be opened (none selected, unknown to the spooler, a
// spooler that is not running or does not answer) shows "Open Printer
// Error!" once; the caller of OrvoComm_Print gets no error, and the
// delivery ends with the reason. Every failure after the open is an error
// for both.
class SpoolerChannel : public ImmediateChannel
{
    Q_OBJECT

public:
    using ImmediateChannel::ImmediateChannel;

    static QString documentName() { return QStringLiteral("Raw ASCII Dump"); }
    static QString openErrorText() { return QStringLiteral("Open Printer Error!"); }

protected:
    Outcome deliver(const OrvoComm &control, MessageSink &messages) override;

private:
    Outcome SpoolRawJob(const QString &printerName, const QByteArray &printdata, MessageSink &messages,
                        const OrvoComm &control);
    // Why no printer is selected: none asked for, or the one asked for is
    // not among the spooler's printers.
    static OrvoError nothingSelected(const OrvoComm &control);
};
