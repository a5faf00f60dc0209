// The spooler module's entry point: the CUPS printer and printer list.
#include "spoolermodule.h"

#include "printersource.h"
#include "spoolerprinter.h"
#include "systemprinters.h"

extern "C" const SpoolerModule *orvolink_spooler_module(void)
{
    static const SpoolerModule module{ORVOLINK_SPOOLER_MODULE_VERSION, cupsSpoolerPrinter, cupsPrinterSource};
    return &module;
}
