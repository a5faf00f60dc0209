#pragma once

#include <memory>

class PrinterSource;

// The printers that the system's spooler knows, by the names under which
// they are opened.
std::shared_ptr<PrinterSource> systemPrinterSource();
