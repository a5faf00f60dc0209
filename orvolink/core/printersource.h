#pragma once

#include "orvoerror.h"

#include <QStringList>

// A supplier of the installed printers' names, from which the panel fills
// its printer list.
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
