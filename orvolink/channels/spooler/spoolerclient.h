#pragma once

#include "orvoerror.h"
#include "spoolermodule.h"

// The spooler module, loaded once per process on first use, from the folder
// of the library this code is part of. Loading it again after it failed
// gives the same error: 68 Device unavailable, with the file and the
// loader's reason.
Result<const SpoolerModule *> spoolerModule();
