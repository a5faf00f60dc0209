#pragma once

#include "orvoerror.h"

#include <QStringList>

// Where the names of the installed printers come from. The panel's printer
// list is filled from one of these.
class PrinterSource
{
public:
    virtual ~PrinterSource() = default;
    // The names under which the spooler channel opens each printer, in the
    // spooler's order; or why the spooler could not tell them (not running,
    // no answer within its deadline).
    virtual Result<QStringList> printerNames() const = 0;
};

// A fixed list of names: for hosts that know their printers, and for tests.
class FixedPrinterSource : public PrinterSource
{
public:
    explicit FixedPrinterSource(QStringList names = {}) : m_names(std::move(names)) {}
    Result<QStringList> printerNames() const override { return m_names; }
    void setPrinterNames(QStringList names) { m_names = std::move(names); }

private:
    QStringList m_names;
};
