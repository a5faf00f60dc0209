// Direct Serial: over real ptys where a pty can show it (bytes, sizes, missing
// and busy devices, a line nobody reads), and over a fake component for what
// no pty can show (CTS changes, a full transmit buffer, line settings a pty
// refuses, the can-send wait).
#include "enumerations.h"
#include "messagesink.h"
#include "orvocomm.h"
#include "orvolink.h"
#include "printersource.h"
#include "ptypair.h"
#include "serialchannel.h"
#include "testsupport.h"
#include "ttyserialport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/file.h>
#include <termios.h>

using namespace Qt::StringLiterals;

namespace {

// The 256 bytes include zero, newline, carriage return and the XON and XOFF codes, which a line
// still set up for text would drop, translate or act on.
QByteArray everyByte()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    return all;
}

// Builds a control whose channels reach real devices. The hash maps a port name such as COM1 to a
// device path; with no entries the name is looked up in the device map of the user's
// configuration, which is how the first test reaches COM3.
std::unique_ptr<OrvoComm> serialControl(QHash<QString, QString> devices = {})
{
    auto c = std::make_unique<OrvoComm>(OrvoCommServices{std::make_shared<FixedPrinterSource>(),
                                                         OrvoLink::channelFactory(std::move(devices)),
                                                         std::make_shared<FunctionMessageSink>([](const QString &) {})});
    c->setProtocol(OC_DirectSerial);
    return c;
}

// QDir::System is needed because ptys, pipes and sockets are not regular files and would be left
// out of the list. The number by itself means little: the tests compare a count from before a
// print with one from after it to find a descriptor left open.
int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

class SerialOverPty : public ::testing::Test
{
protected:
    // As a member it is set up before the test body and lasts until after it. gtest builds a new
    // fixture for each test, so each one gets its own.
    TemporaryUserConfig config;
};

} // namespace

TEST_F(SerialOverPty, JobsOfEverySizeArriveUnchanged)
{
    // Each block of 256 bytes is shifted by one against the block before: byte 0 is 0, byte 1 is
    // 7, byte 256 is (1792 + 1) & 0xFF = 1. A lost, repeated or swapped block therefore shows in
    // the comparison, which a pattern repeating every 256 bytes would hide.
    QByteArray largest;
    for (int i = 0; i < SerialChannel::kMostBytes; ++i)
        largest.append(char((i * 7 + i / 256) & 0xFF));
    const struct {
        const char *what;
        QByteArray job;
    } rows[] = {
        {"every byte value", everyByte()},
        // More than the pty takes at once.
        {"the largest job, 32,767 bytes", largest},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        PtyPair pty;
        // Port 3 through the user's device map.
        config.writeDeviceMap(QStringLiteral("COM3=%1\n").arg(pty.path()));
        auto c = serialControl();
        c->setSerialPortNum(3);
        c->OrvoComm_Output(row.job);
        // Starts below zero so that a first report of 0 bytes done passes the check that progress
        // does not go backwards.
        qint64 lastProgress = -1;
        QObject::connect(c.get(), &OrvoComm::deliveryProgress, [&](qint64 done, qint64 total) {
            EXPECT_EQ(total, row.job.size());
            EXPECT_GE(done, lastProgress);
            lastProgress = done;
        });
        // The reader has to be set up before the print, because OrvoComm_Print returns only when
        // the delivery has ended, and the largest job does not fit into the pty unread.
        pty.startReading(row.job.size());
        const OrvoError err = c->OrvoComm_Print();
        ASSERT_FALSE(err.isError()) << err.toString().toStdString();
        EXPECT_TRUE(sameBytes(row.job, pty.received()));
        // The last report has to reach the full size: a job that ends without saying so would
        // leave a progress display short of its end.
        EXPECT_EQ(lastProgress, row.job.size());
        EXPECT_FALSE(c->isDelivering());
    }
}

