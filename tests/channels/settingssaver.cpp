// settings_saver PREFIX COUNT: saves COUNT sections PREFIX-1 ... PREFIX-COUNT
// in the per-user settings store, each with its number as the TCP port, as
// fast as it can. Two of these at once show whether saves get lost.
#include "orvolink.h"
#include "printersource.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: settings_saver PREFIX COUNT\n";
        return 2;
    }
    OrvoCommServices services = OrvoLink::systemServices();
    services.printers = std::make_shared<FixedPrinterSource>();
    OrvoComm control(std::move(services));
    const int count = args.at(2).toInt();
    for (int i = 1; i <= count; ++i) {
        control.setTCPPort(qint16(i));
        if (const OrvoError error = control.SaveSettings(args.at(1) + u'-' + QString::number(i))) {
            QTextStream(stderr) << error.toString() << '\n';
            return 1;
        }
    }
    return 0;
}
