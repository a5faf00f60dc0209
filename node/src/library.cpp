/*
 * Loads the OrvoLink shared library at run time and hands out one table of its functions for the
 * whole process. The first caller of orvoLibrary triggers load, which opens the file, looks up
 * each function, then finds the file behind the link and reads the version from its name. A step
 * that fails gives an error text and no table. The outcome is kept either way, so a failed load is
 * not tried again.
 */
#include "library.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

constexpr const char *kSoname = "liborvolink.so.0";
constexpr const char *kEnvironment = "ORVOLINK_LIBRARY";
// The oldest library with the wait, the message handler and the failed
// prints' figures.
const std::vector<long> kOldest = {0, 1, 0, 26};
constexpr const char *kOldestText = "0.1.0.26";

// Following links matters for the version check: a link named liborvolink.so.0 leads to the file
// with the full version in its name. A path realpath cannot resolve comes back unchanged.
std::string resolved(const char *path)
{
    char buffer[PATH_MAX];
    return realpath(path, buffer) ? std::string(buffer) : std::string(path);
}

// The numbers after "liborvolink.so." in the file's name; empty when it has none.
std::vector<long> versionOf(const std::string &path, std::string &text)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string prefix = "liborvolink.so.";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return {};
    text = name.substr(prefix.size());
    std::vector<long> parts;
    const char *at = text.c_str();
    while (true) {
        if (*at < '0' || *at > '9')
            return {};
        char *end = nullptr;
        parts.push_back(std::strtol(at, &end, 10));
        if (*end == '\0')
            return parts;
        if (*end != '.')
            return {};
        at = end + 1;
    }
}

template <typename Function>
void find(void *handle, const char *name, Function &out, std::string &missing)
{
    out = reinterpret_cast<Function>(dlsym(handle, name));
    // Names are gathered rather than stopping at the first, so one error lists every function the
    // library lacks.
    if (!out)
        missing += (missing.empty() ? "" : ", ") + std::string(name);
}

Library *load(std::string &error)
{
    const char *named = std::getenv(kEnvironment);
    // A variable that is set but empty counts as not set.
    const bool fromEnvironment = named && *named;
    const std::string lookedFor = fromEnvironment
        ? std::string(named) + " (from " + kEnvironment + ")"
        : std::string(kSoname) + " (set " + kEnvironment + " to its path to use another)";
    const std::string needs = "orvolink needs the OrvoLink library " + lookedFor;
    // RTLD_NOW makes an unresolved function fail here instead of in the middle of a later call.
    void *handle = dlopen(fromEnvironment ? named : kSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = needs + ", which could not be loaded: " + dlerror();
        return nullptr;
    }
    auto *lib = new Library();
    std::string missing;
    find(handle, "orvo_create", lib->create, missing);
    find(handle, "orvo_release", lib->release, missing);
    find(handle, "orvo_invoke", lib->invoke, missing);
    find(handle, "orvo_error_description", lib->errorDescription, missing);
    find(handle, "orvo_wait", lib->wait, missing);
    find(handle, "orvo_set_message_handler", lib->setMessageHandler, missing);
    find(handle, "orvo_failed_print", lib->failedPrint, missing);
    find(handle, "orvo_failed_print_figures", lib->failedPrintFigures, missing);
    find(handle, "orvo_failed_print_count", lib->failedPrintCount, missing);
    find(handle, "orvo_paper_columns", lib->paperColumns, missing);
    find(handle, "orvo_print_job", lib->printJob, missing);
    find(handle, "orvo_cancel", lib->cancel, missing);
    if (!missing.empty()) {
        error = needs + "; the library loaded lacks " + missing + ": it is not OrvoLink, or older than "
            + kOldestText;
        delete lib;
        return nullptr;
    }
    // The soname does not tell which file the linker picked, so the address of a loaded function
    // is traced back to its file.
    Dl_info info{};
    const char *file = dladdr(reinterpret_cast<void *>(lib->create), &info) && info.dli_fname
        ? info.dli_fname : (fromEnvironment ? named : kSoname);
    lib->path = resolved(file);
    const std::vector<long> version = versionOf(lib->path, lib->version);
    if (version.empty()) {
        error = needs + "; the library loaded, " + lib->path
            + ", has no version in its file name (liborvolink.so.MAJOR.MINOR...)";
        delete lib;
        return nullptr;
    }
    if (version < kOldest) {
        error = needs + ", version " + kOldestText + " or later; " + lib->path + " is " + lib->version;
        delete lib;
        return nullptr;
    }
    // The library stays loaded for the life of the process, as its
    // instances' threads may outlive any one use of it.
    return lib;
}

} // namespace

const Library *orvoLibrary(std::string &error)
{
    static std::once_flag once;
    static const Library *loaded = nullptr;
    static std::string failure;
    std::call_once(once, [] { loaded = load(failure); });
    error = failure;
    return loaded;
}
