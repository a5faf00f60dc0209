// A host of the control made as the utility makes it (OrvoComm with the
// system's services), for the Python tests: it loads a section of the
// user's settings store and prints the settings, or sets settings and
// saves them under a section.
//
//   settings_host load SECTION
//   settings_host save SECTION NAME=VALUE...
#include "orvocomm.h"
#include "orvolink.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

// The settings the store keeps, in the order they are printed.
const char *const kStored[] = {"Protocol", "ShowDirectParallel", "ShowDirectSerial", "ShowSpooler", "ShowTCPIP",
                               "PrinterIP", "TCPPort", "ParallelPortNum", "BaudRate", "SerialPortNum",
                               "DataBits", "Parity", "OutputFile", "SpoolPrinter"};

int fail(const OrvoError &error)
{
    QTextStream(stderr) << error.toString() << '\n';
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || (args[1] != QLatin1String("load") && args[1] != QLatin1String("save"))) {
        QTextStream(stderr) << "usage: settings_host load SECTION | save SECTION NAME=VALUE...\n";
        return 2;
    }
    OrvoComm comm(OrvoLink::systemServices());
    if (args[1] == QLatin1String("save")) {
        for (qsizetype i = 3; i < args.size(); ++i) {
            const qsizetype eq = args[i].indexOf(u'=');
            if (eq < 1) {
                QTextStream(stderr) << "not NAME=VALUE: " << args[i] << '\n';
                return 2;
            }
            if (const OrvoError error = comm.letProperty(args[i].left(eq), args[i].mid(eq + 1)))
                return fail(error);
        }
        if (const OrvoError error = comm.SaveSettings(args[2]))
            return fail(error);
        return 0;
    }
    if (const OrvoError error = comm.LoadSettings(args[2]))
        return fail(error);
    QTextStream out(stdout);
    for (const char *name : kStored) {
        const Result<QVariant> value = comm.getProperty(QString::fromLatin1(name));
        if (!value.ok())
            return fail(value.error());
        const QVariant &v = value.value();
        out << name << '=' << (v.typeId() == QMetaType::Bool ? QString::fromLatin1(v.toBool() ? "True" : "False") : v.toString())
            << '\n';
    }
    return 0;
}
