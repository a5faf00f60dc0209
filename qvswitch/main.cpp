// qvswitch: the printer configuration utility. With no arguments it opens its
// window; with a command it works on the command line, without a display.
#include "commandline.h"
#include "descriptordevice.h"
#include "polleventdispatcher.h"
#include "windowloader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A standard descriptor that the program was started without is taken by
// /dev/null opened for reading only: no file the program opens can land on
// it by accident, and writing the program's output there fails and is
// reported instead of going nowhere.
void occupyClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int taken = ::open("/dev/null", O_RDONLY);
            if (taken >= 0 && taken != fd) {
                ::dup2(taken, fd);
                ::close(taken);
            }
        }
    }
}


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
    return runWindowModule(argc, argv);
}

} // namespace

int main(int argc, char *argv[])
{
    // A reader that went away or a file-size limit must fail the write, which
    // is reported, instead of ending the program with half a job written.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    occupyClosedStandardDescriptors();

    if (argc <= 1)
        return runWindow(argc, argv);

    // The arguments as bytes, taken before anything can change argv: paths
    // reach the system as given, or not at all.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);

    // A command waits for its deliveries' few events: the library's own
    // dispatcher waits for them in one poll() each, without waking itself
    // for every descriptor it starts or stops watching.
    PollEventDispatcher::installOnCurrentThread();
    QCoreApplication app(argc, argv);
    DescriptorDevice out(STDOUT_FILENO, QStringLiteral("standard output"));
    DescriptorDevice err(STDERR_FILENO, QStringLiteral("standard error"));
    return CommandLine::run(arguments, out, err);
}
