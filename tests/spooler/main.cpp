// The spooler tests: one private scheduler for the whole program.
#include "spoolerenvironment.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    // Nothing of the user's: settings, data, state (the common test
    // environment, its ports mapped to files) and the spooler client's own
    // files (~/.cups), all in a folder of this run.
    std::signal(SIGPIPE, SIG_IGN);
    if (!TestEnvironment::setUp())
        return 1;
    qputenv("HOME", QFile::encodeName(TestEnvironment::root()));

    SpoolerEnvironment::instance();
    const int status = RUN_ALL_TESTS();
    TestEnvironment::tearDown();
    return status;
}
