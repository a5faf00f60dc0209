#pragma once

#include "orvocomm.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class DescriptorDevice;
class HostResolver;
class PrinterSource;

// The utility's command line: list the settings, store settings, print the
// self-test page, send a data file, the control's test page or single
// printer commands.
namespace CommandLine {

enum ExitStatus : int {
    Delivered = 0,   // also: help shown, settings listed, dry run done
    Failed = 1,      // the job was not delivered, its data could not be read,
                     // or standard output did not take everything written to it
    UsageError = 2,  // nothing was sent
    Interrupted = 130, // Ctrl-C cancelled a one-printer job (128 + SIGINT, as a shell
                       // reports a program that SIGINT ended)
};

// What the command line reaches outside the process: the control's
// services (channels, printers, messages, settings store), the spooler's
// printer list, the data files it reads and the resolver of printers' host
// names. The program uses the system's; an in-process caller hands in its
// own (every member set), so that nothing is sent, read or looked up.
struct Environment {
    // The services of the control for one job; `deviceOverrides` maps port
    // names to the device that --to names directly ("COM1" -> "/dev/ttyUSB0").
    std::function<OrvoCommServices(const QHash<QString, QString> &deviceOverrides)> services;
    // Where `qvswitch printers` gets the names.
    std::shared_ptr<PrinterSource> printers;
    // Reads a data file whole, for print-file: bytes that stay valid until
    // the process ends (the system's maps a regular file, see LastingFile).
    std::function<Result<QByteArray>(const QString &path)> readDataFile;
    // Finds TCP/IP targets that are one printer under two names.
    std::shared_ptr<const HostResolver> hosts;
};

// The system's channels, spooler and files.
Environment systemEnvironment();

// Runs one command line; `arguments` are the program's arguments as the
// system gave them (UTF-8), without the program name. Results go to `out`,
// messages to `err`.
int run(const QList<QByteArray> &arguments, DescriptorDevice &out, DescriptorDevice &err);
int run(const QList<QByteArray> &arguments, DescriptorDevice &out, DescriptorDevice &err,
        const Environment &environment);

// The program's usage text, as shown without arguments and by --help.
QString usage();

// What --version shows: "qvswitch 1.3 (liborvolink 0.01.0026)".
QString versionLine();

} // namespace CommandLine
