// The main of every widget test program: a QApplication drawn offscreen
// unless the test is run on a display on purpose, and private folders for
// the user's settings with every parallel and serial port mapped onto a
// file, so that nothing reaches a real device or the user's files.
#include "widgettestsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir home;
    if (!home.isValid())
        return 3;
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name, QFile::encodeName(dir));
    }
    const QString config = home.filePath(QStringLiteral("xdg_config_home"));
    QDir(config).mkpath(QStringLiteral("orvolink"));
    QDir(home.path()).mkpath(QStringLiteral("devices"));
    QFile map(config + QStringLiteral("/orvolink/devices.conf"));
    if (!map.open(QIODevice::WriteOnly))
        return 3;
    for (int port = 1; port <= 4; ++port) {
        map.write(QStringLiteral("LPT%1=%2/devices/lpt%1\n").arg(port).arg(home.path()).toUtf8());
        map.write(QStringLiteral("COM%1=%2/devices/com%1\n").arg(port).arg(home.path()).toUtf8());
    }
    map.close();

    QApplication app(argc, argv);
    // Windows come and go from test to test; none of them ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // A modal box that no test waits for would stop the program for good:
    // it fails the running test and is closed.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal->property(kHeldByTest).toBool())
            return;
        const auto *box = qobject_cast<QMessageBox *>(modal);
        ADD_FAILURE() << "unexpected modal window '" << modal->windowTitle().toStdString()
                      << "': " << (box ? box->text().toStdString() : std::string());
        modal->close();
    });
    guard.start(1000);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
