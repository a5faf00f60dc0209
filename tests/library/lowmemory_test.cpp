// Memory running out under a host: a host program limits its own address
// space and calls the C interface with values that cannot be held. Each call
// returns 7 "Out of memory" and changes nothing; no exception ends the host.
#include "testsupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(CInterface, MemoryRunningOutIsErrorSevenAndChangesNothing)
{
    const struct {
        const char *which;
        bool limitsItsAddressSpace;
    } cases[] = {
        {"output", true},  // OrvoComm_Output of 256 MB
        {"let", true},     // PrinterIP of 256 MB
        {"length", false}, // a text of 2^62 bytes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.which);
#ifdef ORVOLINK_SANITIZED
        // The sanitizers' shadow memory leaves no address space to limit.
        if (c.limitsItsAddressSpace)
            continue;
#endif
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QProcess host;
        host.setProcessChannelMode(QProcess::MergedChannels);
        host.start(QStringLiteral(LOWMEMORY_HOST),
                   {QString::fromLatin1(c.which), dir.filePath(QStringLiteral("job.prn"))});
        ASSERT_TRUE(host.waitForStarted(10000));
        if (!host.waitForFinished(60000)) {
            host.kill();
            host.waitForFinished(10000);
            FAIL() << "the host did not end";
        }
        const std::string out = host.readAll().toStdString();
        // An exception that crossed the interface ends the host with a signal.
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << out;
        EXPECT_EQ(host.exitCode(), 0) << out;
    }
}