TEST_F(SerialOverPty, AJobOverThirtyTwoThousandSevenHundredSixtySevenBytesIsRefusedOnceThePortIsOpenAndNothingIsWritten)
{
    // 32768 is the first size over the limit of 32767; 1 MiB is far beyond it.
    for (const qsizetype size : {qsizetype(32768), qsizetype(1024 * 1024)}) {
        SCOPED_TRACE(size);
        PtyPair pty;
        bool opened = false;
        TtySerialPort::Options options;
        // The port asks for its device as part of opening, so this callback doubles as a witness
        // that the refusal came after the open was begun and not before.
        options.device = [&](qint16) -> Result<DeviceMap::Device> {
            opened = true;
            return DeviceMap::Device{pty.path(), {}};
        };
        auto c = std::make_unique<OrvoComm>(OrvoCommServices{
            std::make_shared<FixedPrinterSource>(),
            [&](qint32) -> std::unique_ptr<OutputChannel> {
                return std::make_unique<SerialChannel>(std::make_unique<TtySerialPort>(options));
            },
            {}});
        c->setProtocol(OC_DirectSerial);
        c->OrvoComm_Output(QByteArray(size, 'x'));
        pty.startReading(1, 300);
        const OrvoError err = c->OrvoComm_Print();
        EXPECT_EQ(err.number(), OrvoError::Overflow) << err.toString().toStdString();
        EXPECT_TRUE(err.description().startsWith(
            QStringLiteral("Overflow: a Direct Serial job holds at most 32767 bytes, this one %1").arg(size)))
            << err.toString().toStdString();
        ASSERT_TRUE(err.figures().has_value());
        EXPECT_EQ(err.figures()->total, size);
        // Nothing has gone to the line, so the error must tell the caller that printing again
        // cannot give a second copy.
        EXPECT_FALSE(err.figures()->mayHavePrinted());
        EXPECT_TRUE(opened) << "refused before the port was opened";
        EXPECT_TRUE(pty.received().isEmpty()) << pty.received().size() << " bytes were written";
        // The port locks its device while it is open. An flock lock belongs to the open file and
        // not to the process, so the test's own slave descriptor conflicts with a lock the port
        // still holds. LOCK_NB makes that a failure instead of a hang.
        EXPECT_EQ(::flock(pty.slave(), LOCK_EX | LOCK_NB), 0) << "the port was left open";
        // The job is kept for the next try.
        EXPECT_EQ(c->jobToDeliver().size(), size);
    }
}

TEST_F(SerialOverPty, AnEmptyJobOpensAndClosesThePort)
{
    PtyPair pty;
    auto c = serialControl({{QStringLiteral("COM1"), pty.path()}});
    // Counted after the control and the pty exist, so that only what the print itself opens can
    // change the number.
    const int descriptors = openDescriptorCount();
    // No output was added, so the job holds no bytes. The print still has to succeed after going
    // through the open and the close.
    ASSERT_FALSE(c->OrvoComm_Print().isError());
    EXPECT_EQ(openDescriptorCount(), descriptors);
    // Closed: the port can be locked by someone else now.
    EXPECT_EQ(::flock(pty.slave(), LOCK_EX | LOCK_NB), 0);
}

