#pragma once

#include <QStringList>

class QTextStream;

// The utility's command line: list the settings, store settings, print the
// self-test page, send a data file, the control's test page or single
// printer commands.
namespace CommandLine {

enum ExitStatus : int {
    Delivered = 0,   // also: help shown, settings listed, dry run done
    Failed = 1,      // the job was not delivered (or its data could not be read)
    UsageError = 2,  // nothing was sent
};

// Runs one command line; `arguments` excludes the program name. Results go
// to `out`, messages to `err`.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err);

// The program's usage text, as shown without arguments and by --help.
QString usage();

} // namespace CommandLine
