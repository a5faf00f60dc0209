// OrvoComm_Print over the file and parallel channels, against real files,
// FIFOs and devices.
#include "devicemap.h"
#include "enumerations.h"
#include "messagesink.h"
#include "orvocomm.h"
#include "orvolink.h"
#include "printersource.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

// Builds a control with the real output channels and an empty job. Tests that choose neither a
// protocol nor a port, such as the one with the FIFO, rely on the defaults leading to LPT1.
std::unique_ptr<OrvoComm> newControl()
{
    return std::make_unique<OrvoComm>(OrvoCommServices{
        std::make_shared<FixedPrinterSource>(), OrvoLink::channelFactory(), standardErrorMessageSink()});
}

// Holds the values 0 to 255 once each, so a channel that stops at a zero byte or converts line
// ends is caught by a plain comparison.
QByteArray everyByte()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    return all;
}

// Everything waiting in a FIFO whose writer has come and gone.
QByteArray drain(int fd)
{
    QByteArray bytes;
    char chunk[4096];
    for (;;) {
        // A result of 0 means that the FIFO is empty and no writer is left. On a non-blocking
        // descriptor a writer that is still there gives -1 instead, which ends the loop as well;
        // the bytes read so far are returned either way.
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return bytes;
        bytes.append(chunk, n);
    }
}

// QDir::System brings in descriptors that lead to devices, FIFOs and sockets, which Files alone
// leaves out. The number only means something next to an earlier count.
int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// GoogleTest builds the fixture anew for each test, so files and device maps do not carry over
// between tests. path() only forms a name inside the folder and creates nothing.
class Dispatch : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    TemporaryUserConfig config;
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
};

} // namespace

TEST_F(Dispatch, PrintToFileWritesExactlyTheJobAndReplacesOldBytes)
{
    const QString out = path("job.prn");
    // With 1000 old bytes under a job of 10, an output written in place without being emptied
    // would leave 990 of them behind and fail the comparison.
    writeWholeFile(out, QByteArray(1000, 'o'));
    auto c = newControl();
    c->setProtocol(OC_File);
    c->setOutputFile(out);
    // The bytes 0 to 9, so the job begins with a zero byte.
    const QByteArray job = everyByte().left(10);
    c->OrvoComm_Output(job);
    ASSERT_FALSE(c->OrvoComm_Print().isError());
    EXPECT_TRUE(sameBytes(job, readWholeFile(out)));

    // An empty job still creates, or empties, the file.
    c->OrvoComm_InitialisePrintJob();
    ASSERT_FALSE(c->OrvoComm_Print().isError());
    EXPECT_EQ(QFileInfo(out).size(), 0);
    // The file above existed and had to be emptied; this one does not exist yet, so the empty job
    // has to create it.
    c->setOutputFile(path("new.prn"));
    ASSERT_FALSE(c->OrvoComm_Print().isError());
    EXPECT_TRUE(QFileInfo::exists(path("new.prn")));
}

TEST_F(Dispatch, PrintingTwiceDeliversTheSameBytesAndKeepsTheBuffer)
{
    // A FIFO shows each delivery separately.
    const QString fifo = path("lpt1");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    config.writeDeviceMap(QStringLiteral("LPT1=%1\n").arg(fifo));
    auto c = newControl();
    // Filled once, outside the loop: the second round can only pass if the first print left the
    // buffer as it was.
    c->OrvoComm_Output(everyByte());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The read end is open before the print, without waiting for a
        // writer, so a print that never opens the FIFO fails the test
        // instead of holding it.
        const int readEnd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(readEnd, 0);
        const OrvoError err = c->OrvoComm_Print();
        // Read only after the print has returned. The 256 bytes fit into the FIFO's own buffer, so
        // the writer does not have to wait for a reader.
        const QByteArray received = drain(readEnd);
        ::close(readEnd);
        ASSERT_FALSE(err.isError()) << err.toString().toStdString();
        // No line end follows the job.
        EXPECT_TRUE(sameBytes(everyByte(), received));
    }
    EXPECT_TRUE(sameBytes(everyByte(), c->printJob()));
}

