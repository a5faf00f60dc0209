#pragma once

#include "faultplan.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

// The virtual printer's command line.
struct PrinterOptions {
    enum class Source { None, Tcp, Pty, File };

    Source source = Source::None;  // None: TCP on the default address
    QHostAddress host = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 9100;
    QString ptyPath;
    QString filePath;  // "-": standard input
    bool once = false;
    bool json = false;
    bool reset = false;
    bool help = false;
    bool version = false;
    QString statePath;  // empty: the default under $XDG_STATE_HOME
    QString paperFolder;  // empty: no pictures
    int idleMs = 10000;
    int quietMs = 500;
    qint64 maxJobBytes = 256LL * 1024 * 1024;
    FaultPlan faults;
    // The live page (--http); port 0 when none.
    bool http = false;
    QHostAddress httpHost = QHostAddress(QHostAddress::LocalHost);
    quint16 httpPort = 0;
    int httpHistory = 200;

    enum ExitStatus : int {
        Done = 0,        // served, or help shown
        Failed = 1,      // a source, the state file or the report failed
        UsageError = 2,  // nothing was done
    };

    struct Parsed;
    // `arguments` excludes the program name.
    static Parsed parse(const QStringList &arguments);
    static QString usage();
};

struct PrinterOptions::Parsed {
    PrinterOptions options;
    // Why the command line is not usable; empty when it is.
    QString problem;
};