TEST_F(SerialOverPty, PortsThatCannotBeUsedFailWithTheReasonAndCloseEverything)
{
    PtyPair busy;
    // The lock taken here through the test's own descriptor plays the other program that is using
    // the port. It is held until the pair goes away at the end of the test.
    ASSERT_EQ(::flock(busy.slave(), LOCK_EX | LOCK_NB), 0);
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(QStringLiteral("not-a-tty"));
    writeWholeFile(plainFile, "x");
    PtyPair pty;

    // Each row needs the error number and a piece of text that lets the user find the cause: the
    // path, the state of the device or the settings as they were sent. A parity of -1 means none
    // selected and leaves its field blank, hence two commas in a row in "9600,,8,1".
    const struct {
        const char *what;
        QString device;
        std::function<void(OrvoComm &)> setup;
        int number;
        QString mentions;
    } rows[] = {
        {"missing device", dir.filePath(QStringLiteral("ttyMissing")), {}, OrvoError::FileNotFound, QStringLiteral("ttyMissing")},
        {"device in use", busy.path(), {}, OrvoError::DeviceUnavailable, QStringLiteral("in use")},
        {"not a serial device", plainFile, {}, OrvoError::PathFileAccessError, QStringLiteral("not-a-tty")},
        {"line settings the pty refuses", pty.path(),
         [](OrvoComm &c) { ASSERT_FALSE(c.setDataBits(OC_DATABITS_7).isError()); }, OrvoError::InvalidPropertyValue,
         QStringLiteral("9600,N,7,1")},
        {"no parity selected", pty.path(),
         [](OrvoComm &c) { ASSERT_FALSE(c.setParity(-1).isError()); }, OrvoError::InvalidPropertyValue,
         QStringLiteral("9600,,8,1")},
        {"a port field that is no number", pty.path(),
         [](OrvoComm &c) { c.editPanel([](PanelState &p) { p.comPortText = QStringLiteral("one"); }); },
         OrvoError::TypeMismatch, QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        auto c = serialControl({{QStringLiteral("COM1"), row.device}});
        // Rows that fail because of the device alone have an empty function here, and calling an
        // empty std::function throws.
        if (row.setup)
            row.setup(*c);
        c->OrvoComm_Output("job");
        // A print that fails before its first byte still has to report its end exactly once, with
        // the same error that it returns, so that a listener and the caller agree.
        QList<OrvoError> ends;
        QObject::connect(c.get(), &OrvoComm::deliveryEnded, [&](const OrvoError &e) { ends << e; });
        const int descriptors = openDescriptorCount();
        const OrvoError err = c->OrvoComm_Print();
        EXPECT_EQ(err.number(), row.number) << err.toString().toStdString();
        EXPECT_TRUE(err.description().contains(row.mentions)) << err.description().toStdString();
        ASSERT_EQ(ends.size(), 1);
        EXPECT_EQ(ends[0], err);
        EXPECT_EQ(openDescriptorCount(), descriptors);
        // The job is still there after the failure, so the user can correct the port and print
        // again without building it anew.
        EXPECT_TRUE(sameBytes("job", c->printJob()));
    }
}

TEST_F(SerialOverPty, ClosingWaitsUntilEveryQueuedByteHasLeft)
{
    // Less than the transmit buffer, more than the pty takes at once: the
    // job is all queued when the port closes, and the reader comes late.
    PtyPair pty;
    auto c = serialControl({{QStringLiteral("COM1"), pty.path()}});
    // 251 is a prime, so the pattern does not line up with buffer sizes that are powers of two:
    // byte 256 is 5 and byte 4096 is 80. A chunk sent twice or left out is then visible.
    QByteArray job;
    for (int i = 0; i < SerialChannel::kMostBytes; ++i)
        job.append(char(i % 251));
    c->OrvoComm_Output(job);
    pty.startReading(job.size(), 20000, 300);
    const OrvoError err = c->OrvoComm_Print();
    ASSERT_FALSE(err.isError()) << err.toString().toStdString();
    EXPECT_TRUE(sameBytes(job, pty.received()));
}

TEST_F(SerialOverPty, ClosingWaitsUntilTheDriverHasSentWhatItHolds)
{
    // A pty shows no driver queue; the seam shows one that holds bytes
    // until the line has sent them.
    PtyPair pty;
    bool lineHolds = true;
    int looks = 0;
    TtySerialPort::Options options;
    options.device = [&](qint16) -> Result<DeviceMap::Device> { return DeviceMap::Device{pty.path(), {}}; };
    // Stands for the number of bytes the driver still holds: 100 until the line is let go, then 0.
    // Counting the calls lets the timer below release the line after the close has really started
    // to wait.
    options.driverQueue = [&](int) {
        ++looks;
        return lineHolds ? 100 : 0;
    };
    // Far longer than the test needs, so that the first job can end only by the queue running
    // empty and not by the deadline.
    options.drainStallMs = 60000;
    auto c = std::make_unique<OrvoComm>(OrvoCommServices{
        std::make_shared<FixedPrinterSource>(),
        [&](qint32) -> std::unique_ptr<OutputChannel> {
            return std::make_unique<SerialChannel>(std::make_unique<TtySerialPort>(options));
        },
        {}});
    c->setProtocol(OC_DirectSerial);
    c->OrvoComm_Output("job");
    pty.startReading(3, 20000);
    // The line sends its last bytes only after the close has looked a few times.
    QTimer sent;
    // The timer fires from the event loop that runs inside OrvoComm_Print. A close that blocked
    // without dispatching events would keep it from firing, and the line would hold its bytes
    // until the deadline.
    QObject::connect(&sent, &QTimer::timeout, [&] {
        if (looks >= 3)
            lineHolds = false;
    });
    sent.start(1);
    const OrvoError err = c->OrvoComm_Print();
    ASSERT_FALSE(err.isError()) << err.toString().toStdString();
    EXPECT_FALSE(lineHolds) << "the port closed while the driver still held bytes";
    EXPECT_TRUE(sameBytes("job", pty.received()));

    // A driver that never sends them ends the job at the stall deadline.
    options.drainStallMs = 200;
    lineHolds = true;
    // The count of looks is not reset and is already at 3 or more, so the next tick of a running
    // timer would release the line again and the stall would not happen.
    sent.stop();
    auto stuck = std::make_unique<OrvoComm>(OrvoCommServices{
        std::make_shared<FixedPrinterSource>(),
        [&](qint32) -> std::unique_ptr<OutputChannel> {
            return std::make_unique<SerialChannel>(std::make_unique<TtySerialPort>(options));
        },
        {}});
    stuck->setProtocol(OC_DirectSerial);
    stuck->OrvoComm_Output("job");
    const OrvoError timeout = stuck->OrvoComm_Print();
    EXPECT_EQ(timeout.number(), OrvoError::DeviceTimeout) << timeout.toString().toStdString();
    // The 100 is the answer of the driver queue above, not the size of the job, which is 3 bytes.
    EXPECT_TRUE(timeout.description().contains(QLatin1String("took none of the last 100 bytes")))
        << timeout.toString().toStdString();
    EXPECT_EQ(::flock(pty.slave(), LOCK_EX | LOCK_NB), 0) << "the port was left open";
}

TEST_F(SerialOverPty, ALineNobodyReadsEndsWithDeviceTimeout)
{
    // Held in the transmit buffer at the close, or held back by a full one.
    for (const qsizetype buffer : {qsizetype(64 * 1024), qsizetype(4096)}) {
        SCOPED_TRACE(buffer);
        PtyPair pty;
        TtySerialPort::Options options;
        options.device = [&](qint16) -> Result<DeviceMap::Device> { return DeviceMap::Device{pty.path(), {}}; };
        options.drainStallMs = 300;
        options.outBufferSize = buffer;
        SerialChannel::Options channelOptions;
        channelOptions.canSendStallMs = 300;
        auto c = std::make_unique<OrvoComm>(OrvoCommServices{
            std::make_shared<FixedPrinterSource>(),
            [&](qint32) -> std::unique_ptr<OutputChannel> {
                return std::make_unique<SerialChannel>(std::make_unique<TtySerialPort>(options), channelOptions);
            },
            {}});
        c->setProtocol(OC_DirectSerial);
        c->OrvoComm_Output(QByteArray(SerialChannel::kMostBytes, 'x'));
        const OrvoError err = c->OrvoComm_Print();
        EXPECT_EQ(err.number(), OrvoError::DeviceTimeout) << err.toString().toStdString();
        EXPECT_EQ(::flock(pty.slave(), LOCK_EX | LOCK_NB), 0) << "the port was left open";
    }
}

TEST_F(SerialOverPty, TheLineSettingsFoundAtTheOpenAreBackAfterTheJobHoweverItEnded)
{
    // Both ways out of a job are covered, because a normal close and one given up at a deadline
    // each have to put the settings back.
    const struct {
        const char *what;
        QByteArray job;
        bool read;
        int number;
    } rows[] = {
        {"delivered", QByteArray(1000, 'x'), true, OrvoError::None},
        // Given up at the stall deadline with bytes still queued.
        {"nobody reads", QByteArray(SerialChannel::kMostBytes, 'x'), false, OrvoError::DeviceTimeout},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        PtyPair pty;
        // A line as a terminal leaves it: canonical, echoing, newline
        // translation, another speed: nothing like the raw 9600 of the job.
        termios known{};
        ASSERT_EQ(::tcgetattr(pty.slave(), &known), 0);
        // The flags are assigned and not added to, so the line starts from a known state whatever
        // the system gives a new pty.
        known.c_iflag = ICRNL | IXON;
        known.c_oflag = OPOST | ONLCR;
        known.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
        known.c_cc[VMIN] = 1;
        known.c_cc[VTIME] = 5;
        ASSERT_EQ(::cfsetspeed(&known, B4800), 0);
        ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &known), 0);
        // The driver may adjust what it is given, and tcsetattr reports success if it could apply
        // at least one of the changes. Reading the values back keeps such adjustments from looking
        // like a failed restore at the end.
        ASSERT_EQ(::tcgetattr(pty.slave(), &known), 0); // as the pty keeps them

        TtySerialPort::Options options;
        options.device = [&](qint16) -> Result<DeviceMap::Device> { return DeviceMap::Device{pty.path(), {}}; };
        options.drainStallMs = 300;
        auto c = std::make_unique<OrvoComm>(OrvoCommServices{
            std::make_shared<FixedPrinterSource>(),
            [&](qint32) -> std::unique_ptr<OutputChannel> {
                return std::make_unique<SerialChannel>(std::make_unique<TtySerialPort>(options),
                                                       SerialChannel::Options{300});
            },
            {}});
        c->setProtocol(OC_DirectSerial);
        c->OrvoComm_Output(row.job);
        if (row.read)
            pty.startReading(row.job.size());
        // The settings can be seen only while the job is under way, so they are sampled on each
        // progress report, and one raw sample is enough. They belong to the terminal and not to a
        // descriptor, so the test's own slave descriptor shows what the port has set. Without this
        // check a port that changed nothing would pass the comparison below.
        bool rawDuringTheJob = false;
        QObject::connect(c.get(), &OrvoComm::deliveryProgress, [&] {
            termios now{};
            if (::tcgetattr(pty.slave(), &now) == 0 && !(now.c_lflag & (ICANON | ECHO)) && !(now.c_oflag & OPOST))
                rawDuringTheJob = true;
        });
        const OrvoError err = c->OrvoComm_Print();
        EXPECT_EQ(err.number(), row.number) << err.toString().toStdString();
        // In the other row no reader was started, so there is nothing to compare.
        if (row.read) {
            EXPECT_TRUE(sameBytes(row.job, pty.received()));
        }
        EXPECT_TRUE(rawDuringTheJob) << "the job did not go out with its own settings";

        termios after{};
        ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
        EXPECT_EQ(after.c_iflag, known.c_iflag);
        EXPECT_EQ(after.c_oflag, known.c_oflag);
        EXPECT_EQ(after.c_lflag, known.c_lflag);
        EXPECT_EQ(after.c_cflag, known.c_cflag);
        EXPECT_EQ(::cfgetospeed(&after), B4800);
        EXPECT_EQ(after.c_cc[VMIN], known.c_cc[VMIN]);
        EXPECT_EQ(after.c_cc[VTIME], known.c_cc[VTIME]);
    }
}

