/*
 * Loads the spooler module and hands out the printers and printer lists it makes. Both paths go
 * through spoolerModule, which keeps one load result, module or error, for the whole process. A
 * failed load reaches callers as an ordinary error from open, printRaw or printerNames, so they
 * need no separate check for the module.
 */
#include "spoolerclient.h"

#include "printersource.h"
#include "spoolerprinter.h"
#include "systemprinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <mutex>
#include <dlfcn.h>

namespace {

OrvoError unavailable(const QString &path, const QString &reason)
{
    return {OrvoError::DeviceUnavailable,
            QStringLiteral("Device unavailable: the spooler's client '%1' cannot be loaded: %2").arg(path, reason)};
}

Result<const SpoolerModule *> load()
{
    // The module sits beside the library that holds this function.
    Dl_info info{};
    // The address of a function in this library leads to the library's file, so the search depends
    // on neither the working directory nor the host program's folder.
    if (!dladdr(reinterpret_cast<void *>(&spoolerModule), &info) || !info.dli_fname || !*info.dli_fname)
        return unavailable(QStringLiteral(ORVOLINK_SPOOLER_MODULE_FILE),
                           QStringLiteral("the library's own folder is unknown"));
    const QString path =
        QFileInfo(QFile::decodeName(info.dli_fname)).absoluteDir().filePath(QStringLiteral(ORVOLINK_SPOOLER_MODULE_FILE));
    // Kept loaded for the rest of the process: its printers and lists may
    // be in use on any thread until the end.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    // With RTLD_NOW an unresolved symbol fails here, with the loader's reason, rather than at a
    // later call.
    if (!handle)
        return unavailable(path, QString::fromLocal8Bit(dlerror()));
    using Entry = const SpoolerModule *(*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, ORVOLINK_SPOOLER_MODULE_ENTRY));
    if (!entry)
        return unavailable(path, QString::fromLocal8Bit(dlerror()));
    const SpoolerModule *module = entry();
    // Checked before either function pointer is used, since another version may lay out the struct
    // or its classes differently. A null module or version is reported as "(none)".
    if (!module || !module->version || std::strcmp(module->version, ORVOLINK_SPOOLER_MODULE_VERSION) != 0)
        return unavailable(path, QStringLiteral("it is of version %1, not %2")
                                     .arg(QString::fromLatin1(module && module->version ? module->version : "(none)"),
                                          QStringLiteral(ORVOLINK_SPOOLER_MODULE_VERSION)));
    return module;
}

// A printer whose every request fails with why the module is missing.
class UnavailablePrinter final : public SpoolerPrinter
{
public:
    explicit UnavailablePrinter(OrvoError error) : m_error(std::move(error)) {}
    OrvoError open(const QString &) override { return m_error; }
    OrvoError printRaw(const QString &, QByteArrayView) override { return m_error; }

private:
    OrvoError m_error;
};

// The spooler's printers, asked through the module when first asked.
class ModulePrinterSource final : public PrinterSource
{
public:
    Result<QStringList> printerNames() const override
    {
        const Result<const SpoolerModule *> module = spoolerModule();
        if (!module.ok())
            return module.error();
        // Threads sharing this source get one m_source between them. A failed load returns above,
        // before the flag is spent or m_source is needed.
        std::call_once(m_once, [&] { m_source = module.value()->printerSource(); });
        return m_source->printerNames();
    }

private:
    mutable std::once_flag m_once;
    mutable std::shared_ptr<PrinterSource> m_source;
};

} // namespace

Result<const SpoolerModule *> spoolerModule()
{
    // Initialising a local static is thread-safe: concurrent first callers wait for one load. A
    // failure is kept as well, so a module installed later is not picked up by this process.
    static const Result<const SpoolerModule *> loaded = load();
    return loaded;
}

std::unique_ptr<SpoolerPrinter> systemSpoolerPrinter()
{
    const Result<const SpoolerModule *> module = spoolerModule();
    // The caller gets a printer object even now; the load error appears when it is opened.
    if (!module.ok())
        return std::make_unique<UnavailablePrinter>(module.error());
    return module.value()->printer();
}

std::shared_ptr<PrinterSource> systemPrinterSource()
{
    return std::make_shared<ModulePrinterSource>();
}
