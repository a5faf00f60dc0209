#pragma once

#include <memory>

class PrinterSource;
class SpoolerPrinter;

// The spooler's client as a module of its own (liborvolinkspooler.so, beside
// the library that loads it): a host that never makes a spooler job never
// loads libcups and the thirty libraries under it. The library loads the
// module on the first spooler job or printer list (spoolerclient.h), and
// takes only a module of its own version.
struct SpoolerModule {
    // The library version the module was built as; the loader refuses any other.
    const char *version;
    std::unique_ptr<SpoolerPrinter> (*printer)();
    std::shared_ptr<PrinterSource> (*printerSource)();
};

// The module's one exported function.
extern "C" const SpoolerModule *orvolink_spooler_module(void);
#define ORVOLINK_SPOOLER_MODULE_ENTRY "orvolink_spooler_module"
#define ORVOLINK_SPOOLER_MODULE_FILE "liborvolinkspooler.so"