TEST_F(SerialOverPty, ALineThatHangsUpBeforeTheLastByteLeftFailsThePrintAtOnce)
{
    // The bytes are with the driver when the line hangs up (an adapter
    // unplugged): whether the last of them went out is not known.
    PtyPair pty;
    TtySerialPort::Options options;
    options.device = [&](qint16) -> Result<DeviceMap::Device> { return DeviceMap::Device{pty.path(), {}}; };
    // Used as a hook here: the port asks for the driver's queue once it has handed over its bytes,
    // which is the moment the hang-up is wanted. The answer 0 says that nothing is queued, so the
    // error has to come from the line itself and not from a stalled count.
    options.driverQueue = [&](int) {
        pty.hangUp();
        return 0;
    };
    // Twice the 30 seconds allowed below, so a print that sat out the deadline cannot be mistaken
    // for one that noticed the hang-up.
    options.drainStallMs = 60000;
    auto c = std::make_unique<OrvoComm>(OrvoCommServices{
        std::make_shared<FixedPrinterSource>(),
        [&](qint32) -> std::unique_ptr<OutputChannel> {
            return std::make_unique<SerialChannel>(std::make_unique<TtySerialPort>(options));
        },
        {}});
    c->setProtocol(OC_DirectSerial);
    c->OrvoComm_Output("job");
    // The master is still open at this point and is counted; the hang-up closes it during the
    // print, which is why one less is expected afterwards.
    const int descriptors = openDescriptorCount();
    QElapsedTimer clock;
    clock.start();
    const OrvoError err = c->OrvoComm_Print();
    EXPECT_LT(clock.elapsed(), 30000) << "the print waited for a stall deadline";
    EXPECT_EQ(err.number(), OrvoError::DeviceIoError) << err.toString().toStdString();
    EXPECT_TRUE(err.description().contains(QStringLiteral("cannot wait for the last byte to leave '%1'").arg(pty.path())))
        << err.toString().toStdString();
    EXPECT_TRUE(err.description().contains(QLatin1String("Input/output error"))) << err.toString().toStdString();
    // Closed, as the master the hang-up closed.
    EXPECT_EQ(openDescriptorCount(), descriptors - 1);
}

