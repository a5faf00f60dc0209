#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class DescriptorDevice;

// The utility's command line: list the settings, store settings, print the
// self-test page, send a data file, the control's test page or single
// printer commands.
namespace CommandLine {

enum ExitStatus : int {
    Delivered = 0,   // also: help shown, settings listed, dry run done
    Failed = 1,      // the job was not delivered, its data could not be read,
                     // or standard output did not take everything written to it
    UsageError = 2,  // nothing was sent
};

// Runs one command line; `arguments` are the program's arguments as the
// system gave them (UTF-8), without the program name. Results go to `out`,
// messages to `err`.
int run(const QList<QByteArray> &arguments, DescriptorDevice &out, DescriptorDevice &err);

// The program's usage text, as shown without arguments and by --help.
QString usage();

} // namespace CommandLine