TEST_F(Dispatch, ParallelPortsFollowTheDeviceMap)
{
    // LPT3 stands first, in lower case and with blanks, so the port has to be found by its name
    // and not by its place in the map.
    config.writeDeviceMap(QStringLiteral("# test printers\nlpt3 = %1\n\nLPT1=%2\n")
                              .arg(path("third"), path("first")));
    // The old text has 12 characters and the job 3 bytes, so the exact comparison below also shows
    // that nothing of the old contents remains.
    writeWholeFile(path("third"), "old contents");
    writeWholeFile(path("first"), QByteArray());
    auto c = newControl();
    c->setParallelPortNum(3);
    c->OrvoComm_Command(OC_FULL_CUT);
    ASSERT_FALSE(c->OrvoComm_Print().isError());
    EXPECT_TRUE(sameBytes(hexBytes("1B 64 30"), readWholeFile(path("third"))));
    EXPECT_TRUE(readWholeFile(path("first")).isEmpty());
}

// Makes each print fail at a different point: before a device is chosen, while it is opened, or
// while it is written. Besides the number and the reason, each row checks the error's figures, the
// open descriptors and the kept job.
TEST_F(Dispatch, FailuresReachTheCallerWithTheirNumberAndReason)
{
    struct Row {
        const char *what;
        qint32 protocol;
        qint16 parallelPort;
        QString outputFile;
        int error;
        const char *mentions;
        bool mayHavePrinted;
    };
    // The rows for LPT4 and for the full output file depend on this device; an ordinary file of
    // that name would simply take the job.
    if (!isCharacterDevice(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "/dev/full is not the character device that refuses every byte here";
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    // LPT2 names a path that is never created, so it fails on opening, while LPT4 opens and fails
    // on writing.
    config.writeDeviceMap(QStringLiteral("LPT2=%1\nLPT4=/dev/full\n").arg(path("no-such-device")));
    // Whether the printer may have printed: only once the output was open
    // for writing in place; a failure before that, or a replaced file left
    // as it was, took none of the job.
    const Row rows[] = {
        {"no parallel port chosen", OC_DirectParallel, 0, {}, OrvoError::BadFileName, "parallel", false},
        {"device that does not exist", OC_DirectParallel, 2, {}, OrvoError::FileNotFound,
         "no-such-device", false},
        // A device node that reports itself full is a printer out of paper
        // or offline, never a full disk.
        {"printer device that is full", OC_DirectParallel, 4, {}, OrvoError::DeviceIoError,
         "LPT4 (from ", true},
        {"printer device that is full, as the reason", OC_DirectParallel, 4, {}, OrvoError::DeviceIoError,
         "cannot write '/dev/full': the printer is out of paper or offline (No space left on device)", true},
        {"folder that does not exist", OC_File, 1, path("missing/out.prn"),
         OrvoError::PathNotFound, "missing/out.prn", false},
        {"path that is a folder", OC_File, 1, path("folder"), OrvoError::PathFileAccessError,
         "folder", false},
        {"a full device as the output file", OC_File, 1, QStringLiteral("/dev/full"), OrvoError::DeviceIoError,
         "'/dev/full': the printer is out of paper or offline", true},
        {"no output file", OC_File, 1, QString(), OrvoError::BadFileName, "output file", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto c = newControl();
        c->setProtocol(row.protocol);
        c->setParallelPortNum(row.parallelPort);
        c->setOutputFile(row.outputFile);
        c->OrvoComm_Output("job");
        // Counted after the control is built, so that descriptors it may hold for itself are in
        // both counts.
        const int descriptors = openDescriptorCount();
        const OrvoError err = c->OrvoComm_Print();
        EXPECT_EQ(err.number(), row.error) << err.toString().toStdString();
        EXPECT_TRUE(err.description().contains(QLatin1String(row.mentions)))
            << err.description().toStdString();
        // An ASSERT, because the figures are read through the optional right below. Failures
        // before the output was opened must carry them too.
        ASSERT_TRUE(err.figures().has_value()) << err.toString().toStdString();
        // The size of the whole job, "job", and not the number of bytes that got out.
        EXPECT_EQ(err.figures()->total, 3);
        EXPECT_EQ(err.figures()->mayHavePrinted(), row.mayHavePrinted) << err.toString().toStdString();
        // The output is closed on the failing path too.
        EXPECT_EQ(openDescriptorCount(), descriptors);
        EXPECT_TRUE(sameBytes("job", c->printJob()));
    }
    // A device is never created by a print.
    EXPECT_FALSE(QFileInfo::exists(path("no-such-device")));
}

TEST_F(Dispatch, UnknownProtocolCodesAreAnErrorAndDeliverNothing)
{
    // Without a channel the job would silently go nowhere.
    for (qint32 code : {5, -1}) {
        SCOPED_TRACE(code);
        auto c = newControl();
        c->setOutputFile(path("never.prn"));
        c->OrvoComm_Output("job");
        c->setProtocol(code);
        bool ended = false;
        // Records whether a delivery was announced as ended. A refused code must not do so,
        // because no delivery begins, whereas one that starts and fails does signal its end.
        QObject::connect(c.get(), &OrvoComm::deliveryEnded, [&] { ended = true; });
        const OrvoError err = c->OrvoComm_Print();
        EXPECT_EQ(err.number(), OrvoError::InvalidPropertyValue);
        EXPECT_TRUE(err.description().contains(QStringLiteral("no output channel for protocol %1").arg(code)))
            << err.description().toStdString();
        EXPECT_FALSE(ended);
        EXPECT_TRUE(sameBytes("job", c->printJob()));
    }
    EXPECT_FALSE(QFileInfo::exists(path("never.prn")));
}

TEST_F(Dispatch, AControlWithoutChannelsSaysTheChannelIsNotAvailable)
{
    // Built from a printer source alone, the control has no channel factory. Known protocols then
    // give NotAvailable, which keeps them apart from an unknown code's InvalidPropertyValue.
    OrvoComm c(std::make_shared<FixedPrinterSource>());
    for (qint32 code : {OC_DirectParallel, OC_DirectSerial, OC_TCPIP, OC_Spooler, OC_File}) {
        SCOPED_TRACE(code);
        c.setProtocol(code);
        const OrvoError err = c.OrvoComm_Print();
        EXPECT_EQ(err.number(), OrvoError::NotAvailable);
        EXPECT_TRUE(err.description().contains(QLatin1String("not available")));
    }
}

TEST_F(Dispatch, EveryDeliveryEndsOnceWithTheErrorTheCallerGets)
{
    auto c = newControl();
    c->setProtocol(OC_File);
    QList<OrvoError> ends;
    // A lambda connected without a context object runs directly inside the signal, so the list is
    // complete when OrvoComm_Print() returns and no event loop is needed.
    QObject::connect(c.get(), &OrvoComm::deliveryEnded, [&](const OrvoError &e) { ends << e; });
    c->setOutputFile(path("out.prn"));
    EXPECT_FALSE(c->OrvoComm_Print().isError());
    c->setOutputFile(path("missing/out.prn"));
    const OrvoError failed = c->OrvoComm_Print();
    // Two prints, one good and one failing, must give exactly two signals. The ASSERT also guards
    // the indexing below.
    ASSERT_EQ(ends.size(), 2);
    EXPECT_FALSE(ends[0].isError());
    EXPECT_EQ(ends[1], failed);
    // The failed print must not leave the control marked as busy.
    EXPECT_FALSE(c->isDelivering());
}
