// qvswitch: the printer configuration utility. With no arguments it opens its
// window; with a command it works on the command line, without a display.
#include "commandline.h"
#include "frmmain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

// The window needs somewhere to appear; without one, the toolkit would abort.
bool hasDisplay()
{
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int runWindow(int argc, char *argv[])
{
    if (!hasDisplay()) {
        std::fputs("qvswitch: no display to open the window on (DISPLAY is not set).\n"
                   "Run 'qvswitch --help' for the command line.\n",
                   stderr);
        return CommandLine::UsageError;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qvswitch"));
    QApplication::setDesktopFileName(QStringLiteral("qvswitch"));
    FrmMain frmMain;
    frmMain.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc <= 1)
        return runWindow(argc, argv);

    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return CommandLine::run(app.arguments().mid(1), out, err);
}
