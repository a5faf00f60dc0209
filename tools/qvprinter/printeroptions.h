#pragma once

#include "faultplan.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// The virtual printer's command line.
struct PrinterOptions {
    // One --tcp: the ports from `first` to `last` on `host`, each port a
    // printer of its own. A lone printer's port may be 0: any free port.
    struct TcpPorts {
        QString given;  // as on the command line: "127.0.0.1:20000-20999"
        QHostAddress host = QHostAddress(QHostAddress::LocalHost);
        quint16 first = 9100;
        quint16 last = 9100;
        int count() const { return int(last) - int(first) + 1; }
    };

    // Where jobs come from: every --tcp, the pty and the file, side by side.
    // No source at all (and no --reset alone) is TCP on 127.0.0.1:9100.
    QList<TcpPorts> tcp;
    QString ptyPath;
    QString filePath;  // "-": standard input
    bool once = false;
    bool json = false;
    bool reset = false;
    bool help = false;
    bool version = false;
    // One printer: its state file; several: the folder of their state files.
    // Empty: the default under $XDG_STATE_HOME.
    QString statePath;
    QString paperFolder;  // empty: no pictures
    int idleMs = 10000;
    int quietMs = 500;
    qint64 maxJobBytes = 256LL * 1024 * 1024;
    // The faults of every TCP printer, and of the pty's.
    FaultPlan tcpFaults;
    FaultPlan ptyFaults;

    // The most printers one process serves: a thousand ports for a fleet
    // rehearsal, with room to spare, and a bound on the descriptors and
    // memory a mistyped range could ask for.
    static constexpr int maxPrinters = 4096;

    // Printers the sources make: one a TCP port, the pty, the file.
    int printerCount() const;
    bool hasSource() const { return printerCount() > 0; }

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
