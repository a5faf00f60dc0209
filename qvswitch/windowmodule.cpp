// The utility's window as a module of its own (libqvswitchwindow.so): the
// command line never loads Qt's widget and graphics libraries, which are
// most of what the program would load otherwise; qvswitch loads this module
// when it opens the window (windowloader.h).
#include "frmmain.h"
#include "windowloader.h"

#include <QApplication>

extern "C" int qvswitch_window_main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qvswitch"));
    QApplication::setDesktopFileName(QStringLiteral("qvswitch"));
    FrmMain frmMain;
    frmMain.show();
    return QApplication::exec();
}
