/*
 * Finds the window's shared library near the running program, loads it and hands control to its
 * entry function, whose result becomes the exit status. Each failure prints its reason on standard
 * error and returns CommandLine::Failed.
 */
#include "windowloader.h"

#include "commandline.h"

#include <cstdio>
#include <dlfcn.h>
#include <limits.h>
#include <string>
#include <unistd.h>

namespace {

// The folder the running program is in, from the kernel's link to it.
std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    // readlink() writes no terminating zero, so the string is built from the length it returned.
    const std::string program(path, static_cast<size_t>(length));
    const size_t slash = program.rfind('/');
    // In "/usr/bin/qvswitch" the last slash is at index 8, which gives "/usr/bin".
    return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

} // namespace

int runWindowModule(int argc, char **argv)
{
    const std::string folder = programFolder();
    if (folder.empty()) {
        std::fputs("qvswitch: the window cannot be opened: the program's own folder is unknown\n", stderr);
        return CommandLine::Failed;
    }
    std::string tried;
    void *module = nullptr;
    for (const std::string &candidate :
         {folder + "/" QVSWITCH_WINDOW_MODULE_FILE, folder + "/" QVSWITCH_WINDOW_MODULE_FROM_PROGRAM "/" QVSWITCH_WINDOW_MODULE_FILE}) {
        // RTLD_NOW resolves the module's functions at once, so a missing one fails here with a
        // message and not later while the window runs.
        module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module)
            break;
        tried += "\n  ";
        // Read straight after the failure, since the next dlopen() replaces the message.
        tried += ::dlerror();
    }
    if (!module) {
        std::fprintf(stderr, "qvswitch: the window cannot be opened, its module is not loaded:%s\n", tried.c_str());
        return CommandLine::Failed;
    }
    using Entry = int (*)(int, char **);
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, QVSWITCH_WINDOW_MODULE_ENTRY));
    if (!entry) {
        std::fprintf(stderr, "qvswitch: the window cannot be opened: %s\n", ::dlerror());
        return CommandLine::Failed;
    }
    // The module stays loaded until the program ends: the window's objects
    // and the toolkit's are torn down at exit.
    return entry(argc, argv);
}