TEST(SerialSettingsText, TheComponentTakesWhatALineCanDoAndRefusesTheRest)
{
    // The four fields are speed, parity, data bits and stop bits. The refused rows have a blank
    // field, a value outside the accepted ones, a field too few or too many, or a leading space.
    // The parity letter may be lower case. Settings with a blank field can reach this parser,
    // since the control builds such text when nothing is selected.
    const struct {
        const char *text;
        bool accepted;
    } rows[] = {
        {"9600,N,8,1", true}, {"19200,E,7,1", true}, {"1200,O,8,2", true}, {"14400,n,8,1", true},
        {"38400,M,5,1", true}, {"9600,,8,1", false}, {",N,8,1", false}, {"9601,N,8,1", false},
        {"9600,X,8,1", false}, {"9600,N,9,1", false}, {"9600,N,8,3", false}, {"9600,N,8", false},
        {"9600,N,8,1,1", false}, {" 9600,N,8,1", false}, {"", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        const auto parsed = TtySerialPort::parseSettings(QLatin1String(row.text));
        EXPECT_EQ(parsed.ok(), row.accepted);
        if (!parsed.ok()) {
            EXPECT_EQ(parsed.error().number(), OrvoError::InvalidPropertyValue);
            EXPECT_TRUE(parsed.error().description().contains(QLatin1String(row.text)));
        }
    }
}

// --- A fake component, for what a pty cannot show ---------------------------------

namespace {

// Answers at once and from inside the call, with no device and no timing of its own. It records
// the order of the calls and the bytes it took, and a test makes it misbehave through its public
// fields.
class FakeSerialComponent : public SerialComponent
{
public:
    QStringList calls;
    QByteArray written;
    // Empty means that CTS cannot be read, which is a different case from a CTS that is low.
    std::optional<bool> cts;
    // Output number n (0-based) reports a full transmit buffer first.
    qsizetype fullAt = -1;
    // Output number n fails as a device that went away.
    qsizetype failAt = -1;
    bool open = false;

    OrvoError setSettings(const QString &text) override
    {
        calls << QStringLiteral("Settings=") + text;
        return {};
    }
    OrvoError setCommPort(qint16 port) override
    {
        calls << QStringLiteral("CommPort=%1").arg(port);
        return {};
    }
    OrvoError setPortOpen(bool o) override
    {
        calls << QStringLiteral("PortOpen=%1").arg(o ? QStringLiteral("True") : QStringLiteral("False"));
        open = o;
        return {};
    }
    // Recorded with the same text as a plain close, so the tests do not depend on which of the two
    // the channel uses. The closed signal comes before this call returns, so a caller must be
    // ready for it by then.
    void closeWhenSent() override
    {
        calls << QStringLiteral("PortOpen=False");
        open = false;
        emit closed({});
    }
    bool portOpen() const override { return open; }
    OrvoError output(char byte) override
    {
        // Counted before the byte is added, so the first output is number 0. The numbering follows
        // the written bytes, and a test that clears them starts again at 0. The default of -1 in
        // fullAt and failAt matches no output.
        const qsizetype n = written.size();
        if (n == failAt) {
            const OrvoError gone{OrvoError::DeviceIoError, QStringLiteral("Device I/O error: the device went away")};
            // The failure is told twice, by the signal and by the return value, and the byte is
            // not recorded. The channel has to make a single end of the two.
            emit lineFailed(gone);
            return gone;
        }
        written.append(byte);
        emit bytesSent(written.size());
        // Raised after the byte was taken: with fullAt = 1 the bytes 0 and 1 are in, and the
        // channel must hold back from byte 2 on.
        if (n == fullAt)
            raise(comEventTxFull);
        return {};
    }
    qint16 commEvent() const override { return m_event; }
    std::optional<bool> ctsHolding() const override { return cts; }
    // Closes without the closed signal and leaves its own entry in the calls, so a test can tell a
    // port that was given up from one closed in the normal way.
    void abort() override
    {
        calls << QStringLiteral("abort");
        open = false;
    }

    void raise(qint16 event)
    {
        // The code has to be stored before the signal goes out, because onComm carries no argument
        // and a receiver has to ask commEvent() for it.
        m_event = event;
        emit onComm();
    }

private:
    qint16 m_event = 0;
};

// The two plain pointers own nothing: the channel owns the component and the control owns the
// channel. They must not be used after the control is gone.
struct FakeSerial {
    FakeSerialComponent *comm = nullptr;
    SerialChannel *channel = nullptr;
    std::unique_ptr<OrvoComm> control;
};

FakeSerial fakeSerialControl(int canSendStallMs = 2000)
{
    FakeSerial f;
    f.control = std::make_unique<OrvoComm>(OrvoCommServices{
        std::make_shared<FixedPrinterSource>(),
        [&f, canSendStallMs](qint32) -> std::unique_ptr<OutputChannel> {
            auto comm = std::make_unique<FakeSerialComponent>();
            f.comm = comm.get();
            auto channel = std::make_unique<SerialChannel>(std::move(comm), SerialChannel::Options{canSendStallMs});
            f.channel = channel.get();
            return channel;
        },
        {}});
    f.control->setProtocol(OC_DirectSerial);
    return f;
}

} // namespace

TEST(SerialChannelSteps, SettingsPortOpenOneOutputPerByteThenClose)
{
    // A value of -1 means nothing selected and leaves its field blank, so no speed, odd parity and
    // no data bits give ",O,,1". The fake takes any text; refusing it is left to the real port.
    // The stop bits are 1 in each row.
    const struct {
        qint32 baud, parity, bits;
        const char *port;
        const char *settings;
    } rows[] = {
        {OC_9600, OC_PARITY_NONE, OC_DATABITS_8, "1", "9600,N,8,1"},
        {OC_19200, OC_PARITY_EVEN, OC_DATABITS_7, "3", "19200,E,7,1"},
        {OC_9600, -1, OC_DATABITS_8, "3", "9600,,8,1"},
        {-1, OC_PARITY_ODD, -1, "2", ",O,,1"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.settings);
        FakeSerial f = fakeSerialControl();
        ASSERT_FALSE(f.control->setBaudRate(row.baud).isError());
        ASSERT_FALSE(f.control->setParity(row.parity).isError());
        ASSERT_FALSE(f.control->setDataBits(row.bits).isError());
        f.control->editPanel([&](PanelState &p) { p.comPortText = QLatin1String(row.port); });
        f.control->OrvoComm_Output("AB");
        ASSERT_FALSE(f.control->OrvoComm_Print().isError());
        // The whole list is compared, so an extra call or another order fails as well. Settings
        // and port number have to be in place before the port opens. Outputs are not listed; the
        // written bytes show them.
        EXPECT_EQ(f.comm->calls, (QStringList{QStringLiteral("Settings=") + QLatin1String(row.settings),
                                              QStringLiteral("CommPort=") + QLatin1String(row.port),
                                              u"PortOpen=True"_s, u"PortOpen=False"_s}));
        EXPECT_TRUE(sameBytes("AB", f.comm->written));
    }
}

TEST(SerialChannelSteps, TheCanSendFlagFollowsTheComponentsEvents)
{
    FakeSerial f = fakeSerialControl();
    f.control->OrvoComm_Output("x");
    ASSERT_FALSE(f.control->OrvoComm_Print().isError()); // makes the channel
    ASSERT_TRUE(f.channel->canSend());

    // Where CTS cannot be read, each change toggles the flag.
    f.comm->raise(SerialComponent::comEvCTS);
    EXPECT_FALSE(f.channel->canSend());
    f.comm->raise(SerialComponent::comEvCTS);
    EXPECT_TRUE(f.channel->canSend());
    // A full transmit buffer always stops it; other codes change nothing.
    f.comm->raise(SerialComponent::comEventTxFull);
    EXPECT_FALSE(f.channel->canSend());
    f.comm->raise(SerialComponent::comEventTxFull);
    EXPECT_FALSE(f.channel->canSend());
    f.comm->raise(1001);
    EXPECT_FALSE(f.channel->canSend());
    // Room in the buffer again lets it go on.
    f.comm->raise(SerialComponent::comEvSend);
    EXPECT_TRUE(f.channel->canSend());

    // Where CTS can be read, the flag takes its level, so that a missed
    // change cannot leave it inverted.
    f.comm->cts = true;
    f.comm->raise(SerialComponent::comEvCTS);
    f.comm->raise(SerialComponent::comEvCTS);
    EXPECT_TRUE(f.channel->canSend());
    f.comm->cts = false;
    f.comm->raise(SerialComponent::comEvCTS);
    EXPECT_FALSE(f.channel->canSend());
    f.comm->raise(SerialComponent::comEvSend);
    EXPECT_FALSE(f.channel->canSend()) << "room in the buffer does not override a low CTS";
}

TEST(SerialChannelSteps, AHeldBackJobWaitsWithEventsDispatchedUntilTheLineIsReady)
{
    FakeSerial f = fakeSerialControl();
    f.control->OrvoComm_Output("abcdef");
    // Empties the job again, so the first print makes the channel without writing a byte. The
    // output numbers of the fake therefore still start at 0 for the job that follows.
    f.control->OrvoComm_InitialisePrintJob();
    ASSERT_FALSE(f.control->OrvoComm_Print().isError());
    f.comm->calls.clear();

    // A full buffer after the second byte; the line is ready again later.
    f.control->OrvoComm_Output("abcdef");
    // Bytes a and b go out, then the flag turns false. The event at 100 ms turns it back on, well
    // within the default wait of 2000 ms.
    f.comm->fullAt = 1;
    bool uiRan = false;
    QTimer::singleShot(50, [&] { uiRan = true; });
    QTimer::singleShot(100, [&] {
        EXPECT_TRUE(sameBytes("ab", f.comm->written)) << "nothing is written while the flag is false";
        f.comm->raise(SerialComponent::comEvSend);
    });
    // A print from inside the wait is not mixed in: it waits for the job
    // under way, then sends its own.
    std::optional<OrvoError> nested;
    // Runs at 60 ms, while the first job is held back. Starting a new job here must not touch the
    // bytes of the delivery under way, which still have to go out as the full "abcdef". The event
    // at 100 ms arrives while this inner print is waiting.
    QTimer::singleShot(60, [&] {
        f.control->OrvoComm_InitialisePrintJob();
        f.control->OrvoComm_Output("XY");
        nested = f.control->OrvoComm_Print();
    });
    const OrvoError err = f.control->OrvoComm_Print();
    ASSERT_FALSE(err.isError()) << err.toString().toStdString();
    EXPECT_TRUE(uiRan);
    // Empty if the inner print did not come to its end before the outer one returned.
    ASSERT_TRUE(nested);
    EXPECT_FALSE(nested->isError()) << nested->toString().toStdString();
    EXPECT_TRUE(sameBytes("abcdefXY", f.comm->written));
    // The calls were cleared after the first, empty print, so the two opens are one for each of
    // the jobs that overlapped.
    EXPECT_EQ(f.comm->calls.count(QStringLiteral("PortOpen=True")), 2);
    EXPECT_EQ(f.comm->calls.last(), QStringLiteral("PortOpen=False"));
}

TEST(SerialChannelSteps, TheCanSendWaitHasADeadlineAndTheFlagOutlivesTheJob)
{
    FakeSerial f = fakeSerialControl(200);
    f.control->OrvoComm_Output("abc");
    f.comm = nullptr;
    ASSERT_FALSE(f.control->OrvoComm_Print().isError());
    f.comm->written.clear();
    f.comm->calls.clear();
    // CTS is unreadable in this fake, so the event toggles the flag from true to false. No event
    // follows to turn it back, and the next print has to run into its 200 ms deadline before its
    // first byte.
    f.comm->raise(SerialComponent::comEvCTS); // flag now false, between jobs

    const OrvoError err = f.control->OrvoComm_Print();
    EXPECT_EQ(err.number(), OrvoError::DeviceTimeout) << err.toString().toStdString();
    EXPECT_TRUE(f.comm->written.isEmpty());
    // After a timeout the port is given up with abort. A close that waits for queued bytes could
    // stall again on the same line.
    EXPECT_EQ(f.comm->calls.last(), QStringLiteral("abort")) << "the port is closed after the failure";
    EXPECT_FALSE(f.comm->open);
    // The flag is still false: a job does not reset it.
    EXPECT_FALSE(f.channel->canSend());
}

TEST(SerialChannelSteps, ALineThatFailsMidJobEndsItOnceAndClosesThePort)
{
    FakeSerial f = fakeSerialControl();
    f.control->OrvoComm_Output("abcdef");
    QList<OrvoError> ends;
    QObject::connect(f.control.get(), &OrvoComm::deliveryEnded, [&](const OrvoError &e) { ends << e; });
    ASSERT_FALSE(f.control->OrvoComm_Print().isError());
    f.comm->failAt = 3;
    // Starts the numbering again, so failAt = 3 hits the fourth byte, d, after a, b and c were
    // taken. The second print sends the same job, because a delivered job is kept.
    f.comm->written.clear();
    const OrvoError err = f.control->OrvoComm_Print();
    EXPECT_EQ(err.number(), OrvoError::DeviceIoError);
    EXPECT_TRUE(sameBytes("abc", f.comm->written));
    EXPECT_FALSE(f.comm->open);
    // One end for the print that worked and one for the print that failed, although the fake
    // reports the lost line both by signal and by return value.
    ASSERT_EQ(ends.size(), 2);
    EXPECT_EQ(ends[1], err);
}

TEST(SerialChannelSteps, ACancelledJobStopsAndClosesThePort)
{
    // A wait of 5 seconds keeps the can-send deadline out of the way, so the cancel after 50 ms is
    // what ends the job.
    FakeSerial f = fakeSerialControl(5000);
    f.control->OrvoComm_Output("abcdef");
    ASSERT_FALSE(f.control->OrvoComm_Print().isError());
    f.comm->written.clear();
    // The buffer is full after byte number 2, so a, b and c are out and the job is waiting when
    // the cancel comes. None of the remaining three bytes may follow.
    f.comm->fullAt = 2;
    QTimer::singleShot(50, [&] { f.control->cancelDelivery(); });
    const OrvoError err = f.control->OrvoComm_Print();
    EXPECT_EQ(err.number(), OrvoError::UserInterrupt);
    EXPECT_TRUE(sameBytes("abc", f.comm->written));
    EXPECT_FALSE(f.comm->open);
}
