// The main() of every test program. Qt's event loop needs an application
// object (timers, socket notifiers, the waits inside deliveries). Before any
// test runs, the process gets private per-user folders and a device map that
// sends the parallel and the first serial ports to files in them, so that no
// test, and no program a test starts, can reach the user's files or a real
// printer. ORVOLINK_TEST_DISPATCHER=library has the program wait in the
// library's own event dispatcher instead of Qt's.
#include "polleventdispatcher.h"
#include "testsupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char **argv)
{
    // A reader that goes away fails the write with EPIPE, as in the utility,
    // instead of ending the test program.
    std::signal(SIGPIPE, SIG_IGN);
    if (!TestEnvironment::setUp())
        return 2;
    int status = 0;
    {
        if (qEnvironmentVariable("ORVOLINK_TEST_DISPATCHER") == QLatin1String("library"))
            PollEventDispatcher::installOnCurrentThread();
        QCoreApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    TestEnvironment::tearDown();
    return status;
}
