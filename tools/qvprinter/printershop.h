#pragma once

#include "orvoerror.h"
#include "printeroptions.h"
#include "shopprinter.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QIODevice;
class QTextStream;

// The printers one qvprinter serves side by side: one for each port of
// every --tcp, one for the pty and one for the file, each with its own
// stored switches, reports and faults, a kitchen printer beside a receipt
// printer or a thousand ports for a fleet rehearsal, in one process. A lone
// printer keeps its switches in the state file and its reports name no
// printer, as they always have; several keep theirs in a folder of state
// files, one a printer named after it, and every report and message names
// its printer.
//
// With --once each printer serves one job (a file's printer always does),
// and the shop is done when every printer is.
class PrinterShop : public QObject
{
    Q_OBJECT

public:
    // Each printer's plan, in the order the command line gives them: every
    // --tcp port by port, then the pty, then the file. Fails when there is
    // no place for the stored switches, or --state names a file where the
    // printers need a folder.
    static Result<QList<ShopPrinter::Plan>> plan(const PrinterOptions &options);
    // How every printer of `options` serves.
    static ShopPrinter::Serving serving(const PrinterOptions &options);
    // Restores the factory state (all 0000) in every plan's state file.
    [[nodiscard]] static OrvoError resetStates(const QList<ShopPrinter::Plan> &plans);

    PrinterShop(QIODevice &reports, QTextStream &messages, QObject *parent = nullptr);
    ~PrinterShop() override;

    // Makes a printer for each plan, powered on with its stored switches.
    // A state file that cannot be read is the error (its number 321 when it
    // is not a state file), and no printer is made.
    [[nodiscard]] OrvoError build(const QList<ShopPrinter::Plan> &plans, const ShopPrinter::Serving &serving);
    // Opens every printer's source. The first that fails is the error, and
    // every source is closed again.
    [[nodiscard]] OrvoError open();
    // Every printer ends the job it is reading as stopped, and serves no more.
    void stop();

    // In the order of the plans. Their names are unique.
    const std::vector<std::unique_ptr<ShopPrinter>> &printers() const { return m_printers; }
    // The printer named `name` ("tcp-20000"), or nullptr.
    ShopPrinter *printer(const QString &name) const;
    // Whether any printer told an error.
    bool hadErrors() const;

signals:
    // Every printer is done: each has served its job with --once, the file
    // has been read, stop() was called, or a report could not be written
    // (then nobody can see the jobs, and every printer stops).
    void finished();

private:
    void printerFinished(ShopPrinter *printer);

    QIODevice &m_reports;
    QTextStream &m_messages;
    std::vector<std::unique_ptr<ShopPrinter>> m_printers;
    int m_finished = 0;
    bool m_stopping = false;
};
