// Saves a picture of each tab of the utility's window, for the README:
//   qvswitch_screenshots FOLDER
// Drawn offscreen with the window's own fonts; nothing is sent anywhere and
// the spooler is not asked for its printers.
#include "frmmain.h"
#include "orvolink.h"
#include "printersource.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("usage: qvswitch_screenshots FOLDER\n", stderr);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The user's settings stay out of the pictures.
    QTemporaryDir home;
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name, QFile::encodeName(dir));
    }

    QApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "qvswitch_screenshots: cannot make %s\n", argv[1]);
        return 1;
    }

    FrmMainSetup setup;
    OrvoCommServices services = OrvoLink::systemServices();
    services.printers = std::make_shared<FixedPrinterSource>();
    setup.services = services;
    FrmMain window(std::move(setup));
    window.show();
    QApplication::processEvents();

    const char *names[] = {"main", "general", "characters", "tickets"};
    for (int tab = 0; tab < 4; ++tab) {
        window.tabControl()->setCurrentIndex(tab);
        QApplication::processEvents();
        const QString path = folder.filePath(QStringLiteral("qvswitch-%1.png").arg(QLatin1String(names[tab])));
        if (!window.grab().save(path)) {
            std::fprintf(stderr, "qvswitch_screenshots: cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
