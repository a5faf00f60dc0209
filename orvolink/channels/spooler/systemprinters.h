#pragma once

#include <memory>

class PrinterSource;

// The printers that the system's spooler knows, by the names under which
// they are opened. The spooler module is loaded when they are first asked
// for, not before.
std::shared_ptr<PrinterSource> systemPrinterSource();

// The same list straight from the CUPS scheduler: the spooler module's.
std::shared_ptr<PrinterSource> cupsPrinterSource();
