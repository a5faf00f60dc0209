#pragma once

// The window module's entry point: runs the window until it closes and
// gives the program's exit status.
extern "C" int qvswitch_window_main(int argc, char **argv);
#define QVSWITCH_WINDOW_MODULE_ENTRY "qvswitch_window_main"
#define QVSWITCH_WINDOW_MODULE_FILE "libqvswitchwindow.so"

// Loads the window module and runs the window; when the module cannot be
// loaded, says why on standard error and gives CommandLine::Failed. The
// module is looked for beside the program (in the build tree) and then in
// the utility's folder under the library folder, as installed.
int runWindowModule(int argc, char **argv);
