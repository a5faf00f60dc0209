// liborvolink as this package finds it: the file ORVOLINK_LIBRARY names,
// else the soname from the dynamic linker, loaded when the package is
// required, with every function of the C interface the package calls.
#pragma once

#include <orvolink_c.h>

#include <string>

struct Library {
    decltype(&orvo_create) create;
    decltype(&orvo_release) release;
    decltype(&orvo_invoke) invoke;
    decltype(&orvo_error_description) errorDescription;
    decltype(&orvo_wait) wait;
    decltype(&orvo_failed_print) failedPrint;
    decltype(&orvo_failed_print_figures) failedPrintFigures;
    decltype(&orvo_failed_print_count) failedPrintCount;
    decltype(&orvo_set_message_handler) setMessageHandler;
    decltype(&orvo_paper_columns) paperColumns;
    decltype(&orvo_print_job) printJob;
    decltype(&orvo_cancel) cancel;
    // The file loaded, with every link resolved.
    std::string path;
    // The version its file name carries (liborvolink.so.0.1.0.26 is 0.1.0.26).
    std::string version;
};

// The library, loaded on the first call; nullptr when it is missing, is not
// OrvoLink or is too old, with `error` saying what was looked for and why.
const Library *orvoLibrary(std::string &error);
